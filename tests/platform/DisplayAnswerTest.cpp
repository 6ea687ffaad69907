#include "platform/DisplayAnswer.h"

#include <X11/Xauth.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <optional>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

// A stand-in X server on a socket. One that is hung leaves new clients
// waiting to be taken, as a stopped server does.
class Server {
public:
    explicit Server(const std::filesystem::path& path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 4), 0);
    }
    ~Server() {
        for (int client : clients_) ::close(client);
        ::close(listener_);
    }
    // The program's own connection, whose peer is this server.
    int connectClient(const std::filesystem::path& path) {
        const int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        clients_.push_back(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
        clients_.push_back(client);
        return client;
    }
    enum class Reply { byte, close };
    // Takes the next connection and, once its setup came, begins its reply
    // or closes it. Keeps the authorisation the setup brought.
    std::thread answerOne(Reply reply) {
        return std::thread([this, reply] {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (readSetup(connection) && reply == Reply::byte) {
                EXPECT_EQ(::send(connection, "\1", 1, MSG_NOSIGNAL), 1);
            }
            ::close(connection);
        });
    }
    std::string authorisation;  // name and data, read once the thread that answered was joined

private:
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

    int listener_ = -1;
    std::vector<int> clients_;
};

TEST(DisplayAnswer, AServerThatRepliesToANewClientOrClosesItAnswersOneThatDoesNotDoesNot) {
    struct Case {
        const char* name;
        std::optional<Server::Reply> reply;
        bool answers;
    };
    const std::vector<Case> cases = {
        {"replies", Server::Reply::byte, true},
        // ssh's X11 forwarding, refusing a client without its cookie.
        {"closes after the setup", Server::Reply::close, true},
        {"hung", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto path = dir.path() / "X0";
        Server server(path);
        const plat::DisplayAnswer display(server.connectClient(path));
        std::thread serving = c.reply ? server.answerOne(*c.reply) : std::thread();
        // The hung server is given a short time; the one that answers, all a loaded machine needs.
        EXPECT_EQ(display.answersWithin(c.answers ? 30s : 100ms), c.answers);
        if (serving.joinable()) serving.join();
    }
}

// ssh's X11 forwarding passes on only a client that brings the display's
// cookie: the question brings the one the X library would use.
TEST(DisplayAnswer, TheQuestionBringsTheDisplaysCookieFromTheAuthorityFile) {
    test::TempDir dir;
    const auto authority = dir.path() / "Xauthority";
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const std::string cookie = "0123456789abcdef";
    {
        FILE* file = std::fopen(authority.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (const char* number : {"8", "7"}) {
            const std::string data = number == std::string("7") ? cookie : "another display";
            Xauth entry{};
            entry.family = FamilyLocal;
            entry.address = host;
            entry.address_length = static_cast<unsigned short>(std::strlen(host));
            entry.number = const_cast<char*>(number);
            entry.number_length = 1;
            entry.name = const_cast<char*>("MIT-MAGIC-COOKIE-1");
            entry.name_length = 18;
            entry.data = const_cast<char*>(data.data());
            entry.data_length = static_cast<unsigned short>(data.size());
            ASSERT_EQ(XauWriteAuth(file, &entry), 1);
        }
        std::fclose(file);
    }
    struct Case {
        const char* socket;
        std::string brought;
    };
    const std::vector<Case> cases = {
        {"X7", "MIT-MAGIC-COOKIE-1 " + cookie},
        {"X9", " "},  // no entry: no authorisation, as the X library would send
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.socket);
        const auto path = dir.path() / c.socket;
        Server server(path);
        ::setenv("XAUTHORITY", authority.c_str(), 1);
        const plat::DisplayAnswer display(server.connectClient(path));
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
        display.emplace(server.connectClient(path));
    }
    std::filesystem::remove(path);
    EXPECT_EQ(display->answersWithin(30s), false);
    EXPECT_EQ(plat::DisplayAnswer().answersWithin(30s), std::nullopt);
    EXPECT_EQ(plat::DisplayAnswer(-1).answersWithin(30s), std::nullopt);
}

}  // namespace
}  // namespace tabloom
