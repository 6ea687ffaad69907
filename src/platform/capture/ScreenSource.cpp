/*
 * Default frame capture: keeps one BGRA buffer pool of the requested size, rebuilt whenever the
 * size changes, and fills a pooled buffer through capture().
 */
#include "platform/capture/ScreenSource.h"

namespace tabloom::plat {

PixelBufferPtr ScreenSource::captureFrame(const ScreenFormat& format) {
    if (!pool_ || pool_->width() != format.width || pool_->height() != format.height) {
        pool_ = PixelBufferPool::create(format.width, format.height, PixelFormat::bgra, 1).second;
        if (!pool_) return nullptr;
    }
    // Any status other than ok, a null buffer or a failed capture gives nullptr.
    auto [status, buffer] = pool_->createPixelBuffer(maxFramesHeld);
    if (status != PixelStatus::ok || !buffer || !capture(buffer->plane(0), static_cast<std::size_t>(buffer->stride(0))))
        return nullptr;
    return buffer;
}

}  // namespace tabloom::plat
