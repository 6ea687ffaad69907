/*
 * Tests of the system log path: SystemLogSocket sends one message at a time to a logger's Unix
 * socket and reports each outcome as sent, busy or unreachable, and SystemLog builds syslog lines
 * on top of it. Each socket test passes the current time as a number of seconds. That lets it
 * check that reconnecting is tried at most once per SystemLogSocket::reconnectEvery, with no real
 * waiting. BoundSocket and test::LoggerSocket stand in for the logger. They are closed, stalled,
 * renamed away or replaced at the path to check that a dropped line is counted, a stalled logger
 * is never waited for, and each logger gets only whole messages.
 */
#include "platform/log/SystemLog.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>

#include "platform/log/SystemLogSocket.h"
#include "support/LoggerSocket.h"
#include "support/TempDir.h"

namespace tabloom::plat {
namespace {

// A datagram socket bound at `path`; closed (the logger gone) with the object.
class BoundSocket {
public:
    // The zeroed address leaves a NUL after the copied path. bound_ keeps whether bind succeeded,
    // so a test can stop early when the path could not be taken.
    explicit BoundSocket(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.data(), path.size());
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~BoundSocket() { ::close(fd_); }
    bool bound() const { return bound_; }
    // Discards every queued datagram without blocking: recv with MSG_DONTWAIT fails once the queue
    // is empty. This frees room so the next sends are not turned into busy by leftovers.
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
    for (int i = 0; i < sent; ++i) {
        // The time stays at 5.0, so no reconnect can fall due and every outcome comes from the one
        // connection.
        const auto outcome = socket.send("<14>line " + std::to_string(i), 5.0);
        ASSERT_NE(outcome, SystemLogSocket::Outcome::unreachable);
        taken += outcome == SystemLogSocket::Outcome::sent ? 1 : 0;
    }
    EXPECT_GT(taken, 0);
    EXPECT_LT(taken, sent) << "the socket's queue is bounded";
    // Each send that was not taken, whether busy or otherwise, must add exactly one to dropped().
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
    // Traced: the try at 10.0 counts 1, and 10.99 is under a second later, so there is no try.
    // 11.0 is a full second, so the count is 2. At 11.5 the logger exists, but only 0.5 s have
    // passed, so nothing is taken until the try at 12.0. At 12.2 the logger is gone and the last
    // try was 0.2 s earlier.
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
            // Closing a Unix socket leaves its file behind, and a later bind at the same path
            // would fail. So the file is removed to let the next logger bind there.
            std::filesystem::remove(path);
        }
        // Five sends per step check that connect attempts follow the time, not the number of
        // lines.
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(socket.send("<14>x", step.now) == SystemLogSocket::Outcome::sent, step.taken);
        EXPECT_EQ(socket.connectAttempts(), step.attempts);
        // Empties the queue so a full socket from one step does not make the next step's sends
        // busy.
        if (logger) logger->drain();
    }
}

// Messages of many lengths, some longer than the socket takes in one piece,
// so the stream fills in the middle of one.
std::string numberedMessage(int i) {
    // Deterministic by index, so the test can rebuild what was sent. When i % 4 is 3 the body is
    // 150,000 bytes; otherwise it is i*37 % 3000, e.g. i = 2 gives 74 bytes.
    return "<14>line " + std::to_string(i) + " " + std::string(i % 4 == 3 ? 150'000 : i * 37 % 3000, 'm');
}

TEST(SystemLogSocketTest, AStreamLoggerThatStopsReadingGetsWholeMessagesOnceItReadsAgain) {
    test::LoggerSocket logger(test::LoggerSocket::Kind::stream);
    SystemLogSocket socket(logger.path());
    std::vector<std::string> taken;
    int busy = 0;
    for (int i = 0; busy < 200; ++i) {
        const auto outcome = socket.send(numberedMessage(i), 5.0);
        ASSERT_TRUE(outcome == SystemLogSocket::Outcome::sent || outcome == SystemLogSocket::Outcome::busy);
        if (outcome == SystemLogSocket::Outcome::sent) taken.push_back(numberedMessage(i));
        else ++busy;
    }
    EXPECT_TRUE(socket.isStream());
    EXPECT_GT(taken.size(), 4u);
    // Each of the 200 busy outcomes is one dropped message.
    EXPECT_EQ(socket.dropped(), 200u);

    std::vector<std::string> got = logger.receive();
    // receive yields complete messages only, so the last message taken, still partly queued on the
    // sender's side, is missing here.
    ASSERT_LT(got.size(), taken.size()) << "the last message taken is still partly on its way";
    // The rest of it goes before the next message, which starts on its own.
    EXPECT_EQ(socket.send("<14>after", 5.5), SystemLogSocket::Outcome::sent);
    for (auto& message : logger.receive()) got.push_back(std::move(message));
    taken.push_back("<14>after");
    EXPECT_EQ(got, taken);
    EXPECT_EQ(logger.connections(), 1u);
    EXPECT_EQ(socket.connectAttempts(), 1u);
}

// Counts entries of /proc/self/fd. The iterator's own descriptor is counted the same way at both
// calls, so only the comparison matters.
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                  std::filesystem::directory_iterator()));
}

// Loggers come and go at one path: a stream one stalled in the middle of a
// message goes away, the path refuses (nobody listens), a new stream one comes,
// then a datagram one is replaced by a stream one. Each new logger gets whole
// messages only, sending never waits, and no descriptor is left behind.
TEST(SystemLogSocketTest, LoggersReplacedAtThePathGetOnlyWholeMessagesAndNoDescriptorLeaks) {
    // Taken before the block so every socket, logger and temporary folder made inside is closed
    // when compared at the end.
    const std::size_t descriptorsBefore = openDescriptors();
    {
        test::TempDir here;
        const std::string path = (here.path() / "log").string();
        // Moves the logger's socket file onto the shared path, so the SystemLogSocket reaches
        // whichever logger was placed last.
        const auto placeAtPath = [&](test::LoggerSocket& logger) { std::filesystem::rename(logger.path(), path); };
        SystemLogSocket socket(path);
        double now = 10.0;

        auto stalled = std::make_unique<test::LoggerSocket>(test::LoggerSocket::Kind::stream);
        placeAtPath(*stalled);
        int busy = 0;
        for (int i = 0; busy < 20; ++i) {
            const auto outcome = socket.send(numberedMessage(i), now);
            ASSERT_TRUE(outcome == SystemLogSocket::Outcome::sent || outcome == SystemLogSocket::Outcome::busy);
            busy += outcome == SystemLogSocket::Outcome::busy ? 1 : 0;
        }
        stalled.reset();  // gone with a message half on its way

        // Nobody listens at the path now: refused, and tried again once a second.
        std::uint64_t dropped = socket.dropped();
        // Fifty sends 0.1 s apart cover about five seconds. Once-a-second reconnecting keeps the
        // attempts to a handful.
        for (int i = 0; i < 50; ++i) {
            now += 0.1;
            EXPECT_NE(socket.send("<14>refused " + std::to_string(i), now), SystemLogSocket::Outcome::sent);
        }
        EXPECT_EQ(socket.dropped(), dropped + 50);
        EXPECT_LE(socket.connectAttempts(), 7u);

        auto back = std::make_unique<test::LoggerSocket>(test::LoggerSocket::Kind::stream);
        placeAtPath(*back);
        // Advancing by reconnectEvery makes the next send due a new connect attempt.
        now += SystemLogSocket::reconnectEvery;
        EXPECT_EQ(socket.send("<14>back", now), SystemLogSocket::Outcome::sent);
        EXPECT_EQ(back->receive(), (std::vector<std::string>{"<14>back"})) << "nothing of the old message";
        back.reset();

        auto datagram = std::make_unique<test::LoggerSocket>(test::LoggerSocket::Kind::datagram);
        placeAtPath(*datagram);
        now += SystemLogSocket::reconnectEvery;
        // It finds the stream gone and goes whole to the new logger.
        EXPECT_EQ(socket.send("<14>to the old stream", now), SystemLogSocket::Outcome::sent);
        EXPECT_EQ(socket.send("<14>datagram", now), SystemLogSocket::Outcome::sent);
        EXPECT_FALSE(socket.isStream());
        EXPECT_EQ(datagram->receive(), (std::vector<std::string>{"<14>to the old stream", "<14>datagram"}));
        datagram.reset();

        test::LoggerSocket stream(test::LoggerSocket::Kind::stream);
        placeAtPath(stream);
        dropped = socket.dropped();
        std::vector<std::string> taken;
        // Each send is a reconnect period after the last. One may still be dropped, e.g. while the
        // old kind of connection is found gone, so only taken plus dropped must make four.
        for (int i = 0; i < 4; ++i) {
            now += SystemLogSocket::reconnectEvery;
            const std::string message = "<14>stream " + std::to_string(i);
            if (socket.send(message, now) == SystemLogSocket::Outcome::sent) taken.push_back(message);
        }
        EXPECT_TRUE(socket.isStream());
        ASSERT_FALSE(taken.empty());
        EXPECT_EQ(socket.dropped(), dropped + 4 - taken.size());
        EXPECT_EQ(stream.receive(), taken);
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// Priorities follow syslog's facility*8 + severity with the user facility (1): info (6) gives 14,
// warning (4) gives 12, error (3) gives 11.
TEST(SystemLogTest, LinesReachALoggerListeningOnAStream) {
    test::LoggerSocket logger(test::LoggerSocket::Kind::stream);
    SystemLog ddz("com.ferrowick.ios", "ddz");
    ddz.write(LogLevel::info, "plain");
    ddz.write(LogLevel::error, "broken");
    const auto got = logger.receive();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0].starts_with("<14>") && got[0].ends_with("]: [com.ferrowick.ios:ddz] plain")) << got[0];
    EXPECT_TRUE(got[1].starts_with("<11>") && got[1].ends_with("]: [com.ferrowick.ios:ddz] broken")) << got[1];
}

// The number in "丢弃 N 行", or nullopt for another line.
std::optional<std::uint64_t> droppedCount(const std::string& datagram) {
    // Takes the note's text up to the digit of a zero count. Any datagram containing that text is
    // a note, and stoull reads the digits after it.
    const std::string head = systemLogDroppedText(0).substr(0, systemLogDroppedText(0).find('0'));
    const auto at = datagram.find(head);
    if (at == std::string::npos) return std::nullopt;
    return std::stoull(datagram.substr(at + head.size()));
}

// A ManualClock moves 0.005 s per line, and the logger reads one datagram per ten lines, so most
// lines are dropped and notes report them.
TEST(SystemLogTest, ALoggerReadingATenthOfTheLinesGetsMostlyLinesAndNowAndThenTheirCount) {
    ManualClock clock;
    test::LoggerSocket logger(test::LoggerSocket::Kind::datagram, clock);
    SystemLog log("tabloom", "flood");
    constexpr int sent = 6000;  // 200 a second for 30 s
    std::vector<std::string> got;
    const auto read = [&](std::size_t most) {
        for (auto& datagram : logger.receive(most)) got.push_back(std::move(datagram));
    };
    for (int i = 0; i < sent; ++i) {
        clock.advance(0.005);
        log.write(LogLevel::info, "line " + std::to_string(i));
        if (i % 10 == 9) read(1);
    }
    read(SIZE_MAX);
    // Passing noteEvery makes the final write due a note for the drops still untold, so every
    // dropped line is counted before "end".
    clock.advance(SystemLog::noteEvery);
    log.write(LogLevel::info, "end");
    read(SIZE_MAX);
    ASSERT_TRUE(got.back().ends_with("] end"));
    got.pop_back();

    std::uint64_t lines = 0, notes = 0, counted = 0;
    for (const auto& datagram : got) {
        if (auto count = droppedCount(datagram)) {
            ++notes;
            counted += *count;
        } else {
            ++lines;
        }
    }
    EXPECT_GT(lines, 9 * notes) << lines << " lines, " << notes << " notes";
    // Thirty seconds of lines plus the final note allow at most about one note per second.
    EXPECT_LE(notes, 32u) << "at most one a second";
    EXPECT_GT(notes, 0u);
    EXPECT_EQ(lines + counted, static_cast<std::uint64_t>(sent)) << "every line arrived or was counted";
}

TEST(SystemLogTest, AnOverLongLineArrivesCutAndIsNotCountedAsBusy) {
    test::LoggerSocket logger;
    SystemLog log("tabloom", "long");
    const std::uint64_t droppedBefore = systemLogDropped();
    std::string body;
    while (body.size() < 300 * 1024) body += "汉";
    log.write(LogLevel::info, body);
    log.write(LogLevel::info, "after");

    const auto got = logger.receive();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_LE(got[0].size(), 128 + SystemLog::maxMessageBytes);
    const std::string start = "[tabloom:long] ";
    const auto at = got[0].find(start) + start.size();
    const auto mark = got[0].find(" …(过长,截去 ");
    ASSERT_NE(mark, std::string::npos) << got[0].substr(got[0].size() - 64);
    EXPECT_EQ((mark - at) % 3, 0u) << "cut between characters";
    // The mark ends with the number of bytes cut: the body's size minus the bytes kept between the
    // tag and the mark.
    EXPECT_TRUE(got[0].ends_with(std::to_string(body.size() - (mark - at)) + " 字节)"));
    EXPECT_TRUE(got[1].ends_with("] after")) << "no note of a busy logger: " << got[1];
    EXPECT_EQ(systemLogDropped(), droppedBefore);
}

TEST(SystemLogTest, ALoggerThatCannotBeReachedIsReportedOnceAndAgainWhenItIsBack) {
    for (const auto kind : {test::LoggerSocket::Kind::datagram, test::LoggerSocket::Kind::stream}) {
        SCOPED_TRACE(static_cast<int>(kind));
        ManualClock clock;
        test::LoggerSocket logger(kind, clock);
        std::vector<std::string> notices;
        // The sink collects the platform notices, so the test can check how often unreachability
        // and recovery are reported.
        setPlatformLogSink([&](LogLevel, std::string_view tag, std::string_view message) {
            notices.push_back(std::string(tag) + ": " + std::string(message));
        });
        SystemLog log("tabloom", "reach");
        const std::string away = logger.path() + ".away";
        std::filesystem::rename(logger.path(), away);
        for (int i = 0; i < 5; ++i) {
            log.write(LogLevel::info, "unheard " + std::to_string(i));
            // Two reconnect periods between writes make every write try the missing path again.
            clock.advance(2 * SystemLogSocket::reconnectEvery);
        }
        std::filesystem::rename(away, logger.path());
        log.write(LogLevel::info, "heard");
        log.write(LogLevel::info, "heard too");
        // Cleared so later tests send platform lines to the system log again.
        setPlatformLogSink(nullptr);

        EXPECT_EQ(notices, (std::vector<std::string>{
                               "syslog: 系统日志无法连接(" + logger.path() + "),日志只写入本地文件",
                               "syslog: 系统日志已恢复连接(" + logger.path() + ")",
                           }));
        const auto got = logger.receive();
        // Lines written while the logger was away are not followed by a dropped-lines note.
        ASSERT_EQ(got.size(), 2u) << "no count of lines the logger was not there for";
        EXPECT_TRUE(got[0].ends_with("] heard")) << got[0];
    }
}

TEST(SystemLogTest, LinesReadAsSyslogSendsThemAndDropsAreToldWhenTheLoggerReadsAgain) {
    test::LoggerSocket logger;
    SystemLog ddz("com.ferrowick.ios", "ddz");
    ddz.write(LogLevel::info, "plain");
    ddz.write(LogLevel::warning, "careful");
    ddz.write(LogLevel::error, "broken");
    // With no sink set, platformLog goes out through the system log under the tabloom:platform
    // tag.
    platformLog(LogLevel::warning, "keychain", "no keyring");  // no sink set: the system log

    // Matches the traditional syslog header: a three-letter month, a space-padded day, the time, a
    // program name, then the process id in brackets.
    const std::string head = R"(\w{3} [ \d]\d \d\d:\d\d:\d\d [^ \[]+\[)" + std::to_string(::getpid()) + R"(\]: )";
    auto got = logger.receive();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(std::regex_match(got[0], std::regex("<14>" + head + R"(\[com\.ferrowick\.ios:ddz\] plain)"))) << got[0];
    EXPECT_TRUE(std::regex_match(got[1], std::regex("<12>" + head + R"(\[com\.ferrowick\.ios:ddz\] careful)")))
        << got[1];
    EXPECT_TRUE(std::regex_match(got[2], std::regex("<11>" + head + R"(\[com\.ferrowick\.ios:ddz\] broken)"))) << got[2];
    EXPECT_TRUE(std::regex_match(got[3], std::regex("<12>" + head + R"(\[tabloom:platform\] \[keychain\] no keyring)")))
        << got[3];

    // It stops reading: lines are dropped, not waited for.
    const std::uint64_t droppedBefore = systemLogDropped();
    int sent = 0;
    // Writes until five lines are dropped. The 100,000 cap ends the loop if the socket never
    // fills.
    while (systemLogDropped() - droppedBefore < 5 && sent < 100'000) {
        ddz.write(LogLevel::info, "flood " + std::to_string(sent++));
    }
    ASSERT_EQ(systemLogDropped() - droppedBefore, 5u);
    const std::size_t taken = logger.receive().size();
    EXPECT_EQ(taken, static_cast<std::size_t>(sent - 5));

    ddz.write(LogLevel::info, "again");
    got = logger.receive();
    ASSERT_EQ(got.size(), 2u);
    // The untold count of five arrives as its own line before the next line written.
    EXPECT_TRUE(got[0].ends_with("]: " + systemLogDroppedText(5))) << got[0];
    EXPECT_TRUE(got[1].ends_with("] again")) << got[1];
}

}  // namespace
}  // namespace tabloom::plat
