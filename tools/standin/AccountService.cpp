#include "standin/AccountService.h"
#include "standin/ClientConfig.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <boost/url/parse.hpp>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "platform/base/Base64.h"

namespace tabloom::standin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Returns a lowercased copy. The unsigned char cast keeps tolower defined for bytes above 127.
// Header names are stored this way so lookups such as "authorization" match any casing the client
// sent.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

ScriptedReply jsonReply(int status, const nlohmann::json& body) { return ScriptedReply{status, body.dump()}; }
ScriptedReply bareReply(int status) { return ScriptedReply{status, ""}; }

// Maps standard Base64 to the URL-safe alphabet and drops padding, as JWT segments need. For
// example, 4 input bytes encode to 8 characters ending in "==", which leaves 6.
std::string base64url(const std::string& bytes) {
    std::string text = plat::base64Encode(Bytes(bytes.begin(), bytes.end()));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

// Restores '+' and '/' and re-pads to a multiple of 4 before decoding, so a 6-character segment
// gets its "==" back. Returns nullopt when the platform decoder rejects the text.
std::optional<std::string> base64urlDecode(std::string text) {
    for (char& c : text) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (text.size() % 4 != 0) text.push_back('=');
    auto bytes = plat::base64Decode(text);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Returns the raw HMAC-SHA256 digest as a binary string, not hex, with its length reported by
// HMAC. Callers base64url it before comparing or embedding it.
std::string hmacSha256(const std::string& key, const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
         data.size(), digest, &length);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// Whole seconds since the Unix epoch, used for iat and exp and for the expiry check.
std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The status defaults to 200 and delay_ms to 0. A string "body_text" is sent verbatim and wins
// over "body", which is serialized as JSON. Example:
// {"status":500,"body":{"code":1},"delay_ms":250} gives a 500 with body {"code":1}, sent after 250
// ms.
ScriptedReply replyFromScenario(const nlohmann::json& entry) {
    ScriptedReply reply;
    reply.status = entry.value("status", 200);
    if (entry.contains("body_text") && entry["body_text"].is_string())
        reply.body = entry["body_text"].get<std::string>();
    else if (entry.contains("body"))
        reply.body = entry["body"].dump();
    reply.delay = std::chrono::milliseconds(entry.value("delay_ms", 0));
    return reply;
}

// One connection: read a request, answer it (after the scripted delay), and
// go on while the client keeps the connection.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // The timer shares the stream's executor, so its handler runs on the same io thread as the
    // reads and writes.
    Connection(tcp::socket socket, AccountService& service)
        : stream_(std::move(socket)), timer_(stream_.get_executor()), service_(service) {}

    void start() { read(); }

private:
    // A fresh parser is needed for each message, because a beast parser is not reused after
    // completing one. The body_limit makes an oversized request fail the read, which closes the
    // connection. Capturing shared_from_this keeps the Connection alive while the operation is
    // pending.
    void read() {
        parser_.emplace();
        parser_->body_limit(AccountService::kMaxBodyBytes);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->handle();
        });
    }

    // Header names are lowercased, and a repeated header keeps its last value.
    void handle() {
        auto& req = parser_->get();
        ReceivedRequest received;
        received.method = std::string(req.method_string());
        received.target = std::string(req.target());
        for (const auto& field : req) received.headers[lower(std::string(field.name_string()))] = std::string(field.value());
        received.body = std::move(req.body());
        // Mirrors the client's keep-alive choice, which write() later uses to decide between
        // reading again and closing.
        keepAlive_ = req.keep_alive();
        ScriptedReply reply = service_.answer(received);

        // response_ is a member rather than a local because async_write needs it to outlive this
        // call.
        response_ = {};
        response_.version(11);
        response_.result(static_cast<unsigned>(reply.status));
        response_.set(http::field::server, "tabloom-standin");
        // Content-Type is set only for a non-empty body. Scripted headers are applied afterwards,
        // so they can replace the server or content type fields.
        if (!reply.body.empty()) response_.set(http::field::content_type, reply.contentType);
        for (const auto& [name, value] : reply.headers) response_.set(name, value);
        response_.body() = reply.body;
        response_.keep_alive(keepAlive_);
        response_.prepare_payload();

        // A scripted delay holds the response on the timer. If the wait fails, the connection
        // closes instead of writing.
        if (reply.delay.count() > 0) {
            timer_.expires_after(reply.delay);
            timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (ec) return self->close();
                self->write();
            });
        } else {
            write();
        }
    }

    // After a successful write, only a keep-alive connection loops back to read(). buffer_
    // persists, so bytes the client already sent for the next request are parsed from it.
    void write() {
        http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec || !self->keepAlive_) return self->close();
            self->read();
        });
    }

    // Errors are ignored because the peer may already have closed the socket.
    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    asio::steady_timer timer_;
    AccountService& service_;
    beast::flat_buffer buffer_;
    // Optional so that read() can emplace a new parser for each request.
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    bool keepAlive_ = false;
};

}  // namespace

// Owns the io_context, the loopback-only acceptor and the single thread that runs all network
// handlers.
class AccountService::Server {
public:
    Server(AccountService& service, std::uint16_t port)
        : service_(service), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)) {}

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    // The accept is queued before the thread starts, so io_.run() has work and does not return at
    // once.
    void start() {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }

    // Joining ensures that no handler, each of which holds a reference to the service, still runs
    // once the Server is gone.
    ~Server() {
        io_.stop();
        if (thread_.joinable()) thread_.join();
    }

private:
    // Each accepted socket gets its own shared Connection, and accepting is re-armed. An accept
    // error stops accepting for good.
    void accept() {
        acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            std::make_shared<Connection>(std::move(socket), service_)->start();
            accept();
        });
    }

    AccountService& service_;
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

// The signing secret is 32 random bytes, so tokens from one instance fail verification at another.
// port_ is read back from the bound acceptor, so baseUrl is correct even when port 0 let the OS
// choose.
AccountService::AccountService(std::uint16_t port) {
    openPlatforms_ = openPlatformsOf(nlohmann::json());
    secret_.resize(32);
    RAND_bytes(reinterpret_cast<unsigned char*>(secret_.data()), static_cast<int>(secret_.size()));
    server_ = std::make_unique<Server>(*this, port);
    port_ = server_->port();
    server_->start();
}

// Resetting the server first joins the io thread before the members its handlers use are
// destroyed.
AccountService::~AccountService() { server_.reset(); }

std::string AccountService::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void AccountService::setOpenPlatforms(std::vector<std::string> keys) {
    std::lock_guard lock(mutex_);
    openPlatforms_ = std::move(keys);
}

void AccountService::scriptConfig(ScriptedReply reply) { script("/client/config", std::move(reply)); }

void AccountService::scriptFeedback(ScriptedReply reply) { script("/api/v1/user/feedback", std::move(reply)); }

// Replies queue per path without the query string and are consumed first in, first out, one per
// matching request. Once a queue is empty, the built-in handler answers again.
void AccountService::script(const std::string& path, ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    scripts_[path].push_back(std::move(reply));
}

// Non-object scenarios are ignored. Each "replies" entry maps a path to an array of entries,
// appended after any replies already queued. A present key of the wrong JSON type makes get throw.
void AccountService::applyScenario(const nlohmann::json& scenario) {
    if (!scenario.is_object()) return;
    if (scenario.contains("open_platforms") && scenario["open_platforms"].is_array())
        setOpenPlatforms(openPlatformsOf(scenario));
    if (scenario.contains("verify_code")) setVerifyCode(scenario["verify_code"].get<std::string>());
    if (scenario.contains("token_ttl_s")) setTokenLifetime(std::chrono::seconds(scenario["token_ttl_s"].get<std::int64_t>()));
    if (scenario.contains("gas")) setGas(scenario["gas"].get<std::int64_t>());
    if (scenario.contains("replies") && scenario["replies"].is_object())
        for (const auto& [path, entries] : scenario["replies"].items())
            for (const auto& entry : entries) script(path, replyFromScenario(entry));
}

void AccountService::setEventSink(EventSink events) {
    std::lock_guard lock(mutex_);
    events_ = std::move(events);
}

void AccountService::setVerifyCode(std::string code) {
    std::lock_guard lock(mutex_);
    fixedCode_ = std::move(code);
}

void AccountService::setTokenLifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(mutex_);
    tokenLifetime_ = lifetime;
}

void AccountService::setGas(std::int64_t gas) {
    std::lock_guard lock(mutex_);
    gas_ = gas;
}

// Gives the latest code issued for this email that a successful token request has not yet
// consumed.
std::optional<std::string> AccountService::sentCode(const std::string& email) const {
    std::lock_guard lock(mutex_);
    auto it = codes_.find(email);
    if (it == codes_.end()) return std::nullopt;
    return it->second;
}

// Signs header.payload, where the payload holds sub=email, iat=now and exp=now+lifetime. For
// example, now 1000 with a lifetime of 3600 gives exp 4600. A zero lifetime yields a token that
// signedInClaims already rejects, since it requires exp > now.
std::string AccountService::issueToken(const std::string& email, std::chrono::seconds lifetime) const {
    std::int64_t now = unixNow();
    std::string signedPart = base64url(R"({"alg":"HS256","typ":"JWT"})") + "." +
                             base64url(nlohmann::json{{"sub", email}, {"iat", now}, {"exp", now + lifetime.count()}}.dump());
    return signedPart + "." + base64url(hmacSha256(secret_, signedPart));
}

std::vector<ReceivedRequest> AccountService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<ReceivedUpload> AccountService::uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

// Returns false if fewer than count requests have been recorded when limit elapses. answer
// notifies after each recording.
bool AccountService::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

// The query string is stripped before matching. A scripted reply answers any method on its path.
// The request is recorded only after its reply is computed, so a returning waitForRequests means
// that handler's state changes are done.
ScriptedReply AccountService::answer(const ReceivedRequest& request) {
    std::string path = request.target.substr(0, request.target.find('?'));
    ScriptedReply reply;
    std::optional<ScriptedReply> scripted;
    if (path != "/api/v1/user/feedback") {
        // A problem report is decoded and recorded even when its answer is scripted.
        std::lock_guard lock(mutex_);
        scripted = scriptedLocked(path);
    }
    if (scripted)
        reply = std::move(*scripted);
    else if (path == "/client/config" && request.method == "GET")
        reply = configReply();
    else if (path == "/api/v1/user/feedback" && request.method == "POST")
        reply = feedbackReply(request);
    else if (path == "/api/v1/user/verify_code" && request.method == "GET")
        reply = verifyCodeReply(request);
    else if (path == "/api/v1/token" && request.method == "POST")
        reply = tokenReply(request);
    else if (path == "/api/v1/user/info" && request.method == "POST")
        reply = infoReply(request);
    else if (path == "/api/v1/user/bind_machine" && request.method == "POST")
        reply = bindReply(request);
    else
        reply = jsonReply(404, {{"code", 404}, {"msg", "not found"}});
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    changed_.notify_all();
    return reply;
}

// The caller must hold mutex_. A path whose queue is empty counts as unscripted.
std::optional<ScriptedReply> AccountService::scriptedLocked(const std::string& path) {
    auto it = scripts_.find(path);
    if (it == scripts_.end() || it->second.empty()) return std::nullopt;
    ScriptedReply reply = std::move(it->second.front());
    it->second.pop_front();
    return reply;
}

ScriptedReply AccountService::configReply() {
    std::lock_guard lock(mutex_);
    return jsonReply(200, clientConfig(openPlatforms_));
}

// The body is parsed before the script check, so an upload is recorded even when its reply is
// scripted or unauthorized. A malformed body gets a 400, records nothing and leaves any script
// queued.
ScriptedReply AccountService::feedbackReply(const ReceivedRequest& request) {
    auto header = [&](const std::string& name) {
        auto it = request.headers.find(name);
        return it == request.headers.end() ? std::string() : it->second;
    };
    ReceivedUpload upload;
    upload.authorization = header("authorization");
    upload.contentType = header("content-type");
    auto boundary = multipartBoundary(upload.contentType);
    auto parts = boundary ? parseMultipart(request.body, *boundary) : std::nullopt;
    if (!parts) return jsonReply(400, {{"code", 400}, {"msg", "bad multipart body"}});
    // partOrder keeps every part name in order, duplicates included. A later file part replaces an
    // earlier one, and a repeated plain field keeps its last value.
    for (auto& part : *parts) {
        upload.partOrder.push_back(part.name);
        if (part.filename) {
            upload.fileField = part.name;
            upload.fileName = *part.filename;
            upload.fileContentType = part.contentType;
            upload.fileBytes = std::move(part.value);
        } else {
            upload.fields[part.name] = std::move(part.value);
        }
    }

    std::lock_guard lock(mutex_);
    uploads_.push_back(upload);
    if (auto reply = scriptedLocked("/api/v1/user/feedback")) return std::move(*reply);
    // Requires "Bearer " followed by at least one character. The token itself is not checked here,
    // and "Bearer " alone (7 characters) gets a 401.
    if (upload.authorization.rfind("Bearer ", 0) != 0 || upload.authorization.size() == 7)
        return jsonReply(401, {{"code", 401}, {"msg", "unauthorized"}});
    return jsonReply(200, {{"code", 0}, {"msg", "ok"}});
}

// Without a parseable target, an email query value or an '@' in it, the reply is HTTP 200 with
// code 404 in the body. A new code replaces any earlier one for that email.
ScriptedReply AccountService::verifyCodeReply(const ReceivedRequest& request) {
    auto url = boost::urls::parse_origin_form(request.target);
    std::string email;
    if (url) {
        auto params = url->params();
        if (auto it = params.find("email"); it != params.end() && (*it).has_value) email = (*it).value;
    }
    if (email.find('@') == std::string::npos) return jsonReply(200, {{"code", 404}, {"msg", "email not registered"}});

    EventSink events;
    std::string code;
    {
        std::lock_guard lock(mutex_);
        if (fixedCode_) {
            code = *fixedCode_;
        } else {
            std::random_device random;
            // Random codes fall in 100000–999999. For example, a draw of 1234567 gives 334567 +
            // 100000 = 434567.
            code = std::to_string(100000 + random() % 900000);
        }
        codes_[email] = code;
        events = events_;
    }
    // The sink is copied under the lock and called after releasing it, so a sink that calls back
    // into the service does not block on mutex_.
    if (events) events("verify_code " + email + " " + code);
    return jsonReply(200, {{"code", 0}, {"msg", "ok"}});
}

// Needs a JSON object with string email and verify_code, otherwise it returns 400. A wrong or
// absent code gives HTTP 200 with code 201. On success the code is erased, so each code works
// once.
ScriptedReply AccountService::tokenReply(const ReceivedRequest& request) {
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body.contains("email") || !body["email"].is_string() || !body.contains("verify_code") ||
        !body["verify_code"].is_string())
        return jsonReply(400, {{"code", 400}, {"msg", "bad request"}});
    std::string email = body["email"].get<std::string>();
    std::chrono::seconds lifetime;
    {
        std::lock_guard lock(mutex_);
        auto it = codes_.find(email);
        if (it == codes_.end() || it->second != body["verify_code"].get<std::string>())
            return jsonReply(200, {{"code", 201}, {"msg", "verify code wrong"}});
        codes_.erase(it);
        lifetime = tokenLifetime_;
    }
    return jsonReply(200, {{"code", 0}, {"msg", "ok"}, {"data", {{"access_token", issueToken(email, lifetime)}}}});
}

// Recomputes the signature over everything before the last dot and compares it with the last
// segment. It decodes the text after the first dot as the claims, without checking the header
// segment. It requires an integer exp later than now and a string sub, and any failure yields
// nullopt.
std::optional<nlohmann::json> AccountService::signedInClaims(const ReceivedRequest& request) const {
    auto header = request.headers.find("authorization");
    if (header == request.headers.end() || header->second.rfind("Bearer ", 0) != 0) return std::nullopt;
    std::string token = header->second.substr(7);
    auto lastDot = token.rfind('.');
    if (lastDot == std::string::npos) return std::nullopt;
    std::string signedPart = token.substr(0, lastDot);
    if (base64url(hmacSha256(secret_, signedPart)) != token.substr(lastDot + 1)) return std::nullopt;
    auto firstDot = signedPart.find('.');
    if (firstDot == std::string::npos) return std::nullopt;
    auto payload = base64urlDecode(signedPart.substr(firstDot + 1));
    if (!payload) return std::nullopt;
    auto claims = nlohmann::json::parse(*payload, nullptr, false);
    if (!claims.is_object() || !claims.contains("exp") || !claims["exp"].is_number_integer()) return std::nullopt;
    if (claims["exp"].get<std::int64_t>() <= unixNow() || !claims.contains("sub") || !claims["sub"].is_string())
        return std::nullopt;
    return claims;
}

// An invalid token gets a bare 401 with an empty body. The id comes from std::hash of the email
// modulo 1000000, so it is stable within one process. The lock is needed only for reading gas_.
ScriptedReply AccountService::infoReply(const ReceivedRequest& request) {
    auto claims = signedInClaims(request);
    if (!claims) return bareReply(401);
    std::string email = (*claims)["sub"].get<std::string>();
    std::string id = std::to_string(std::hash<std::string>{}(email) % 1000000);
    std::lock_guard lock(mutex_);
    return jsonReply(200, {{"code", 0},
                           {"msg", "ok"},
                           {"data",
                            {{"user_id", "u-" + id},
                             {"uid", id},
                             {"email", email},
                             {"gas", gas_},
                             {"expires", (*claims)["exp"]}}}});
}

// bind_machine_id must be a non-empty string, while platform_name may be absent and then counts as
// empty. A second bind of the same email, machine and platform gets HTTP 200 with code 501,
// because bindings_ is never cleared here.
ScriptedReply AccountService::bindReply(const ReceivedRequest& request) {
    auto claims = signedInClaims(request);
    if (!claims) return bareReply(401);
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    auto text = [&](const char* key) {
        return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
    };
    if (!body.is_object() || text("bind_machine_id").empty())
        return jsonReply(400, {{"code", 400}, {"msg", "bad request"}});
    std::string key = (*claims)["sub"].get<std::string>() + "|" + text("bind_machine_id") + "|" + text("platform_name");
    std::lock_guard lock(mutex_);
    if (!bindings_.insert(key).second) return jsonReply(200, {{"code", 501}, {"msg", "machine already bound"}});
    return jsonReply(200, {{"code", 0}, {"msg", "ok"}});
}

}  // namespace tabloom::standin
