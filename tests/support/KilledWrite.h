#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tabloom::test {

// The names of the temporaries that replacements of `file` leave beside it
// when their process ends mid-way: "." + name + "." + six letters or digits.
std::vector<std::string> temporariesOf(const std::filesystem::path& file);

// How a child process running a write is met once the write has made its
// temporary for `file`.
enum class MidWrite { kill, stop };

// Runs `write` in a child process and sends it SIGKILL (or SIGSTOP) as soon
// as a temporary for `file` appears beside it. The child's pid once it was
// met mid-write (a stopped child is left for the caller to continue and
// reap), else 0: the write ended before it could be met, or made no temporary.
pid_t meetMidWrite(const std::filesystem::path& file, const std::function<void()>& write, MidWrite how);

// Kills `write` mid-way, trying again (up to `tries` times) until a killed
// write leaves a temporary: true once one is left.
bool killMidWrite(const std::filesystem::path& file, const std::function<void()>& write, int tries = 40);

}  // namespace tabloom::test
