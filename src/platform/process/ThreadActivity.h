#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tabloom::plat {

// What the kernel says of one thread of this process: the time it has run,
// whether it is running or waiting for a processor now, and where it is:
// "running", or the call it waits in with its arguments ("7 0x7ffd... 0x1
// 0xffffffff ..."), or where it was stopped outside one ("-1 sp pc"). A
// thread seen twice in one place did not move between the looks, however
// often a signal woke it there.
struct ThreadActivity {
    std::uint64_t ranNs = 0;
    bool runnable = false;
    // Empty where the kernel does not tell.
    std::string place;
    // Stopped by a signal (Ctrl-Z, SIGSTOP) or a debugger.
    bool stopped = false;
    bool operator==(const ThreadActivity&) const = default;
};

// nullopt when the kernel does not tell (no /proc, or the thread has gone).
std::optional<ThreadActivity> activityOf(pid_t thread);
// The same of another process's main thread; where it is may be hidden.
std::optional<ThreadActivity> mainThreadActivityOf(pid_t process);

// Whether a thread moved between two looks: seen running or in another
// place, or, where the kernel does not say where, it ran or waited for a
// processor (the machine's slowness, not the thread's). A stopped thread
// never moves.
bool movedBetween(const ThreadActivity& before, const ThreadActivity& now);

// The parts of a thread's proc files, apart so that their forms are tested.
namespace ThreadActivityText {
// /proc/.../schedstat: "ran-ns waited-ns slices".
std::optional<std::uint64_t> ranNs(const char* schedstat);
// /proc/.../stat: the state after the name in parentheses, which may hold
// spaces and parentheses itself; and the user and system time in ticks.
struct Stat {
    char state = '?';
    std::uint64_t ticks = 0;
};
std::optional<Stat> stat(const char* text);
}  // namespace ThreadActivityText

}  // namespace tabloom::plat
