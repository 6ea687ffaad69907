#pragma once

#include <cstdint>
#include <string_view>

namespace tabloom {

// How a frame is turned upright before encoding.
enum class FrameRotation { none, cw90, ccw90, r180 };

// The case name, for log lines.
std::string_view frameRotationName(FrameRotation rotation);

// The EXIF orientation the frame is rendered with (6, 8, 3), 1 for none.
std::uint32_t frameRotationOrientation(FrameRotation rotation);

}  // namespace tabloom
