#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tabloom::test {

// A file's text, or nothing when it cannot be read.
using ReadText = std::function<std::optional<std::string>(const std::string& path)>;

// The CPUs a cgroup CPU quota leaves this process, rounded up; nothing when
// no quota is set. `cgroups` is /proc/self/cgroup's text; the quota is the
// least of the process's cgroup and its ancestors (a quota on any of them
// holds), read as cgroup v2's cpu.max or v1's cpu.cfs_quota_us and
// cpu.cfs_period_us under /sys/fs/cgroup.
std::optional<int> quotaCpus(std::string_view cgroups, const ReadText& read);

// The CPUs this process may run on: its affinity mask (taskset, a
// container's CPU set), no more than a CPU quota gives. At least 1.
int usableCpus();

}  // namespace tabloom::test
