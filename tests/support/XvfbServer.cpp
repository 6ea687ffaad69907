#include "support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "support/Processes.h"

namespace tabloom::test {

XvfbServer::XvfbServer(const std::string& screen, bool resetsWhenLastClientLeaves) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return;
    }
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        dieWithTheTest(test);
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // -displayfd: the server takes a free display and writes its number.
        // -noreset: a server resets when its last client leaves, and when a
        // server ending beside it took its socket file, the reset replaces the
        // listening socket and drops a client connecting just then (a test's
        // short xdotool beside the program starting).
        // A test of what such a reset does asks for a server that resets, as Xvfb does by default.
        if (resetsWhenLastClientLeaves)
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     "+extension", "MIT-SHM", "+extension", "RANDR", static_cast<char*>(nullptr));
        else
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     "-noreset", "+extension", "MIT-SHM", "+extension", "RANDR", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        return;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char c = 0;
    // The server answers within a second or two; the limit only guards a hang.
    while (::poll(&pfd, 1, 30000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) {
        display_ = ":" + number;
    }
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) stopChild(pid_);
}

}  // namespace tabloom::test
