#include "platform/process/ThreadActivity.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tabloom::plat {
namespace {

// A proc file's first bytes; no stdio, whose lock another thread may hold.
bool readSmall(const std::string& path, char (&text)[512]) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    return true;
}

std::optional<std::uint64_t> number(const char*& cursor) {
    while (*cursor == ' ') ++cursor;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(cursor, &end, 10);
    if (end == cursor) return std::nullopt;
    cursor = end;
    return value;
}

}  // namespace

namespace ThreadActivityText {

std::optional<std::uint64_t> ranNs(const char* schedstat) { return number(schedstat); }

std::optional<Stat> stat(const char* text) {
    // "pid (name) S ppid ...": the name ends at the last ')'.
    const char* close = std::strrchr(text, ')');
    if (!close || close[1] != ' ' || close[2] == '\0') return std::nullopt;
    Stat parsed;
    parsed.state = close[2];
    // utime and stime are the 14th and 15th fields; the state is the 3rd.
    const char* cursor = close + 3;
    for (int field = 4; field < 14; ++field) {
        while (*cursor == ' ') ++cursor;
        while (*cursor && *cursor != ' ') ++cursor;
        if (!*cursor) return std::nullopt;
    }
    const auto user = number(cursor);
    const auto system = number(cursor);
    if (!user || !system) return std::nullopt;
    parsed.ticks = *user + *system;
    return parsed;
}

}  // namespace ThreadActivityText

namespace {

std::optional<ThreadActivity> activityIn(const std::string& folder) {
    char text[512];
    if (!readSmall(folder + "stat", text)) return std::nullopt;
    const auto stat = ThreadActivityText::stat(text);
    if (!stat) return std::nullopt;
    ThreadActivity activity;
    activity.runnable = stat->state == 'R';
    activity.stopped = stat->state == 'T' || stat->state == 't';
    // Nanoseconds where the kernel keeps them, else its ticks.
    std::optional<std::uint64_t> ran;
    if (readSmall(folder + "schedstat", text)) ran = ThreadActivityText::ranNs(text);
    static const long tickNs = 1'000'000'000 / std::max(1L, ::sysconf(_SC_CLK_TCK));
    activity.ranNs = ran ? *ran : stat->ticks * static_cast<std::uint64_t>(tickNs);
    if (readSmall(folder + "syscall", text)) {
        activity.place = text;
        if (!activity.place.empty() && activity.place.back() == '\n') activity.place.pop_back();
    }
    return activity;
}

}  // namespace

std::optional<ThreadActivity> activityOf(pid_t thread) {
    return activityIn("/proc/self/task/" + std::to_string(thread) + "/");
}

std::optional<ThreadActivity> mainThreadActivityOf(pid_t process) {
    if (process <= 0) return std::nullopt;
    const std::string pid = std::to_string(process);
    return activityIn("/proc/" + pid + "/task/" + pid + "/");
}

bool movedBetween(const ThreadActivity& before, const ThreadActivity& now) {
    if (now.stopped) return false;
    // A thread that signals wake in its wait runs and waits for a processor
    // there, yet stays in the same place.
    if (!now.place.empty() && !before.place.empty()) return now.place == "running" || now.place != before.place;
    // Waiting for a processor is the machine's slowness, not the thread's.
    return now.runnable || now.ranNs > before.ranNs;
}

}  // namespace tabloom::plat
