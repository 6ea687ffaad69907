#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "standin/Multipart.h"

namespace tabloom::standin {

// One scripted answer: status, body, extra headers and a delay before it.
struct ScriptedReply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};
};

// A request as the service saw it.
struct ReceivedRequest {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// A problem report as the feedback route decoded it.
struct ReceivedUpload {
    std::string authorization;
    std::string contentType;
    std::map<std::string, std::string> fields;
    std::string fileField;
    std::string fileName;
    std::string fileContentType;
    std::string fileBytes;
    // The order of the part names, as sent.
    std::vector<std::string> partOrder;
};

// The account side of the remote services on 127.0.0.1: "/client/config"
// (the open-platform list) and "/api/v1/user/feedback" (problem reports).
// Each route answers the next scripted reply, or its default when none is
// queued. It runs on its own thread.
class AccountService {
public:
    static constexpr std::size_t kMaxBodyBytes = 256 * 1024 * 1024;

    // Port 0 binds an ephemeral port; port() tells which.
    explicit AccountService(std::uint16_t port = 0);
    ~AccountService();
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string baseUrl() const;

    // Default answer of "/client/config": schema 1 with this list.
    void setOpenPlatforms(std::vector<std::string> keys);
    void scriptConfig(ScriptedReply reply);
    void scriptFeedback(ScriptedReply reply);

    std::vector<ReceivedRequest> requests() const;
    std::vector<ReceivedUpload> uploads() const;
    // Waits until `count` requests arrived; false after `limit`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit) const;

    // Records the request and decides its answer; the server calls it for
    // every request it reads.
    ScriptedReply answer(const ReceivedRequest& request);

private:
    class Server;

    ScriptedReply configReply();
    ScriptedReply feedbackReply(const ReceivedRequest& request);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> openPlatforms_;
    std::deque<ScriptedReply> configScript_;
    std::deque<ScriptedReply> feedbackScript_;
    std::vector<ReceivedRequest> requests_;
    std::vector<ReceivedUpload> uploads_;

    std::unique_ptr<Server> server_;
    std::uint16_t port_ = 0;
};

}  // namespace tabloom::standin
