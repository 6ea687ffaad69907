/*
 * Checks the path to the local syslog socket. SystemLogSocket sends datagrams without waiting,
 * counts lines it could not hand over, and tries to connect at most once per second of the time
 * its callers pass in. SystemLog formats each line with a priority, a timestamp, the process name
 * and pid, and a bracketed tag. After lines are dropped, the next line taken is preceded by one
 * giving their count.
 */
#include "platform/SystemLog.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>

#include "platform/SystemLogSocket.h"
#include "support/LoggerSocket.h"
#include "support/TempDir.h"

namespace tabloom::plat {
namespace {

// A datagram socket bound at `path`; closed (the logger gone) with the object.
class BoundSocket {
public:
    // A bound Unix datagram socket plays the part of the logger.
    explicit BoundSocket(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket() { ::close(fd_); }
    bool bound() const { return bound_; }
    // Reads without waiting until the queue is empty, so later sends are not dropped.
    void drain() {
        char buffer[256];
        while (::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
        }
    }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST(SystemLogSocketTest, ALoggerThatNeverReadsCostsNoWaitAndItsDropsAreCounted) {
    test::TempDir dir;
    const std::string path = (dir.path() / "log").string();
    BoundSocket logger(path);
    ASSERT_TRUE(logger.bound());
    SystemLogSocket socket(path);
    int taken = 0;
    constexpr int sent = 20'000;
    // The second argument to send is the current time in seconds. Since nothing reads, the kernel
    // queue fills, and send then reports each refused line.
    for (int i = 0; i < sent; ++i) taken += socket.send("<14>line " + std::to_string(i), 5.0) ? 1 : 0;
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, sent) << "the socket's queue is bounded";
    EXPECT_EQ(socket.dropped(), static_cast<std::uint64_t>(sent - taken));
    EXPECT_EQ(socket.connectAttempts(), 1u) << "a busy logger is not reconnected";
}

TEST(SystemLogSocketTest, WithoutALoggerConnectingIsTriedOnceASecond) {
    test::TempDir dir;
    const std::string path = (dir.path() / "log").string();
    SystemLogSocket socket(path);
    struct Step {
        double now;
        bool loggerThere;
        bool taken;
        std::uint64_t attempts;
    };
    // Tries come at 10.0 and 11.0, and the next at 12.0 finds the logger that appeared at 11.5. At
    // 12.2 the logger is gone, but the last try was 0.2 seconds ago, so the next comes at 13.0.
    const Step steps[] = {
        {10.0, false, false, 1},
        {10.5, false, false, 1},  // many lines within the second: no new socket
        {10.99, false, false, 1},
        {11.0, false, false, 2},
        {11.5, true, false, 2},   // the logger starts: taken from the next try on
        {12.0, true, true, 3},
        {12.1, true, true, 3},
        {12.2, false, false, 3},  // it went away, and the last try was under a second ago
        {13.0, true, true, 4},    // a new one at the same place
    };
    std::optional<BoundSocket> logger;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.now);
        if (step.loggerThere && !logger) logger.emplace(path);
        if (!step.loggerThere && logger) {
            logger.reset();
            // Removing the socket file lets a new logger bind the same path later.
            std::filesystem::remove(path);
        }
        // Five sends at each moment show that extra lines within a second make no new attempt.
        for (int i = 0; i < 5; ++i) EXPECT_EQ(socket.send("<14>x", step.now), step.taken);
        EXPECT_EQ(socket.connectAttempts(), step.attempts);
        if (logger) logger->drain();
    }
}

TEST(SystemLogTest, LinesReadAsSyslogSendsThemAndDropsAreToldWhenTheLoggerReadsAgain) {
    test::LoggerSocket logger;
    SystemLog ddz("com.ferrowick.ios", "ddz");
    ddz.write(LogLevel::info, "plain");
    ddz.write(LogLevel::warning, "careful");
    ddz.write(LogLevel::error, "broken");
    platformLog(LogLevel::warning, "keychain", "no keyring");  // no sink set: the system log

    const std::string head = R"(\w{3} [ \d]\d \d\d:\d\d:\d\d [^ \[]+\[)" + std::to_string(::getpid()) + R"(\]: )";
    auto got = logger.receive();
    ASSERT_EQ(got.size(), 4u);
    // Priority is facility times 8 plus severity. For the user facility (1), info is 14, warning
    // 12 and error 11.
    EXPECT_TRUE(std::regex_match(got[0], std::regex("<14>" + head + R"(\[com\.ferrowick\.ios:ddz\] plain)"))) << got[0];
    EXPECT_TRUE(std::regex_match(got[1], std::regex("<12>" + head + R"(\[com\.ferrowick\.ios:ddz\] careful)")))
        << got[1];
    EXPECT_TRUE(std::regex_match(got[2], std::regex("<11>" + head + R"(\[com\.ferrowick\.ios:ddz\] broken)"))) << got[2];
    EXPECT_TRUE(std::regex_match(got[3], std::regex("<12>" + head + R"(\[tabloom:platform\] \[keychain\] no keyring)")))
        << got[3];

    // It stops reading: lines are dropped, not waited for.
    const std::uint64_t droppedBefore = systemLogDropped();
    int sent = 0;
    // The 100,000 cap ends the loop if the queue never fills.
    while (systemLogDropped() - droppedBefore < 5 && sent < 100'000) {
        ddz.write(LogLevel::info, "flood " + std::to_string(sent++));
    }
    ASSERT_EQ(systemLogDropped() - droppedBefore, 5u);
    const std::size_t taken = logger.receive().size();
    // Every line that was not dropped must have arrived.
    EXPECT_EQ(taken, static_cast<std::size_t>(sent - 5));

    ddz.write(LogLevel::info, "again");
    got = logger.receive();
    ASSERT_EQ(got.size(), 2u);
    // The first line taken after the drops reports their count, ahead of the line itself.
    EXPECT_TRUE(got[0].ends_with("]: " + systemLogDroppedText(5))) << got[0];
    EXPECT_TRUE(got[1].ends_with("] again")) << got[1];
}

}  // namespace
}  // namespace tabloom::plat
