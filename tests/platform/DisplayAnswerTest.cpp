#include "platform/DisplayAnswer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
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
    // Takes the next connection and begins its reply once its setup came.
    std::thread answerOne() {
        return std::thread([this] {
            const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            char setup[12];
            if (::recv(connection, setup, sizeof setup, MSG_WAITALL) == sizeof setup) {
                EXPECT_EQ(::send(connection, "\1", 1, MSG_NOSIGNAL), 1);
            }
            ::close(connection);
        });
    }

private:
    int listener_ = -1;
    std::vector<int> clients_;
};

TEST(DisplayAnswer, AServerThatRepliesToANewClientAnswersOneThatDoesNotDoesNot) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "answers" : "hung");
        test::TempDir dir;
        const auto path = dir.path() / "X0";
        Server server(path);
        const plat::DisplayAnswer display(server.connectClient(path));
        std::thread serving = answers ? server.answerOne() : std::thread();
        // The hung server is given a short time; the one that answers, all a loaded machine needs.
        EXPECT_EQ(display.answersWithin(answers ? 30s : 100ms), answers);
        if (serving.joinable()) serving.join();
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
