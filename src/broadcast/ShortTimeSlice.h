#pragma once

#include <cstdint>

namespace tabloom {

// The time slice the capture process asks the scheduler for: short enough
// that a frame's encoder threads and the capture thread get a CPU soon after
// they wake on a loaded machine.
inline constexpr std::uint64_t shortTimeSliceNs = 500'000;

// The kernel's struct sched_attr, first version, for the raw system calls;
// the kernel's own header clashes with glibc's.
struct SchedulingAttributes {
    std::uint32_t size = sizeof(SchedulingAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
};
static_assert(sizeof(SchedulingAttributes) == 48);

// Asks, for the calling thread and every thread it creates later, for a
// short time slice under the normal policy, keeping its nice value; a thread
// under another policy is left alone. Needs no privilege; a kernel without
// custom slices keeps its own and nothing else changes. Returns whether the
// kernel took the request.
bool requestShortTimeSlice();

}  // namespace tabloom
