/*
 * Checks that plat::NonBlockingOutput, built on the writing end of a stream, returns false and
 * counts the line when the write cannot go through. That covers a stream already filled with
 * test::fillStream and a stream whose reader has closed. In each case the writer's status flags
 * stay as they were. A plain file takes every line at its current place, between lines written
 * straight to the descriptor before and after the output exists.
 */
#include "platform/process/NonBlockingOutput.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <string>

#include "support/FullStream.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

// A stream whose reader reads nothing: `writer` is what the program writes to.
struct Stream {
    int writer = -1;
    int reader = -1;
};

TEST(NonBlockingOutput, AStreamNobodyReadsDropsTheLineAndNeverBlocks) {
    test::TempDir dir;
    const struct {
        const char* name;
        std::function<Stream()> open;
    } streams[] = {
        {"pipe",
         [] {
             int ends[2];
             // pipe2 puts the read end in ends[0] and the write end in ends[1], so the writer is
             // ends[1].
             EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
             return Stream{ends[1], ends[0]};
         }},
        {"FIFO",
         [&] {
             const auto path = dir.path() / "fifo";
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             // The reader is opened first, and without blocking: opening a FIFO write-only waits
             // until a reader has it open, so the writer on the next line is opened only after
             // this.
             const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             return Stream{::open(path.c_str(), O_WRONLY | O_CLOEXEC), reader};
         }},
        {"socket",
         [] {
             int ends[2];
             // The two ends of a socketpair are alike; ends[0] is written and ends[1] is never
             // read.
             EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
             return Stream{ends[0], ends[1]};
         }},
        {"datagram socket",
         [] {
             int ends[2];
             EXPECT_EQ(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends), 0);
             return Stream{ends[0], ends[1]};
         }},
        {"terminal stopped with Ctrl-S",
         [] {
             int controller = -1, terminal = -1;
             EXPECT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
             // TCOOFF suspends output on the terminal side, so what is written there is not passed
             // on to the controller and the stream fills.
             EXPECT_EQ(::tcflow(terminal, TCOOFF), 0);
             return Stream{terminal, controller};
         }},
    };
    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.name);
        const Stream opened = stream.open();
        ASSERT_GE(opened.writer, 0);
        // Read before the output is made, so the later check shows whether making it and writing
        // through it changed the writer's flags.
        const int flagsBefore = ::fcntl(opened.writer, F_GETFL);
        plat::NonBlockingOutput output(opened.writer);
        // The stream must already take no more, so every write below meets a full stream.
        ASSERT_TRUE(test::fillStream(opened.writer));
        EXPECT_FALSE(output.write("tabloom did not end\n"));
        EXPECT_FALSE(output.write("tabloom could not write its settings\n"));
        // Both refused lines are counted: one drop per failed write.
        EXPECT_EQ(output.dropped(), 2u);
        // Whoever shares the stream keeps it as it was.
        EXPECT_EQ(::fcntl(opened.writer, F_GETFL), flagsBefore);
        ::close(opened.writer);
        ::close(opened.reader);
        if (stream.name == std::string("FIFO")) std::filesystem::remove(dir.path() / "fifo");
    }
}

// A pager that quit, a launcher that went, before the stream was opened or
// after: the line is dropped and counted, and nothing waits or spins. The
// program ignores SIGPIPE, as here.
TEST(NonBlockingOutput, AStreamWhoseReaderWentAwayDropsTheLine) {
    // With SIGPIPE ignored, writing to a pipe or socket with no reader fails with an error instead
    // of ending the test; the old handler is put back at the end.
    const auto pipeSignal = std::signal(SIGPIPE, SIG_IGN);
    const struct {
        const char* name;
        int type;  // 0: a pipe, else a socket of this type
        bool goneBeforeOpening;
    } streams[] = {
        {"pipe, gone before", 0, true},
        {"pipe, gone after", 0, false},
        {"stream socket, gone after", SOCK_STREAM, false},
        {"datagram socket, gone after", SOCK_DGRAM, false},
    };
    for (const auto& stream : streams) {
        SCOPED_TRACE(stream.name);
        int ends[2];
        ASSERT_EQ(stream.type == 0 ? ::pipe2(ends, O_CLOEXEC) : ::socketpair(AF_UNIX, stream.type | SOCK_CLOEXEC, 0, ends),
                  0);
        // A pipe is read at ends[0], while for a socketpair ends[1] stands for the reader, so the
        // roles swap by type.
        const int reader = stream.type == 0 ? ends[0] : ends[1];
        const int writer = stream.type == 0 ? ends[1] : ends[0];
        // The reader is closed either before the output exists or just after it is made; both must
        // end in a dropped line.
        if (stream.goneBeforeOpening) ::close(reader);
        plat::NonBlockingOutput output(writer);
        if (!stream.goneBeforeOpening) ::close(reader);
        // Left by an earlier call: a failed write must not be taken for an interrupted one.
        errno = EINTR;
        EXPECT_FALSE(output.write("tabloom did not end\n"));
        // One failed write gives exactly one drop; an EINTR left in errno must not make the write
        // be retried.
        EXPECT_EQ(output.dropped(), 1u);
        ::close(writer);
    }
    std::signal(SIGPIPE, pipeSignal);
}

TEST(NonBlockingOutput, AFileKeepsItsPlaceAndTakesEveryLine) {
    test::TempDir dir;
    const auto path = dir.path() / "errors";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The direct write leaves the file offset at 8, so the output must append at the current place
    // rather than at the start.
    ASSERT_EQ(::write(fd, "earlier\n", 8), 8);
    {
        // The output lives only in this block, so the direct write of "last" follows its
        // destruction and must land after "later".
        plat::NonBlockingOutput output(fd);
        EXPECT_TRUE(output.write("later\n"));
        EXPECT_EQ(output.dropped(), 0u);
    }
    ASSERT_EQ(::write(fd, "last\n", 5), 5);
    ::close(fd);
    // Zeroed and read at most 63 bytes, so the text always ends in NUL for the string comparison.
    char text[64] = {};
    const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GT(::read(reader, text, sizeof text - 1), 0);
    ::close(reader);
    EXPECT_STREQ(text, "earlier\nlater\nlast\n");
}

}  // namespace
}  // namespace tabloom
