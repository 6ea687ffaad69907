#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/Bytes.h"
#include "platform/base/Queue.h"

namespace tabloom::plat {

namespace detail {
class HttpEngine;
}

// Errors of the HTTP layer: one stable domain, codes with the URL-loading
// meanings callers test for (a time-out is always -1001).
inline constexpr const char* kHttpErrorDomain = "tabloom.http";

enum class HttpErrorCode : int {
    unknown = -1,
    cancelled = -999,
    badURL = -1000,
    timedOut = -1001,
    unsupportedURL = -1002,
    cannotFindHost = -1003,
    cannotConnectToHost = -1004,
    networkConnectionLost = -1005,
    badServerResponse = -1011,
    secureConnectionFailed = -1200,
    serverCertificateUntrusted = -1202,
    cannotOpenFile = -3001,
};

struct HttpError {
    std::string domain = kHttpErrorDomain;
    int code = static_cast<int>(HttpErrorCode::unknown);
    // A text for the user.
    std::string description;

    bool is(HttpErrorCode c) const { return domain == kHttpErrorDomain && code == static_cast<int>(c); }
    static HttpError make(HttpErrorCode code);
};

// The services answer with small JSON objects. The body of a longer answer
// is dropped and its status kept: a 401 or a 502 keeps its meaning.
inline constexpr std::size_t kHttpMaxResponseBytes = 64 * 1024;

struct HttpRequest {
    std::string url;
    // "GET" or "POST".
    std::string method = "GET";
    std::vector<std::pair<std::string, std::string>> headers;
    // POST body, streamed from this file; empty path: `body` is sent.
    std::filesystem::path bodyFile;
    Bytes body;
    // Longest wait, in seconds, while no byte moves (connecting included).
    double timeout = 60;
    // Longest time, in seconds, for the whole exchange.
    double resourceTimeout = 7 * 24 * 3600;
};

struct HttpResponse {
    int status = 0;
};

// Exactly one of response and error is set when the layer itself is the
// transport; a test transport may hand in other combinations.
using HttpCompletion =
    std::function<void(std::optional<Bytes> data, std::optional<HttpResponse> response, std::optional<HttpError> error)>;

class HttpTask {
public:
    virtual ~HttpTask() = default;
    // The completion still runs, with a cancelled error, unless it already ran.
    virtual void cancel() = 0;
};
using HttpTaskPtr = std::shared_ptr<HttpTask>;

// HTTP over libcurl on one worker thread per session. No proxy, no cookies,
// no caches, redirects never followed (a 3xx is the final answer), TLS peer
// and host verified, only http and https. A header field that is not
// plat::isSendableHeader fails the request with badURL before anything is
// sent; a POST without a body carries no Content-Type unless given one. An
// answer over kHttpMaxResponseBytes ends the transfer and completes with its
// status and an empty body. Completions run on the delegate queue. Destroying the session cancels
// what is still outstanding.
class HttpSession {
public:
    // No delegate queue: the session makes its own serial queue.
    explicit HttpSession(QueuePtr delegateQueue = nullptr);
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    HttpTaskPtr start(HttpRequest request, HttpCompletion completion);
    const QueuePtr& delegateQueue() const { return delegateQueue_; }

private:
    QueuePtr delegateQueue_;
    std::shared_ptr<detail::HttpEngine> engine_;
};

// True for "localhost", 127.0.0.0/8 and ::1: hosts a secret may reach over
// plain http.
bool isLoopbackHost(std::string_view host);

}  // namespace tabloom::plat
