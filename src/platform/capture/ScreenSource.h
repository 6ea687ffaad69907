#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/video/PixelBufferPool.h"

namespace tabloom::plat {

// Size and orientation of the frames a source delivers now. The orientation
// is an EXIF value (1 up, 3 down, 6 right, 8 left), as the broadcast service
// attaches it to each video sample.
struct ScreenFormat {
    int width = 0;
    int height = 0;
    std::uint32_t orientation = 1;
    bool operator==(const ScreenFormat&) const = default;
};

// Where the broadcast service takes its screen frames from.
class ScreenSource {
public:
    virtual ~ScreenSource() = default;
    // The format of the next frame; nullopt when the source cannot deliver.
    virtual std::optional<ScreenFormat> format() = 0;
    // Writes the next frame as BGRA into `pixels` (rows of `stride` bytes) of
    // the size format() returned. False when no frame could be taken.
    virtual bool capture(std::uint8_t* pixels, std::size_t stride) = 0;
    // The next frame as a BGRA buffer of the size `format` (what format()
    // returned; the fourth byte may be undefined, and is never shown), at
    // most `maxFramesHeld` of them handed out at once; nullptr
    // when no frame could be taken. By default captured into buffers of a
    // pool; a source that grabs into memory of its own may hand that out.
    virtual PixelBufferPtr captureFrame(const ScreenFormat& format);

    // A source that can end by itself (the desktop stopped sharing the
    // screen) calls `handler` once, from any thread, with why in plain words.
    using EndHandler = std::function<void(const std::string& reason)>;
    virtual void setEndHandler(EndHandler handler) { (void)handler; }

    static constexpr int maxFramesHeld = 3;
    // One line for logs and --help.
    virtual std::string describe() const = 0;

private:
    PixelBufferPoolPtr pool_;
};

}  // namespace tabloom::plat
