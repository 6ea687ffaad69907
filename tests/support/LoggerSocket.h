#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/Clock.h"
#include "support/TempDir.h"

namespace tabloom::test {

// A system logger of the test's own: a datagram socket, or a listening
// stream socket whose messages end with a NUL, bound in a fresh folder.
// While it lives the process's system log goes to it, paced by `clock`; it
// reads only when asked, so left alone it is a logger that stopped reading.
class LoggerSocket {
public:
    enum class Kind { datagram, stream };

    explicit LoggerSocket(Kind kind = Kind::datagram, const plat::Clock& clock = plat::Clock::system());
    ~LoggerSocket();
    LoggerSocket(const LoggerSocket&) = delete;
    LoggerSocket& operator=(const LoggerSocket&) = delete;

    // The messages waiting now, oldest first: at most `most` datagrams, or
    // every whole message on a stream (and the part left when a connection
    // ended in the middle of one).
    std::vector<std::string> receive(std::size_t most = std::numeric_limits<std::size_t>::max());
    std::string path() const { return (dir_.path() / "log").string(); }
    // Stream connections accepted so far.
    std::size_t connections() const { return streams_.size(); }

private:
    struct Stream {
        int fd = -1;
        std::string partial;
    };
    void readStreams(std::vector<std::string>& messages);

    TempDir dir_;
    Kind kind_;
    int fd_ = -1;
    std::vector<Stream> streams_;
};

}  // namespace tabloom::test
