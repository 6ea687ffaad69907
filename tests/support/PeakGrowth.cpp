/*
 * Measures resident-memory growth from /proc/<pid>/status: construction resets the process's peak
 * through clear_refs and records VmRSS as the baseline, then kib reports VmHWM and nowKib reports
 * VmRSS, each minus that baseline.
 */
#include "support/PeakGrowth.h"

#include <fstream>

namespace tabloom::test {
namespace {

// Finds a line such as "VmRSS:    1234 kB"; stol skips the spaces and stops at " kB". Returns -1
// when the file or the field is missing.
long statusKiB(const std::string& folder, const std::string& field) {
    std::ifstream status(folder + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

}  // namespace

// Pid 0 stands for this process, read through /proc/self.
PeakGrowth::PeakGrowth() : PeakGrowth(0) {}

PeakGrowth::PeakGrowth(pid_t pid) : folder_(pid == 0 ? "/proc/self" : "/proc/" + std::to_string(pid)) {
    // "5" resets the peak to the current resident size.
    std::ofstream(folder_ + "/clear_refs") << "5";
    baseline_ = statusKiB(folder_, "VmRSS");
}

// For example a baseline of 10000 and a peak of 12500 give 2500.
long PeakGrowth::kib() const { return statusKiB(folder_, "VmHWM") - baseline_; }

long PeakGrowth::nowKib() const { return statusKiB(folder_, "VmRSS") - baseline_; }

}  // namespace tabloom::test
