#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "broadcast/FrameRotation.h"
#include "platform/video/LastConversion.h"
#include "platform/video/PixelBufferPool.h"
#include "platform/video/PixelTransfer.h"

namespace tabloom {

// Turns landscape frames upright into buffers of a pool kept for the current
// output size and pixel format; a buffer handed in again (a still screen)
// gets the upright picture made for it before.
class FrameRotator {
public:
    std::function<void(const std::string&)> onLog;

    // `none` hands back the very same buffer; otherwise a new upright buffer,
    // or nullptr on failure.
    plat::PixelBufferPtr rotate(const plat::PixelBufferPtr& pixelBuffer, FrameRotation rotation);
    // Drops the pool and the rendering context.
    void reset();

private:
    void log(const std::string& line) const;

    std::mutex lock_;
    std::optional<plat::PixelTransfer> context_;
    plat::PixelBufferPoolPtr pool_;
    int poolWidth_ = 0;
    int poolHeight_ = 0;
    std::uint32_t poolFormat_ = 0;
    plat::LastConversion last_;
    FrameRotation lastRotation_ = FrameRotation::none;
};

}  // namespace tabloom
