#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/video/PixelBuffer.h"

namespace tabloom::plat {

// Status numbers of the pixel-buffer layer; 0 is success.
namespace PixelStatus {
constexpr int ok = 0;
constexpr int invalidArgument = -1;
constexpr int allocationFailed = -2;
constexpr int wouldExceedAllocationThreshold = -3;
}  // namespace PixelStatus

// Buffers of one size and format, recycled: a buffer goes back to the pool
// when its last reference is released, even after the pool itself is gone.
class PixelBufferPool {
public:
    // minimumBufferCount buffers are allocated up front.
    static std::pair<int, std::shared_ptr<PixelBufferPool>> create(int width, int height, PixelFormat format,
                                                                   int minimumBufferCount);

    // A buffer from the pool, allocating one when none is free; refused with
    // wouldExceedAllocationThreshold when `allocationThreshold` buffers are
    // already handed out (0 means no limit). Tags and changes of an earlier use are cleared.
    std::pair<int, PixelBufferPtr> createPixelBuffer(int allocationThreshold);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelFormat format() const { return format_; }
    // Buffers handed out and not yet returned.
    int inUse() const;

private:
    struct Shelf {
        std::mutex mutex;
        std::vector<std::shared_ptr<PixelBuffer>> free;
        int inUse = 0;
    };
    PixelBufferPool(int width, int height, PixelFormat format);

    int width_;
    int height_;
    PixelFormat format_;
    std::shared_ptr<Shelf> shelf_;
};

using PixelBufferPoolPtr = std::shared_ptr<PixelBufferPool>;

}  // namespace tabloom::plat
