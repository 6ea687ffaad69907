/*
 * Runs loopback peers in forked children that switch to ForeignUser::uid before touching the
 * network: one connects to a port and reports how the connection ended through its exit status,
 * the other listens on a kernel-chosen port until it is released. available() gates both on root,
 * since only root may change user. The parent learns results either through waitFor's exit code or
 * through pipes shared across the fork.
 */
#include "support/ForeignUser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace tabloom::test {
namespace {

// Only system calls from here on: the parent has other threads.
bool dropToForeignUser() {
    // The group goes first, because once the user id is dropped the process has no privilege left
    // to change its group.
    return setresgid(ForeignUser::uid, ForeignUser::uid, ForeignUser::uid) == 0 &&
           setresuid(ForeignUser::uid, ForeignUser::uid, ForeignUser::uid) == 0;
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal reports 128 plus the signal number, as a shell does; SIGALRM from
    // the child's alarm ends up here too.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool ForeignUser::available(std::string& why) {
    if (geteuid() != 0) {
        why = "needs root to create a socket as another user";
        return false;
    }
    return true;
}

int ForeignUser::connectAndAwaitClose(std::uint16_t port) {
    pid_t pid = fork();
    if (pid < 0) return 3;
    if (pid == 0) {
        alarm(30);
        if (!dropToForeignUser()) _exit(4);
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(port);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);
        char byte;
        for (;;) {
            ssize_t n = read(fd, &byte, 1);
            if (n == 0 || (n < 0 && errno == ECONNRESET)) _exit(0);
            if (n < 0 && errno != EINTR) _exit(2);
        }
    }
    return waitFor(pid);
}

ForeignListener::ForeignListener() {
    int portPipe[2];
    int releasePipe[2];
    if (pipe(portPipe) != 0) return;
    if (pipe(releasePipe) != 0) {
        close(portPipe[0]);
        close(portPipe[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(portPipe[0]);
        close(releasePipe[1]);
        alarm(60);
        std::uint16_t port = 0;
        int fd = dropToForeignUser() ? socket(AF_INET, SOCK_STREAM, 0) : -1;
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 8) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
        if (write(portPipe[1], &port, sizeof port) != sizeof port) _exit(1);
        char byte;
        // Waits for end of file, which comes once the parent closes release_; the child closed its
        // own write end at the start, or this end of file would never come.
        while (read(releasePipe[0], &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(portPipe[1]);
    close(releasePipe[0]);
    release_ = releasePipe[1];
    if (pid_ > 0 && read(portPipe[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    close(portPipe[0]);
}

ForeignListener::~ForeignListener() {
    if (release_ >= 0) close(release_);
    if (pid_ > 0) waitFor(pid_);
}

}  // namespace tabloom::test
