#pragma once

#include <sys/types.h>

#include <vector>

namespace tabloom::test {

// A loaded machine while it lives: `perCpu` processes spinning on each CPU
// this test may use (usableCpus), one as a build beside the program would;
// more per CPU where TABLOOM_TEST_LOAD_PER_CPU asks. The
// spinners inherit the test's affinity and cgroup, so they load those CPUs
// and no others. Each is stopped by its process id. Only the tests named in
// tests/LoadedTests.cmake may load the machine: they run alone.
class BusyCores {
public:
    explicit BusyCores(int perCpu = 1);
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    std::size_t count() const { return spinners_.size(); }
    const std::vector<pid_t>& spinners() const { return spinners_; }

private:
    std::vector<pid_t> spinners_;
};

}  // namespace tabloom::test
