#include "platform/process/InstanceChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace tabloom::plat {
namespace {

std::optional<sockaddr_un> socketAddress(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.empty() || text.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Stable across builds and versions, unlike std::hash: two versions of the
// program must find the same socket.
std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string errnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

constexpr std::chrono::milliseconds connectRetryPause{20};
// How often a start that waits for an answer looks at the copy it asked.
constexpr std::chrono::milliseconds lookEvery{100};

}  // namespace

std::optional<std::filesystem::path> instanceSocketPath(const std::filesystem::path& settingsDir,
                                                        const std::filesystem::path& runtimeDir) {
    auto beside = settingsDir / "instance.socket";
    if (socketAddress(beside)) return beside;
    return runtimeSocketPath(settingsDir, runtimeDir);
}

std::optional<std::filesystem::path> runtimeSocketPath(const std::filesystem::path& settingsDir,
                                                       const std::filesystem::path& runtimeDir) {
    if (!runtimeDir.is_absolute()) return std::nullopt;
    char name[40];
    std::snprintf(name, sizeof name, "tabloom-%016llx.socket",
                  static_cast<unsigned long long>(fnv1a(settingsDir.native())));
    auto keyed = runtimeDir / name;
    if (socketAddress(keyed)) return keyed;
    return std::nullopt;
}

std::optional<UnixPeer> unixPeer(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return UnixPeer{credentials.uid, credentials.pid};
}

InstanceListener::InstanceListener(std::filesystem::path path, int folder) : path_(std::move(path)) {
    if (!socketAddress(path_)) {
        why_ = "no socket address fits " + path_.string();
        return;
    }
    folder_ = folder >= 0 ? ::fcntl(folder, F_DUPFD_CLOEXEC, 0)
                          : ::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_ < 0) {
        why_ = errnoText("cannot open " + path_.parent_path().string());
        return;
    }
    const std::string name = path_.filename().string();
    // bind() takes no folder descriptor: the folder is named through it.
    const auto address = socketAddress("/proc/self/fd/" + std::to_string(folder_) + "/" + name);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) {
        why_ = errnoText("socket");
        return;
    }
    // The folder is private already; the mode keeps the socket so elsewhere
    // too. Set on the socket before bind, which makes the file with it: no
    // name is changed afterwards, so nothing put at the name meanwhile is
    // followed. (Once bound, a mode set on the socket no longer reaches its file.)
    bool ok = ::fchmod(fd_, 0600) == 0;
    if (!ok) why_ = errnoText("chmod " + path_.string());
    // Whoever held the lock before us has gone; its socket is stale.
    ::unlinkat(folder_, name.c_str(), 0);
    if (ok && !(ok = address && ::bind(fd_, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0))
        why_ = errnoText("bind " + path_.string());
    if (ok && !(ok = ::listen(fd_, 8) == 0)) why_ = errnoText("listen");
    if (!ok) {
        ::close(fd_);
        fd_ = -1;
    }
}

InstanceListener::~InstanceListener() {
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlinkat(folder_, path_.filename().c_str(), 0);
    }
    if (folder_ >= 0) ::close(folder_);
}

int InstanceListener::acceptSameUser(std::string& why) const {
    if (fd_ < 0) return -1;
    const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (connection < 0) return -1;
    const auto peer = unixPeer(connection);
    if (peer && peer->uid == ::geteuid()) return connection;
    why = peer ? "refused a start of uid " + std::to_string(peer->uid) : "refused a start whose user is unknown";
    ::close(connection);
    return -1;
}

namespace {

std::string boundText(std::chrono::milliseconds time) {
    if (time.count() % 1000 != 0) return std::to_string(time.count()) + " ms";
    return std::to_string(time.count() / 1000) + " s";
}

std::string whyNoAnswer(HandOverWait::Verdict verdict, const HandOverWait::Bounds& bounds) {
    switch (verdict) {
        case HandOverWait::Verdict::stopped: return "it is stopped (Ctrl-Z or SIGSTOP) and does not answer";
        case HandOverWait::Verdict::stuck:
            return "no answer, and it did not move for " + boundText(bounds.stillBound);
        case HandOverWait::Verdict::outOfTime:
        case HandOverWait::Verdict::waiting: break;
    }
    return "no answer within " + boundText(bounds.busyBound) + ", though it kept running";
}

}  // namespace

HandOver askToActivate(const std::filesystem::path& path, HandOverWait::Bounds bounds) {
    HandOver handOver;
    auto address = socketAddress(path);
    if (!address) {
        handOver.why = "no socket address fits " + path.string();
        return handOver;
    }
    // Non-blocking: a copy that stops accepting fills its backlog, and a
    // blocking connect would then wait for good.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        handOver.why = errnoText("socket");
        return handOver;
    }
    const auto finish = [&](HandOver::Result result, std::string why) {
        ::close(fd);
        handOver.result = result;
        handOver.why = std::move(why);
        return handOver;
    };
    const auto askedAt = std::chrono::steady_clock::now();
    const auto connectDeadline = askedAt + bounds.stillBound;
    const auto left = [](std::chrono::steady_clock::time_point deadline) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    };
    while (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        if (errno != EAGAIN) {
            const bool absent = errno == ENOENT || errno == ECONNREFUSED;
            return finish(absent ? HandOver::Result::absent : HandOver::Result::failed,
                          errnoText("connect " + path.string()));
        }
        // A full backlog: a Unix socket gives no readiness to wait for, so look again shortly.
        if (left(connectDeadline) <= std::chrono::milliseconds::zero())
            return finish(HandOver::Result::silent, "it takes no connection within the time allowed");
        std::this_thread::sleep_for(std::min(left(connectDeadline), connectRetryPause));
    }
    const auto peer = unixPeer(fd);
    if (!peer) return finish(HandOver::Result::failed, errnoText("peer of " + path.string()));
    handOver.pid = peer->pid;
    if (peer->uid != ::geteuid())
        return finish(HandOver::Result::foreignPeer, "it belongs to uid " + std::to_string(peer->uid));
    handOver.program = peerProgram(peer->pid);
    if (::send(fd, activateRequest.data(), activateRequest.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(activateRequest.size()))
        return finish(HandOver::Result::failed, errno == EPIPE || errno == ECONNRESET
                                                    ? "it closed the connection without an answer"
                                                    : errnoText("send"));

    // The copy that listens answers once its window is up: a starting one
    // is waited for while it moves, and the answer ends the wait at once.
    HandOverWait wait(bounds, askedAt);
    std::string answer;
    while (answer.find('\n') == std::string::npos) {
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(lookEvery.count()));
        if (ready < 0 && errno != EINTR) return finish(HandOver::Result::failed, errnoText("poll"));
        if (ready <= 0) {
            const auto verdict = wait.look(std::chrono::steady_clock::now(), mainThreadActivityOf(peer->pid));
            if (verdict != HandOverWait::Verdict::waiting)
                return finish(HandOver::Result::silent, whyNoAnswer(verdict, bounds));
            continue;
        }
        char buffer[64];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return finish(HandOver::Result::silent, "it closed the connection without an answer");
        answer.append(buffer, static_cast<std::size_t>(got));
        if (answer.size() > 64) break;
    }
    if (answer != activatedAnswer) return finish(HandOver::Result::failed, "it answered, but not as tabloom answers");
    return finish(HandOver::Result::answered, "");
}

}  // namespace tabloom::plat
