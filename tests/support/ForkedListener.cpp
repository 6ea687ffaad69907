/*
 * Forks a child that binds and listens at a Unix socket path, tells the parent with one byte
 * through a close-on-exec pipe, then hands the socket to serve; the destructor stops the child
 * through stopChild.
 */
#include "support/ForkedListener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "support/Processes.h"

namespace tabloom::test {

ForkedListener::ForkedListener(const std::filesystem::path& path, int backlog,
                               const std::function<void(int listening)>& serve) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    const pid_t test = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        dieWithTheTest(test);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0)
            ::_exit(1);
        [[maybe_unused]] const ssize_t said = ::write(ready[1], "x", 1);
        serve(fd);
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    // The parent closed its write end first, so a child that fails to bind exits, closes the last
    // write end, and this read returns 0 instead of blocking.
    listening_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
}

ForkedListener::~ForkedListener() {
    if (pid_ > 0) stopChild(pid_, std::chrono::milliseconds{0});
}

}  // namespace tabloom::test
