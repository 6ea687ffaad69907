#pragma once

#include <cstdint>
#include <filesystem>

namespace tabloom::test {

// Writes the capture process's Info.plist into `dir` with its loopback port
// set to `port`, for TABLOOM_BUNDLE_DIR; returns `dir`.
std::filesystem::path writeBroadcastBundle(const std::filesystem::path& dir, std::uint16_t port);

}  // namespace tabloom::test
