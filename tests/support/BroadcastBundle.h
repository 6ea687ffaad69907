#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tabloom::test {

// Writes the capture process's Info.plist into `dir` with its loopback port
// set to `port`, for TABLOOM_BUNDLE_DIR; returns `dir`.
std::filesystem::path writeBroadcastBundle(const std::filesystem::path& dir, std::uint16_t port);

// The capture program of this build.
std::string builtBroadcast();

// Starts tabloom_broadcast (`program`) with `arguments`, reading `bundle` and
// keeping its settings and logs under `dir`; returns the child's pid.
pid_t spawnBroadcast(const std::filesystem::path& dir, const std::filesystem::path& bundle,
                     const std::vector<std::string>& arguments, const std::string& program = builtBroadcast());

}  // namespace tabloom::test
