/*
 * Works out how many CPUs the process can really use: the size of its affinity mask, reduced by
 * the smallest CPU quota found on its cgroup or any ancestor. It parses /proc/self/cgroup to find
 * both the cgroup v2 path and the v1 cpu controller path. It then walks each path up to the root,
 * reading cpu.max or the cfs quota and period files, and converts each quota to whole CPUs,
 * rounding up. quotaCpus takes its file reader as an argument, so it works on any given text as
 * well as the real files.
 */
#include "support/UsableCpus.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace tabloom::test {
namespace {

std::optional<long long> number(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int> cpusOf(std::optional<long long> quota, std::optional<long long> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    // Rounds up: quota 150000 over period 100000 gives 2 CPUs. A non-positive value, such as v1's
    // -1 for no limit, gives nothing.
    return static_cast<int>((*quota + *period - 1) / *period);
}

// cgroup v2: "max 100000" (none) or "QUOTA PERIOD".
std::optional<int> cpusOfCpuMax(const std::string& text) {
    std::istringstream fields(text);
    std::string quota, period;
    // When no quota is set, cpu.max reads "max", so number fails and no quota is found.
    if (!(fields >> quota >> period)) return std::nullopt;
    return cpusOf(number(quota), number(period));
}

// The cgroup of each hierarchy that counts: v2's ("0::PATH") and v1's cpu
// controller's ("N:cpu,cpuacct:PATH").
struct Placement {
    std::optional<std::string> unified;
    std::optional<std::string> cpu;
};

// Each line is "id:controllers:path", split at its first two colons, so a path may itself contain
// colons. The v2 line has id 0 and no controllers. A v1 line counts when "cpu" is one of its
// comma-separated names, as in "4:cpu,cpuacct:/a". A later matching line replaces an earlier one.
Placement placementOf(std::string_view cgroups) {
    Placement placement;
    std::istringstream lines{std::string(cgroups)};
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find(':');
        const auto second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) placement.unified = path;
        std::istringstream names(controllers);
        for (std::string name; std::getline(names, name, ',');)
            if (name == "cpu") placement.cpu = path;
    }
    return placement;
}

// `path` and each folder above it up to the hierarchy's root ("").
std::vector<std::string> withAncestors(std::string path) {
    while (!path.empty() && path.back() == '/') path.pop_back();
    // For example, "/a/b/" gives "/a/b", "/a" and then "". The empty string stands for the
    // hierarchy's root.
    std::vector<std::string> paths{path};
    while (!path.empty()) {
        const auto slash = path.rfind('/');
        path.erase(slash == std::string::npos ? 0 : slash);
        paths.push_back(path);
    }
    return paths;
}

void keepLeast(std::optional<int>& least, std::optional<int> cpus) {
    // An empty reading never replaces a value, so the result is the minimum of the quotas actually
    // found.
    if (cpus && (!least || *cpus < *least)) least = cpus;
}

std::optional<std::string> readText(const std::string& path) {
    std::ifstream file(path);
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

int affinityCpus() {
    // A mask that grows until it holds every CPU the kernel may name.
    for (int size = 1024; size <= 1 << 20; size *= 2) {
        // Starts at 1024 CPU slots and doubles up to 2^20 while sched_getaffinity reports EINVAL,
        // which means the mask is too small for the kernel's CPU count. Any other failure, or
        // running out of sizes, falls back to the online processor count, at least 1.
        cpu_set_t* mask = CPU_ALLOC(size);
        const std::size_t bytes = CPU_ALLOC_SIZE(size);
        const int got = ::sched_getaffinity(0, bytes, mask);
        const int count = got == 0 ? CPU_COUNT_S(bytes, mask) : 0;
        CPU_FREE(mask);
        if (got == 0) return count;
        if (errno != EINVAL) break;
    }
    return static_cast<int>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
}

}  // namespace

std::optional<int> quotaCpus(std::string_view cgroups, const ReadText& read) {
    const Placement placement = placementOf(cgroups);
    std::optional<int> least;
    if (placement.unified)
        for (const auto& path : withAncestors(*placement.unified))
            if (const auto text = read("/sys/fs/cgroup" + path + "/cpu.max")) keepLeast(least, cpusOfCpuMax(*text));
    if (placement.cpu)
        for (const auto& path : withAncestors(*placement.cpu)) {
            const std::string folder = "/sys/fs/cgroup/cpu" + path;
            const auto quota = read(folder + "/cpu.cfs_quota_us");
            const auto period = read(folder + "/cpu.cfs_period_us");
            // A v1 level counts only when both files can be read. A quota of -1 gives nothing
            // there.
            if (quota && period) keepLeast(least, cpusOf(number(*quota), number(*period)));
        }
    return least;
}

int usableCpus() {
    const int affinity = std::max(1, affinityCpus());
    // An unreadable /proc/self/cgroup becomes empty text, so no quota is found and the affinity
    // count stands.
    const auto quota = quotaCpus(readText("/proc/self/cgroup").value_or(""), readText);
    // A quota can only lower the count, and never below 1.
    return quota ? std::clamp(*quota, 1, affinity) : affinity;
}

}  // namespace tabloom::test
