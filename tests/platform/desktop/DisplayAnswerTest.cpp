#include "platform/desktop/DisplayAnswer.h"

#include <X11/Xauth.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A stand-in X server, on a local socket or on TCP at the loopback address.
// One that is hung leaves new clients waiting to be taken, as a stopped
// server does.
class Server {
public:
    explicit Server(const std::filesystem::path& path, int backlog = 4) {
        sockaddr_un local{};
        local.sun_family = AF_UNIX;
        std::strncpy(local.sun_path, path.c_str(), sizeof local.sun_path - 1);
        listen(reinterpret_cast<sockaddr*>(&local), sizeof local, backlog);
    }
    // On a port the system picks; its display number is the port less 6000.
    static Server onLoopback() { return Server(); }
    Server(Server&& other) noexcept
        : address_(other.address_), length_(other.length_), listener_(std::exchange(other.listener_, -1)),
          clients_(std::move(other.clients_)) {}
    ~Server() {
        for (int client : clients_) ::close(client);
        if (listener_ >= 0) ::close(listener_);
    }

    int displayNumber() const { return ntohs(reinterpret_cast<const sockaddr_in&>(address_).sin_port) - 6000; }

    // The program's own connection, whose peer is this server.
    int connectClient() {
        const int client = ::socket(address_.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address_), length_), 0);
        clients_.push_back(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        clients_.push_back(client);
        return client;
    }
    // Connections no one takes, until the server's queue holds no more.
    void fillQueue() {
        for (int i = 0; i < 10000; ++i) {
            const int client = ::socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (::connect(client, reinterpret_cast<const sockaddr*>(&address_), length_) != 0) {
                ::close(client);
                return;
            }
            clients_.push_back(client);
        }
        ADD_FAILURE() << "the queue never filled";
    }

    enum class Reply { byte, close, flood, nothing };
    // Takes the next connection and, once its setup came, replies as told:
    // begins its reply, closes it, floods it, or keeps it without a word.
    // Keeps the authorisation the setup brought.
    std::thread answerOne(Reply reply) {
        return std::thread([this, reply] {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (reply == Reply::nothing) {
                clients_.push_back(connection);
                return;
            }
            if (readSetup(connection) && reply == Reply::byte) {
                EXPECT_EQ(::send(connection, "\1", 1, MSG_NOSIGNAL), 1);
            }
            if (reply == Reply::flood) {
                const std::string lots(64 * 1024, 'x');
                ::fcntl(connection, F_SETFL, O_NONBLOCK);
                while (::send(connection, lots.data(), lots.size(), MSG_NOSIGNAL) > 0) {
                }
            }
            ::close(connection);
        });
    }
    // Replies at last on the connection taken last and kept without a word.
    void replyLate() { EXPECT_EQ(::send(clients_.back(), "\1", 1, MSG_NOSIGNAL), 1); }
    std::string authorisation;  // name and data, read once the thread that answered was joined

private:
    Server() {
        sockaddr_in loopback{};
        loopback.sin_family = AF_INET;
        loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        listen(reinterpret_cast<sockaddr*>(&loopback), sizeof loopback, 4);
    }
    void listen(const sockaddr* address, socklen_t length, int backlog) {
        listener_ = ::socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(listener_, address, length), 0);
        EXPECT_EQ(::listen(listener_, backlog), 0);
        length_ = sizeof address_;
        EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length_), 0);
    }
    bool readSetup(int connection) {
        unsigned char head[12];
        if (::recv(connection, head, sizeof head, MSG_WAITALL) != sizeof head || head[0] != 'l') return false;
        const auto padded = [](std::size_t n) { return (n + 3) / 4 * 4; };
        const std::size_t nameLength = head[6] | head[7] << 8, dataLength = head[8] | head[9] << 8;
        std::string rest(padded(nameLength) + padded(dataLength), '\0');
        if (!rest.empty() && ::recv(connection, rest.data(), rest.size(), MSG_WAITALL) != static_cast<ssize_t>(rest.size()))
            return false;
        authorisation = rest.substr(0, nameLength) + " " + rest.substr(padded(nameLength), dataLength);
        return true;
    }

    sockaddr_storage address_{};
    socklen_t length_ = 0;
    int listener_ = -1;
    std::vector<int> clients_;
};

// Whatever the server does, the question ends within its limit; on a loaded
// machine a little later.
TEST(DisplayAnswer, AServerThatRepliesToANewClientOrClosesItAnswersOneThatDoesNotDoesNot) {
    struct Case {
        const char* name;
        std::optional<Server::Reply> reply;  // none: the connection is never taken
        bool answers;
        bool queueFull = false;
    };
    const std::vector<Case> cases = {
        {"replies", Server::Reply::byte, true},
        // ssh's X11 forwarding, refusing a client it will not pass on.
        {"closes after the setup", Server::Reply::close, true},
        {"floods the question", Server::Reply::flood, true},
        {"hung", std::nullopt, false},
        {"takes the connection and says nothing", Server::Reply::nothing, false},
        {"its queue of new clients full", std::nullopt, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        Server server(dir.path() / "X0", 1);
        plat::DisplayAnswer display(server.connectClient());
        if (c.queueFull) server.fillQueue();
        std::thread serving = c.reply ? server.answerOne(*c.reply) : std::thread();
        // The servers that answer are given all a loaded machine needs.
        const auto limit = c.answers ? 30s : 100ms;
        const auto askedAt = Steady::now();
        EXPECT_EQ(display.answersWithin(limit), c.answers);
        EXPECT_LT(Steady::now() - askedAt, limit + 2s);
        if (serving.joinable()) serving.join();
    }
}

// Writes an authority file of these entries: a local one, by this host's
// name, for each display number and its cookie.
void writeAuthority(const std::filesystem::path& file, const std::vector<std::pair<int, std::string>>& cookies) {
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    for (const auto& [number, cookie] : cookies) {
        std::string display = std::to_string(number), data = cookie;
        Xauth entry{};
        entry.family = FamilyLocal;
        entry.address = host;
        entry.address_length = static_cast<unsigned short>(std::strlen(host));
        entry.number = display.data();
        entry.number_length = static_cast<unsigned short>(display.size());
        entry.name = const_cast<char*>("MIT-MAGIC-COOKIE-1");
        entry.name_length = 18;
        entry.data = data.data();
        entry.data_length = static_cast<unsigned short>(data.size());
        EXPECT_EQ(XauWriteAuth(out, &entry), 1);
    }
    std::fclose(out);
}

// ssh's X11 forwarding passes on only a client that brings the display's
// cookie: the question brings the one the X library would use, found by a
// local socket's name or, for the loopback address ssh listens on, by the
// port; without one (no entry, or a file that is no authority file) it asks
// without.
TEST(DisplayAnswer, TheQuestionBringsTheDisplaysCookieFromTheAuthorityFile) {
    test::TempDir dir;
    const std::string cookie = "0123456789abcdef";
    Server loopback = Server::onLoopback();
    const auto authority = dir.path() / "Xauthority", garbage = dir.path() / "garbage";
    writeAuthority(authority, {{8, "another display"}, {7, cookie}, {loopback.displayNumber(), cookie + "tcp"}});
    std::FILE* out = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("\xff\xff\xff\xff no authority file at all", out);
    std::fclose(out);

    struct Case {
        const char* name;
        const char* socket;  // none: the loopback server
        std::filesystem::path file;
        std::string brought;
    };
    const std::vector<Case> cases = {
        {"local socket X7", "X7", authority, "MIT-MAGIC-COOKIE-1 " + cookie},
        {"the loopback address", nullptr, authority, "MIT-MAGIC-COOKIE-1 " + cookie + "tcp"},
        {"local socket X9, no entry", "X9", authority, " "},
        {"a file that is no authority file", "again/X7", garbage, " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Server> local;
        if (c.socket) {
            std::filesystem::create_directories((dir.path() / c.socket).parent_path());
            local.emplace(dir.path() / c.socket);
        }
        Server& server = c.socket ? *local : loopback;
        ::setenv("XAUTHORITY", c.file.c_str(), 1);
        plat::DisplayAnswer display(server.connectClient());
        ::unsetenv("XAUTHORITY");
        std::thread serving = server.answerOne(Server::Reply::byte);
        EXPECT_EQ(display.answersWithin(30s), true);
        serving.join();
        EXPECT_EQ(server.authorisation, c.brought);
    }
}

TEST(DisplayAnswer, AServerThatHasGoneDoesNotAnswerAndNoAddressCannotBeAsked) {
    test::TempDir dir;
    const auto path = dir.path() / "X0";
    std::optional<plat::DisplayAnswer> display;
    {
        Server server(path);
        display.emplace(server.connectClient());
    }
    std::filesystem::remove(path);
    EXPECT_EQ(display->answersWithin(30s), false);
    EXPECT_EQ(plat::DisplayAnswer().answersWithin(30s), std::nullopt);
    EXPECT_EQ(plat::DisplayAnswer(-1).answersWithin(30s), std::nullopt);
}

// A server slow to answer a new client, as one on a busy machine is: asked
// again, the question still open is waited for, so the server has had all
// the time since the first ask.
TEST(DisplayAnswer, AQuestionAskedAgainIsTheSameQuestionStillOpen) {
    test::TempDir dir;
    Server server(dir.path() / "X0");
    plat::DisplayAnswer display(server.connectClient());
    std::thread taking = server.answerOne(Server::Reply::nothing);
    EXPECT_EQ(display.answersWithin(50ms), false);
    taking.join();
    EXPECT_EQ(display.answersWithin(50ms), false);
    server.replyLate();
    EXPECT_EQ(display.answersWithin(30s), true) << "the reply to the first ask counts";
}

}  // namespace
}  // namespace tabloom
