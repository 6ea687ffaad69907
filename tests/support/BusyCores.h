#pragma once

#include <sys/types.h>

#include <vector>

namespace tabloom::test {

// A loaded machine while it lives: one process spinning on each core, as a
// build beside the program would. Each is stopped by its process id.
class BusyCores {
public:
    BusyCores();
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    std::size_t count() const { return spinners_.size(); }

private:
    std::vector<pid_t> spinners_;
};

}  // namespace tabloom::test
