#include "support/PeakGrowth.h"

#include <fstream>
#include <string>

namespace tabloom::test {
namespace {

long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

}  // namespace

PeakGrowth::PeakGrowth() {
    // "5" resets the peak to the current resident size.
    std::ofstream("/proc/self/clear_refs") << "5";
    baseline_ = statusKiB("VmRSS");
}

long PeakGrowth::kib() const { return statusKiB("VmHWM") - baseline_; }

}  // namespace tabloom::test
