#include "support/XvfbServer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/Processes.h"

namespace tabloom::test {

XvfbServer::XvfbServer(const std::string& screen, bool sharedMemory)
    : XvfbServer(screen, sharedMemory ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"}) {}

XvfbServer::XvfbServer(const std::string& screen, Reset) { start(screen, {}, true); }

XvfbServer::XvfbServer(const std::string& screen, const std::vector<std::string>& options) {
    start(screen, options, false);
}

void XvfbServer::start(const std::string& screen, const std::vector<std::string>& options, bool resets) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return;
    }
    // -displayfd: the server takes a free display and writes its number.
    // -noreset: a server resets when its last client leaves, and when a
    // server ending beside it took its socket file, the reset replaces the
    // listening socket and drops a client connecting just then (a test's
    // short xdotool beside the program starting). Made before the fork: the
    // child of a threaded test may not allocate.
    std::vector<std::string> words{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen, "-nolisten",
                                   "tcp", "-noreset", "+extension", "MIT-SHM", "+extension", "RANDR"};
    if (resets) std::erase(words, "-noreset");
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        dieWithTheTest(test);
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp("Xvfb", argv.data());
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
