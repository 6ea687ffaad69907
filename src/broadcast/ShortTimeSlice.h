#pragma once

#include <cstdint>

namespace tabloom {

// The time slice the capture process asks the scheduler for: short enough
// that a frame's encoder threads and the capture thread get a CPU soon after
// they wake on a loaded machine.
inline constexpr std::uint64_t shortTimeSliceNs = 500'000;

// Asks, for the calling thread and every thread it creates later, for a
// short time slice under the normal policy, keeping its nice value; a thread
// under another policy is left alone. Needs no privilege; a kernel without
// custom slices keeps its own and nothing else changes. Returns whether the
// kernel took the request.
bool requestShortTimeSlice();

}  // namespace tabloom
