#pragma once

namespace tabloom::test {

// How far this process's resident size rose above what it was when the
// object was made, in KiB: the peak is reset at construction.
class PeakGrowth {
public:
    PeakGrowth();
    long kib() const;

private:
    long baseline_ = 0;
};

}  // namespace tabloom::test
