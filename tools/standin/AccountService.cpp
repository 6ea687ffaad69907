#include "standin/AccountService.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

#include "core/GameCatalog.h"

namespace tabloom::standin {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

ScriptedReply jsonReply(int status, const nlohmann::json& body) { return ScriptedReply{status, body.dump()}; }

// One connection: read a request, answer it (after the scripted delay), and
// go on while the client keeps the connection.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, AccountService& service)
        : stream_(std::move(socket)), timer_(stream_.get_executor()), service_(service) {}

    void start() { read(); }

private:
    void read() {
        parser_.emplace();
        parser_->body_limit(AccountService::kMaxBodyBytes);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->close();
            self->handle();
        });
    }

    void handle() {
        auto& req = parser_->get();
        ReceivedRequest received;
        received.method = std::string(req.method_string());
        received.target = std::string(req.target());
        for (const auto& field : req) received.headers[lower(std::string(field.name_string()))] = std::string(field.value());
        received.body = std::move(req.body());
        keepAlive_ = req.keep_alive();
        ScriptedReply reply = service_.answer(received);

        response_ = {};
        response_.version(11);
        response_.result(static_cast<unsigned>(reply.status));
        response_.set(http::field::server, "tabloom-standin");
        if (!reply.body.empty()) response_.set(http::field::content_type, reply.contentType);
        for (const auto& [name, value] : reply.headers) response_.set(name, value);
        response_.body() = reply.body;
        response_.keep_alive(keepAlive_);
        response_.prepare_payload();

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

    void write() {
        http::async_write(stream_, response_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec || !self->keepAlive_) return self->close();
            self->read();
        });
    }

    void close() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.socket().close(ignored);
    }

    beast::tcp_stream stream_;
    asio::steady_timer timer_;
    AccountService& service_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    bool keepAlive_ = false;
};

}  // namespace

class AccountService::Server {
public:
    Server(AccountService& service, std::uint16_t port)
        : service_(service), acceptor_(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port)) {}

    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

    void start() {
        accept();
        thread_ = std::thread([this] { io_.run(); });
    }

    ~Server() {
        io_.stop();
        if (thread_.joinable()) thread_.join();
    }

private:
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

AccountService::AccountService(std::uint16_t port) {
    for (const auto& key : GameCatalog::serverPlatformKeys()) openPlatforms_.push_back(key);
    server_ = std::make_unique<Server>(*this, port);
    port_ = server_->port();
    server_->start();
}

AccountService::~AccountService() { server_.reset(); }

std::string AccountService::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void AccountService::setOpenPlatforms(std::vector<std::string> keys) {
    std::lock_guard lock(mutex_);
    openPlatforms_ = std::move(keys);
}

void AccountService::scriptConfig(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    configScript_.push_back(std::move(reply));
}

void AccountService::scriptFeedback(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    feedbackScript_.push_back(std::move(reply));
}

std::vector<ReceivedRequest> AccountService::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<ReceivedUpload> AccountService::uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

bool AccountService::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

ScriptedReply AccountService::answer(const ReceivedRequest& request) {
    std::string path = request.target.substr(0, request.target.find('?'));
    ScriptedReply reply;
    if (path == "/client/config" && request.method == "GET")
        reply = configReply();
    else if (path == "/api/v1/user/feedback" && request.method == "POST")
        reply = feedbackReply(request);
    else
        reply = jsonReply(404, {{"code", 404}, {"msg", "not found"}});
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    changed_.notify_all();
    return reply;
}

ScriptedReply AccountService::configReply() {
    std::lock_guard lock(mutex_);
    if (!configScript_.empty()) {
        ScriptedReply reply = std::move(configScript_.front());
        configScript_.pop_front();
        return reply;
    }
    return jsonReply(200, {{"schema", 1}, {"open_platforms", openPlatforms_}});
}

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
    if (!feedbackScript_.empty()) {
        ScriptedReply reply = std::move(feedbackScript_.front());
        feedbackScript_.pop_front();
        return reply;
    }
    if (upload.authorization.rfind("Bearer ", 0) != 0 || upload.authorization.size() == 7)
        return jsonReply(401, {{"code", 401}, {"msg", "unauthorized"}});
    return jsonReply(200, {{"code", 0}, {"msg", "ok"}});
}

}  // namespace tabloom::standin
