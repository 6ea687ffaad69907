#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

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
// (the open-platform list), "/api/v1/user/feedback" (problem reports) and
// the account service: "/api/v1/user/verify_code" (the code it "mails" goes
// to the event sink), "/api/v1/token" (a signed JWT with an "exp" claim),
// "/api/v1/user/info" and "/api/v1/user/bind_machine" (bearer checked:
// a bad or expired token gets a bare HTTP 401). Each route answers the next
// scripted reply, or its default when none is queued. It runs on its own
// thread.
//
// Scenario keys (all optional):
//   "open_platforms": the open-platform list
//   "verify_code":    the code every request mails (default: six random digits)
//   "token_ttl_s":    lifetime of issued tokens (default 30 days)
//   "gas":            the balance reported (default 1000)
//   "replies":        {"<path>": [{"status": n, "body": <JSON> | "body_text": "...",
//                     "delay_ms": n}, ...]}, answered in order before the defaults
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

    using EventSink = std::function<void(const std::string& line)>;

    void applyScenario(const nlohmann::json& scenario);
    // Receives "verify_code <email> <code>" for every code mailed.
    void setEventSink(EventSink events);

    // Default answer of "/client/config": schema 1 with this list.
    void setOpenPlatforms(std::vector<std::string> keys);
    void scriptConfig(ScriptedReply reply);
    void scriptFeedback(ScriptedReply reply);
    // The next answer of the route at `path`.
    void script(const std::string& path, ScriptedReply reply);

    void setVerifyCode(std::string code);
    void setTokenLifetime(std::chrono::seconds lifetime);
    void setGas(std::int64_t gas);
    // The last code mailed to the address.
    std::optional<std::string> sentCode(const std::string& email) const;
    // A token as a sign-in would issue it, expiring after `lifetime`.
    std::string issueToken(const std::string& email, std::chrono::seconds lifetime) const;

    std::vector<ReceivedRequest> requests() const;
    std::vector<ReceivedUpload> uploads() const;
    // Waits until `count` requests arrived; false after `limit`.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds limit) const;

    // Records the request and decides its answer; the server calls it for
    // every request it reads.
    ScriptedReply answer(const ReceivedRequest& request);

private:
    class Server;

    std::optional<ScriptedReply> scriptedLocked(const std::string& path);
    ScriptedReply configReply();
    ScriptedReply feedbackReply(const ReceivedRequest& request);
    ScriptedReply verifyCodeReply(const ReceivedRequest& request);
    ScriptedReply tokenReply(const ReceivedRequest& request);
    ScriptedReply infoReply(const ReceivedRequest& request);
    ScriptedReply bindReply(const ReceivedRequest& request);
    // The claims of a valid, unexpired bearer token; "sub" is the e-mail.
    std::optional<nlohmann::json> signedInClaims(const ReceivedRequest& request) const;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> openPlatforms_;
    std::map<std::string, std::deque<ScriptedReply>> scripts_;
    EventSink events_;
    std::string secret_;
    std::optional<std::string> fixedCode_;
    std::chrono::seconds tokenLifetime_{30 * 24 * 3600};
    std::int64_t gas_ = 1000;
    std::map<std::string, std::string> codes_;
    std::set<std::string> bindings_;
    std::vector<ReceivedRequest> requests_;
    std::vector<ReceivedUpload> uploads_;

    std::unique_ptr<Server> server_;
    std::uint16_t port_ = 0;
};

}  // namespace tabloom::standin
