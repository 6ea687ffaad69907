#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tabloom::plat {

// The call a thread of this process sits in, as /proc/self/task/<tid>/syscall
// gives it: the call's number and its first arguments.
struct BlockedCall {
    long number = -1;
    std::array<std::uint64_t, 6> args{};
};

// Whether `thread` waits on `fd`: in a read, a write or a poll of it, or on
// a condition while another thread of this process polls it (libxcb lets
// one thread read its connection and the others wait for their replies).
// `others` are the process's other threads; `polled` the descriptors a poll
// call watches. Apart from the kernel's files, so that the rule is tested.
bool blockedOn(const BlockedCall& thread, const std::vector<BlockedCall>& others, int fd,
               const std::function<std::vector<int>(const BlockedCall&)>& polled);

// The same for a thread of this process, from what the kernel says now:
// nullopt while it runs or waits for a processor, or where the kernel does
// not tell; false when it waits on something else.
std::optional<bool> threadBlockedOn(pid_t thread, int fd);

namespace BlockedCallText {
// "7 0x55d1 0x5 0x3e8 0x0 0x0 0x0 sp pc"; nullopt for "running" or "-1 sp pc".
std::optional<BlockedCall> parse(const char* syscall);
}  // namespace BlockedCallText

}  // namespace tabloom::plat
