#pragma once

#include <sys/types.h>

#include <string>

namespace tabloom::test {

// How far a process's resident size rose above what it was when the object
// was made, in KiB: the peak is reset at construction. This process's own,
// or that of the process `pid` (a child the test started).
class PeakGrowth {
public:
    PeakGrowth();
    explicit PeakGrowth(pid_t pid);
    long kib() const;
    // The resident size now, above the one at construction.
    long nowKib() const;

private:
    std::string folder_;
    long baseline_ = 0;
};

}  // namespace tabloom::test
