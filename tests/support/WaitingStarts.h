#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tabloom::test {

// Connections a running copy has not taken yet, as earlier starts leave
// them while it is stopped; open until the object goes.
class WaitingStarts {
public:
    // Connects until the copy's backlog takes no more.
    explicit WaitingStarts(const std::filesystem::path& socket) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        for (;;) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::close(fd);
                return;
            }
            fds_.push_back(fd);
        }
    }
    ~WaitingStarts() {
        for (int fd : fds_) ::close(fd);
    }
    WaitingStarts(const WaitingStarts&) = delete;
    WaitingStarts& operator=(const WaitingStarts&) = delete;
    std::size_t count() const { return fds_.size(); }

private:
    std::vector<int> fds_;
};

}  // namespace tabloom::test
