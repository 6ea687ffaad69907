/*
 * Decides whether a thread of this process is blocked on a descriptor by reading
 * /proc/self/task/<tid>/syscall, parsing the call number and six hex arguments, and matching them.
 * Reads and writes match by their first argument, polls by the pollfd array copied out of this
 * process's memory. A thread in a futex wait also counts when another thread of the process waits
 * directly on the descriptor. The matching rule takes the poll reader as a function, so it works
 * on parsed calls alone.
 */
#include "platform/process/BlockedOn.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace tabloom::plat {
namespace {

bool oneOf(long number, std::initializer_list<long> numbers) {
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// The calls whose first argument is the descriptor they wait on.
bool onDescriptor(long number) {
    return oneOf(number, {SYS_read, SYS_readv, SYS_recvfrom, SYS_recvmsg, SYS_write, SYS_writev, SYS_sendto, SYS_sendmsg});
}

// A poll that a signal interrupted goes on as restart_syscall, its
// arguments kept: what it watches is read as a poll's.
bool polls(long number) {
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll || number == SYS_restart_syscall;
}

// A call counts only when it names the descriptor itself: the direct calls by their first
// argument, the poll family through `polled`; any other call, futex included, gives false here.
bool waitsDirectly(const BlockedCall& call, int fd, const std::function<std::vector<int>(const BlockedCall&)>& polled) {
    if (onDescriptor(call.number)) return static_cast<int>(call.args[0]) == fd;
    if (!polls(call.number)) return false;
    const std::vector<int> fds = polled(call);
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}

// Reads at most 255 bytes so the text can be terminated; an unopenable or empty file, as for a
// thread that has just ended, gives nullopt.
std::optional<BlockedCall> callOf(const std::string& task) {
    const int file = ::open(("/proc/self/task/" + task + "/syscall").c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    char text[256];
    const ssize_t got = ::read(file, text, sizeof text - 1);
    ::close(file);
    if (got <= 0) return std::nullopt;
    text[got] = '\0';
    return BlockedCallText::parse(text);
}

// The descriptors of a poll call sitting in this process, read from its
// memory without trusting the address: a bad one fails, it never faults.
std::vector<int> polledHere(const BlockedCall& call) {
    constexpr std::uint64_t most = 64;
    // args[1] is the poll's descriptor count, capped at 64: a poll of 100 descriptors is checked
    // on its first 64 only, and a count of 0 gives an empty list.
    const std::uint64_t count = std::min(call.args[1], most);
    std::vector<pollfd> fds(count);
    const iovec local{fds.data(), count * sizeof(pollfd)};
    const iovec remote{reinterpret_cast<void*>(call.args[0]), count * sizeof(pollfd)};
    // Any short or failed copy yields no descriptors, so the poll is then taken as watching
    // nothing.
    if (::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(local.iov_len)) return {};
    std::vector<int> polled;
    for (const pollfd& entry : fds) polled.push_back(entry.fd);
    return polled;
}

}  // namespace

namespace BlockedCallText {

std::optional<BlockedCall> parse(const char* syscall) {
    char* end = nullptr;
    BlockedCall call;
    // "running" fails here because no digits are consumed, and "-1 sp pc" is rejected by the sign
    // check; each of the six arguments must then parse as hex.
    call.number = std::strtol(syscall, &end, 10);
    if (end == syscall || call.number < 0) return std::nullopt;
    for (std::uint64_t& arg : call.args) {
        const char* from = end;
        arg = std::strtoull(from, &end, 16);
        if (end == from) return std::nullopt;
    }
    return call;
}

}  // namespace BlockedCallText

bool blockedOn(const BlockedCall& thread, const std::vector<BlockedCall>& others, int fd,
               const std::function<std::vector<int>(const BlockedCall&)>& polled) {
    // A negative descriptor never matches, even though a poll entry may hold one.
    if (fd < 0) return false;
    if (waitsDirectly(thread, fd, polled)) return true;
    // Only a futex waiter is checked against the other threads: a thread in nanosleep is false
    // even while another thread polls fd.
    if (thread.number != SYS_futex) return false;
    return std::any_of(others.begin(), others.end(), [&](const BlockedCall& other) { return waitsDirectly(other, fd, polled); });
}

std::optional<bool> threadBlockedOn(pid_t thread, int fd) {
    const auto call = callOf(std::to_string(thread));
    if (!call) return std::nullopt;
    std::vector<BlockedCall> others;
    // Other threads are listed only for a futex wait, the one case blockedOn looks at them; when
    // opendir fails the list stays empty, and threads whose file cannot be read are left out.
    if (call->number == SYS_futex) {
        const auto closeDir = [](DIR* dir) { ::closedir(dir); };
        const std::unique_ptr<DIR, decltype(closeDir)> tasks(::opendir("/proc/self/task"), closeDir);
        while (const dirent* entry = tasks ? ::readdir(tasks.get()) : nullptr) {
            const std::string name = entry->d_name;
            if (name == "." || name == ".." || name == std::to_string(thread)) continue;
            if (auto other = callOf(name)) others.push_back(*other);
        }
    }
    return blockedOn(*call, others, fd, polledHere);
}

}  // namespace tabloom::plat
