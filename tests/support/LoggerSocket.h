#pragma once

#include <string>
#include <vector>

#include "support/TempDir.h"

namespace tabloom::test {

// A system logger of the test's own: a datagram socket bound in a fresh
// folder. While it lives the process's system log goes to it; it reads only
// when asked, so left alone it is a logger that stopped reading.
class LoggerSocket {
public:
    LoggerSocket();
    ~LoggerSocket();
    LoggerSocket(const LoggerSocket&) = delete;
    LoggerSocket& operator=(const LoggerSocket&) = delete;

    // Every datagram waiting now, oldest first.
    std::vector<std::string> receive();
    std::string path() const { return (dir_.path() / "log").string(); }

private:
    TempDir dir_;
    int fd_ = -1;
};

}  // namespace tabloom::test
