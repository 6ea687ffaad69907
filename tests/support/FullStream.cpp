#include "support/FullStream.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace tabloom::test {

bool fillStream(int writer) {
    const std::string path = "/proc/self/fd/" + std::to_string(writer);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // A socket cannot be opened anew; the call itself does not wait.
    const auto put = [&](const char* bytes, std::size_t size) {
        return own >= 0 ? ::write(own, bytes, size) : ::send(writer, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    };
    const std::string block(4096, 'x');
    while (put(block.data(), block.size()) > 0) {
    }
    // What fits of the last block is taken; single bytes fill the rest.
    while (put("x", 1) > 0) {
    }
    const bool full = errno == EAGAIN;
    if (own >= 0) ::close(own);
    return full;
}

UnreadFifo::UnreadFifo(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0) return;
    reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (reader_ >= 0) writer_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
}

UnreadFifo::~UnreadFifo() {
    if (writer_ >= 0) ::close(writer_);
    if (reader_ >= 0) ::close(reader_);
}

}  // namespace tabloom::test
