/*
 * Maps each FrameRotation case to its log name and to the EXIF orientation value the rotator
 * renders with.
 */
#include "broadcast/FrameRotation.h"

namespace tabloom {

std::string_view frameRotationName(FrameRotation rotation) {
    switch (rotation) {
        case FrameRotation::none: return "none";
        case FrameRotation::cw90: return "cw90";
        case FrameRotation::ccw90: return "ccw90";
        case FrameRotation::r180: return "r180";
    }
    // Reached only by a value outside the four enumerators, which is then named as none.
    return "none";
}

std::uint32_t frameRotationOrientation(FrameRotation rotation) {
    switch (rotation) {
        case FrameRotation::none: return 1;
        case FrameRotation::cw90: return 6;
        case FrameRotation::ccw90: return 8;
        case FrameRotation::r180: return 3;
    }
    return 1;
}

}  // namespace tabloom
