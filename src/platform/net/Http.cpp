/*
 * Runs HTTP transfers through a libcurl multi handle on one engine thread per session.
 * HttpSession::start wraps the request and completion in a Transfer and queues it in incoming_.
 * Each runOnce pass on the engine thread takes new transfers and configures them in begin, drives
 * curl, and ends finished, cancelled or timed-out ones in finish, which hands the result to
 * deliver. deliver moves the completion out of the transfer, so it is posted to the delegate queue
 * at most once. cancel only sets an atomic flag and wakes the engine, which does the removal
 * itself.
 */
#include "platform/net/Http.h"

#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/base/Clock.h"
#include "platform/base/SerialQueue.h"
#include "platform/log/SystemLog.h"
#include "platform/net/HeaderField.h"

namespace tabloom::plat {
namespace {

// Maps each code to the user-facing text stored in HttpError::description; unknown, and any value
// outside the enum, fall through to the generic text after the switch.
const char* describe(HttpErrorCode code) {
    switch (code) {
        case HttpErrorCode::cancelled: return "已取消";
        case HttpErrorCode::badURL: return "URL 无效";
        case HttpErrorCode::timedOut: return "请求超时。";
        case HttpErrorCode::unsupportedURL: return "不支持的 URL";
        case HttpErrorCode::cannotFindHost: return "未能找到使用指定主机名的服务器。";
        case HttpErrorCode::cannotConnectToHost: return "未能连接到服务器。";
        case HttpErrorCode::networkConnectionLost: return "网络连接已中断。";
        case HttpErrorCode::badServerResponse: return "服务器响应无效。";
        case HttpErrorCode::secureConnectionFailed: return "发生了 SSL 错误，无法建立与该服务器的安全连接。";
        case HttpErrorCode::serverCertificateUntrusted: return "此服务器的证书无效。";
        case HttpErrorCode::cannotOpenFile: return "无法读取上传文件。";
        case HttpErrorCode::unknown: break;
    }
    return "发生未知错误。";
}

// Groups libcurl results into the few codes callers test for. Dropped connections and HTTP/2
// stream failures become networkConnectionLost, certificate and pinning failures become
// serverCertificateUntrusted, and other TLS setup failures become secureConnectionFailed. Anything
// unlisted is unknown, which runOnce logs with libcurl's own text.
HttpErrorCode mapCurl(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT: return HttpErrorCode::timedOut;
        case CURLE_URL_MALFORMAT: return HttpErrorCode::badURL;
        case CURLE_UNSUPPORTED_PROTOCOL: return HttpErrorCode::unsupportedURL;
        case CURLE_COULDNT_RESOLVE_HOST: return HttpErrorCode::cannotFindHost;
        case CURLE_COULDNT_CONNECT: return HttpErrorCode::cannotConnectToHost;
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM: return HttpErrorCode::networkConnectionLost;
        case CURLE_WEIRD_SERVER_REPLY: return HttpErrorCode::badServerResponse;
        case CURLE_READ_ERROR: return HttpErrorCode::cannotOpenFile;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return HttpErrorCode::serverCertificateUntrusted;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_SHUTDOWN_FAILED:
        case CURLE_SSL_CRL_BADFILE: return HttpErrorCode::secureConnectionFailed;
        default: break;
    }
    return HttpErrorCode::unknown;
}

// curl_global_init must run before any easy or multi handle exists; call_once lets several
// sessions be built at the same time while the init still runs only once.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Compares names case-insensitively, as header names are, so a caller's "content-type" counts as a
// Content-Type.
bool hasHeader(const HttpRequest& request, std::string_view name) {
    return std::any_of(request.headers.begin(), request.headers.end(), [&](const auto& header) {
        return std::equal(header.first.begin(), header.first.end(), name.begin(), name.end(),
                          [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
    });
}

// A thrown exception's text as the transfer's failure.
HttpError thrownError(const char* what) {
    HttpError error = HttpError::make(HttpErrorCode::unknown);
    error.description = what;
    return error;
}

}  // namespace

// The domain is always kHttpErrorDomain and the code is the enum's number, for example -1001 for
// timedOut.
HttpError HttpError::make(HttpErrorCode code) {
    return HttpError{kHttpErrorDomain, static_cast<int>(code), describe(code)};
}

bool isLoopbackHost(std::string_view host) {
    std::string h(host);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (h == "localhost") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// One transfer; its worker-side fields are touched only on the engine thread.
class Transfer final : public HttpTask {
public:
    // engine_ is weak, so an outstanding task handle does not keep the engine alive after its
    // session.
    Transfer(std::weak_ptr<detail::HttpEngine> engine, HttpRequest req, HttpCompletion done)
        : engine_(std::move(engine)), request(std::move(req)), completion(std::move(done)) {}
    ~Transfer() override;
    void cancel() override;

    // The acquire load pairs with the release store in cancel().
    bool cancelRequested() const { return cancelled_.load(std::memory_order_acquire); }

    std::weak_ptr<detail::HttpEngine> engine_;
    std::atomic<bool> cancelled_{false};
    HttpRequest request;
    HttpCompletion completion;
    // The easy handle, header list and upload file are owned here and released by the destructor,
    // whichever path ended the transfer.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::FILE* body = nullptr;
    // The response body collected by onWrite; it is moved out when the transfer succeeds.
    Bytes data;
    // Set by onWrite when the body outgrows kHttpMaxResponseBytes, so the write error that follows
    // is treated as success with an empty body.
    bool tooLarge = false;
    // Uptime in seconds for the total and idle time-outs; onWrite, onRead and onProgress move
    // lastActivity forward.
    double startedAt = 0;
    double lastActivity = 0;
    // The last byte counts onProgress saw; only a change in them counts as activity.
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
};

Transfer::~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
    if (body) std::fclose(body);
}

namespace detail {
class HttpEngine {
public:
    // The thread is started last, after multi_ exists, because run() uses multi_ at once.
    explicit HttpEngine(QueuePtr delegateQueue) : delegateQueue_(std::move(delegateQueue)) {
        globalInit();
        multi_ = curl_multi_init();
        thread_ = std::thread([this] { run(); });
    }
    ~HttpEngine() { curl_multi_cleanup(multi_); }

    // Callable from any thread: the transfer is only queued under mutex_, and begin runs later on
    // the engine thread.
    void add(std::shared_ptr<Transfer> transfer) {
        {
            std::lock_guard lock(mutex_);
            incoming_.push_back(std::move(transfer));
        }
        wake();
    }
    // curl_multi_wakeup cuts a curl_multi_poll wait short, so new transfers, cancels and shutdown
    // are seen without waiting out the poll.
    void wake() { curl_multi_wakeup(multi_); }

    // The flag is set before the join, so the final runOnce pass begins whatever is still queued
    // and then cancels every active transfer; each completion still gets a cancelled error.
    void shutdown() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake();
        thread_.join();
    }

private:
    void run();
    bool runOnce();
    void begin(const std::shared_ptr<Transfer>& t);
    void finish(const std::shared_ptr<Transfer>& t, std::optional<HttpError> error);
    void deliver(const std::shared_ptr<Transfer>& t, std::optional<Bytes> data, std::optional<HttpResponse> response,
                 std::optional<HttpError> error);

    static size_t onWrite(char* ptr, size_t size, size_t count, void* user);
    static size_t onRead(char* ptr, size_t size, size_t count, void* user);
    static int onProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

    QueuePtr delegateQueue_;
    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::vector<std::shared_ptr<Transfer>> incoming_;
    bool stopping_ = false;
    std::vector<std::shared_ptr<Transfer>> active_;  // engine thread only
    std::thread thread_;
};
}  // namespace detail

// Only marks the transfer; the engine thread removes it on its next pass and posts the cancelled
// completion. If the engine is already gone, nothing is woken.
void Transfer::cancel() {
    cancelled_.store(true, std::memory_order_release);
    if (auto engine = engine_.lock()) engine->wake();
}

// Returning fewer bytes than given makes libcurl stop with a write error. The limit test uses a
// subtraction so that data.size() + n cannot overflow. Example: with a 64 KiB limit, 60 KiB held
// and a 5 KiB chunk, 60 KiB is more than 64 − 5 KiB, so the body is dropped.
size_t detail::HttpEngine::onWrite(char* ptr, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    size_t n = size * count;
    t->lastActivity = Clock::system().uptime();
    if (n > kHttpMaxResponseBytes || t->data.size() > kHttpMaxResponseBytes - n) {
        t->tooLarge = true;
        // Swapping with an empty vector frees the memory, which clear() would keep.
        Bytes().swap(t->data);
        return 0;  // ends the transfer; its status is already known
    }
    // No exception may cross libcurl's C frames.
    try {
        t->data.insert(t->data.end(), ptr, ptr + n);
    } catch (const std::exception&) {
        // A failed insert also aborts, but tooLarge stays false, so the transfer ends as a failure
        // rather than as a dropped body.
        return 0;
    }
    return n;
}

size_t detail::HttpEngine::onRead(char* ptr, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    // A return of 0 tells libcurl the upload has ended; only a read error aborts it.
    size_t n = std::fread(ptr, 1, size * count, t->body);
    if (n == 0 && std::ferror(t->body)) return CURL_READFUNC_ABORT;
    t->lastActivity = Clock::system().uptime();
    return n;
}

// libcurl calls this even while nothing moves, so only changed counts refresh lastActivity;
// returning 0 lets the transfer go on.
int detail::HttpEngine::onProgress(void* user, curl_off_t, curl_off_t dlNow, curl_off_t, curl_off_t ulNow) {
    auto* t = static_cast<Transfer*>(user);
    if (dlNow != t->lastDown || ulNow != t->lastUp) {
        t->lastDown = dlNow;
        t->lastUp = ulNow;
        t->lastActivity = Clock::system().uptime();
    }
    return 0;
}

// Each early failure goes through finish, which delivers the error. Such a transfer was never
// pushed to active_, so finish skips removing its handle.
void detail::HttpEngine::begin(const std::shared_ptr<Transfer>& t) {
    const HttpRequest& r = t->request;
    t->startedAt = t->lastActivity = Clock::system().uptime();
    // Any method other than GET or POST fails with unsupportedURL before a handle exists.
    if (r.method != "GET" && r.method != "POST") return finish(t, HttpError::make(HttpErrorCode::unsupportedURL));
    for (const auto& [name, value] : r.headers)
        if (!isSendableHeader(name, value)) return finish(t, HttpError::make(HttpErrorCode::badURL));

    t->easy = curl_easy_init();
    if (!t->easy) return finish(t, HttpError::make(HttpErrorCode::unknown));
    CURL* e = t->easy;
    if (curl_easy_setopt(e, CURLOPT_URL, r.url.c_str()) != CURLE_OK)
        return finish(t, HttpError::make(HttpErrorCode::badURL));
    // Limits schemes to http and https and turns off redirects and proxies; the empty proxy and
    // the "*" no-proxy list override any proxy set in the environment. Peer and host-name
    // verification are required, and NOSIGNAL keeps libcurl from using signals on this worker
    // thread.
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &detail::HttpEngine::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &detail::HttpEngine::onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    // PRIVATE lets runOnce find the Transfer again from a finished easy handle.
    curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());

    // Each name and value passed isSendableHeader above, so each line becomes exactly one header.
    for (const auto& [name, value] : r.headers) {
        std::string line = name + ": " + value;
        t->headerList = curl_slist_append(t->headerList, line.c_str());
    }
    // The server answers at once; no one-second wait for "100 Continue".
    t->headerList = curl_slist_append(t->headerList, "Expect:");
    // libcurl would label an empty POST as a form.
    if (r.method == "POST" && r.bodyFile.empty() && r.body.empty() && !hasHeader(r, "Content-Type"))
        t->headerList = curl_slist_append(t->headerList, "Content-Type:");
    // libcurl keeps using the list while the handle runs; the Transfer owns it and frees it.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);

    if (r.method == "GET") {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        if (r.bodyFile.empty()) {
            // The transfer owns the request, so the bytes outlive the exchange.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.empty() ? "" : reinterpret_cast<const char*>(r.body.data()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        } else {
            std::error_code ec;
            // A failure to get the size and a failure to open the file both end as cannotOpenFile.
            // The size is given up front as the body length, and onRead streams the file.
            auto size = std::filesystem::file_size(r.bodyFile, ec);
            t->body = ec ? nullptr : std::fopen(r.bodyFile.c_str(), "rb");
            if (!t->body) return finish(t, HttpError::make(HttpErrorCode::cannotOpenFile));
            curl_easy_setopt(e, CURLOPT_READFUNCTION, &detail::HttpEngine::onRead);
            curl_easy_setopt(e, CURLOPT_READDATA, t.get());
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size));
        }
    }
    if (curl_multi_add_handle(multi_, e) != CURLM_OK) return finish(t, HttpError::make(HttpErrorCode::unknown));
    active_.push_back(t);
}

// The handle is removed from the multi handle only if it was added. On success the status is read
// from the handle, so an answer whose oversized body was dropped still reports its status, for
// example 401 with empty data.
void detail::HttpEngine::finish(const std::shared_ptr<Transfer>& t, std::optional<HttpError> error) {
    auto it = std::find(active_.begin(), active_.end(), t);
    if (it != active_.end()) {
        curl_multi_remove_handle(multi_, t->easy);
        active_.erase(it);
    }
    if (error) return deliver(t, std::nullopt, std::nullopt, std::move(error));
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    deliver(t, std::move(t->data), HttpResponse{static_cast<int>(status)}, std::nullopt);
}

void detail::HttpEngine::deliver(const std::shared_ptr<Transfer>& t, std::optional<Bytes> data,
                                  std::optional<HttpResponse> response, std::optional<HttpError> error) {
    // Moving the completion out and clearing it means a second finish for the same transfer posts
    // nothing.
    HttpCompletion completion = std::move(t->completion);
    t->completion = nullptr;
    if (!completion) return;
    // Completions run only on the delegate queue, never on the engine thread.
    delegateQueue_->async([completion = std::move(completion), data = std::move(data), response, error]() mutable {
        completion(std::move(data), response, std::move(error));
    });
}

void detail::HttpEngine::run() {
    for (;;) {
        try {
            if (!runOnce()) return;
        } catch (const std::exception& e) {
            // The thread serves every transfer of the session: it goes on.
            platformLog(LogLevel::warning, "http", std::string("engine step failed: ") + e.what());
        }
    }
}

// One pass: starts new transfers, moves data, ends what finished or timed
// out, then waits. False once the engine is stopping.
bool detail::HttpEngine::runOnce() {
    // The incoming list is swapped out under the lock, so begin runs without holding mutex_.
    std::vector<std::shared_ptr<Transfer>> fresh;
    bool stopping;
    {
        std::lock_guard lock(mutex_);
        fresh.swap(incoming_);
        stopping = stopping_;
    }
    for (auto& t : fresh) {
        // A throw must end its transfer, not the thread and the process.
        try {
            begin(t);
        } catch (const std::exception& e) {
            finish(t, thrownError(e.what()));
        }
    }
    // When stopping, transfers begun in this same pass are cancelled too. The loop walks a copy of
    // active_ because finish erases from it.
    if (stopping) {
        for (auto& t : std::vector(active_)) finish(t, HttpError::make(HttpErrorCode::cancelled));
        return false;
    }

    // Cancels are applied before curl_multi_perform, so a cancelled transfer moves no more data.
    for (auto& t : std::vector(active_))
        if (t->cancelRequested()) finish(t, HttpError::make(HttpErrorCode::cancelled));

    int running = 0;
    curl_multi_perform(multi_, &running);
    int left = 0;
    // Only DONE messages end a transfer; a message for a handle that is no longer in active_ is
    // skipped.
    while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
        CURLcode result = msg->data.result;
        auto it = std::find_if(active_.begin(), active_.end(), [&](const auto& t) { return t.get() == raw; });
        if (it == active_.end()) continue;
        auto t = *it;
        // CURLE_OK covers every HTTP status, 4xx and 5xx included.
        if (result == CURLE_OK) {
            finish(t, std::nullopt);
        } else if (t->tooLarge) {
            platformLog(LogLevel::warning, "http",
                        "answer over " + std::to_string(kHttpMaxResponseBytes) + " bytes: body dropped, status kept");
            finish(t, std::nullopt);
        } else {
            HttpErrorCode code = mapCurl(result);
            if (code == HttpErrorCode::unknown)
                platformLog(LogLevel::warning, "http", std::string("transfer failed: ") + curl_easy_strerror(result));
            finish(t, HttpError::make(code));
        }
    }

    // Our own clocks for both time-outs so that sub-second values hold and
    // both end in the same error.
    double now = Clock::system().uptime();
    // The poll waits at most 1 s, or less if a deadline comes first. Example: timeout 60, last
    // activity 59.7 s ago and the total limit far off; left2 is 0.3, so the poll waits 300 ms.
    double wait = 1.0;
    for (auto& t : std::vector(active_)) {
        // timeout is the idle limit counted from lastActivity, and resourceTimeout is the total
        // limit counted from startedAt; whichever runs out first ends the transfer with timedOut.
        double idleLeft = t->lastActivity + t->request.timeout - now;
        double totalLeft = t->startedAt + t->request.resourceTimeout - now;
        double left2 = std::min(idleLeft, totalLeft);
        if (left2 <= 0) {
            finish(t, HttpError::make(HttpErrorCode::timedOut));
            continue;
        }
        wait = std::min(wait, left2);
    }
    // ceil and the 1 ms floor keep a tiny remainder such as 0.0002 s from becoming a zero wait
    // that would return at once and loop.
    int waitMs = static_cast<int>(std::ceil(wait * 1000));
    curl_multi_poll(multi_, nullptr, 0, std::max(waitMs, 1), nullptr);
    return true;
}

// Without a queue the session makes a serial one, and the engine posts every completion to it.
HttpSession::HttpSession(QueuePtr delegateQueue)
    : delegateQueue_(delegateQueue ? std::move(delegateQueue) : SerialQueue::make("tabloom.http.delegate")),
      engine_(std::make_shared<detail::HttpEngine>(delegateQueue_)) {}

// Blocks until the engine thread has cancelled what is outstanding and ended.
HttpSession::~HttpSession() { engine_->shutdown(); }

// Returns at once. The request is checked and sent on the engine thread, and any failure, a bad
// header included, reaches the completion.
HttpTaskPtr HttpSession::start(HttpRequest request, HttpCompletion completion) {
    auto t = std::make_shared<Transfer>(engine_, std::move(request), std::move(completion));
    engine_->add(t);
    return t;
}

}  // namespace tabloom::plat
