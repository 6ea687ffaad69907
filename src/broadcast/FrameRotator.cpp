/*
 * Renders rotated frames into buffers from a pool that is rebuilt whenever the output size or
 * pixel format changes, and reuses one rendering context across calls. rotate and reset take the
 * same mutex, so a reset never lands in the middle of a rotation. The last-conversion cache lets a
 * buffer handed in again with the same rotation get its earlier output back without rendering.
 */
#include "broadcast/FrameRotator.h"

namespace tabloom {

void FrameRotator::log(const std::string& line) const {
    if (onLog) onLog(line);
}

plat::PixelBufferPtr FrameRotator::rotate(const plat::PixelBufferPtr& pixelBuffer, FrameRotation rotation) {
    // Returns before taking the lock, so the input comes back as is, null included.
    if (rotation == FrameRotation::none) return pixelBuffer;
    if (!pixelBuffer) return nullptr;
    std::lock_guard guard(lock_);

    const bool quarter = rotation != FrameRotation::r180;
    // Quarter turns swap the sides, and each side is rounded down to even: a 2532x1171 frame
    // turned cw90 gives 1170x2532.
    const int width = (quarter ? pixelBuffer->height() : pixelBuffer->width()) / 2 * 2;
    const int height = (quarter ? pixelBuffer->width() : pixelBuffer->height()) / 2 * 2;
    if (width < 16 || height < 16) return nullptr;
    // The same buffer turned the other way is turned anew.
    if (rotation == lastRotation_) {
        // The cache is consulted only when the rotation matches the previous one, because a kept
        // output for the other direction would be the wrong picture.
        if (auto again = last_.find(pixelBuffer, width, height)) return again;
    }

    const plat::PixelFormat format = pixelBuffer->format();
    const auto formatCode = static_cast<std::uint32_t>(format);
    // On a failed create pool_ stays empty, so the next call tries again.
    if (!pool_ || poolWidth_ != width || poolHeight_ != height || poolFormat_ != formatCode) {
        pool_.reset();
        auto [status, pool] = plat::PixelBufferPool::create(width, height, format, 1);
        if (status != plat::PixelStatus::ok || !pool) {
            log("转正缓冲池创建失败 status=" + std::to_string(status) + " " + std::to_string(width) + "x" +
                std::to_string(height));
            return nullptr;
        }
        pool_ = std::move(pool);
        poolWidth_ = width;
        poolHeight_ = height;
        poolFormat_ = formatCode;
        log("转正缓冲池 " + std::to_string(width) + "x" + std::to_string(height) + " 旋转=" +
            std::string(frameRotationName(rotation)));
    }

    auto [status, output] = pool_->createPixelBuffer(3);
    if (status != plat::PixelStatus::ok || !output) {
        log("转正缓冲池忙 status=" + std::to_string(status));
        return nullptr;
    }
    if (!context_) context_.emplace();

    const auto& source = pixelBuffer->attachments;
    // Missing color tags on the source are written as BT.709, so the output always carries all
    // three.
    output->attachments.colorPrimaries = source.colorPrimaries.value_or(plat::ColorCode::bt709);
    output->attachments.transferFunction = source.transferFunction.value_or(plat::ColorCode::bt709);
    output->attachments.yCbCrMatrix = source.yCbCrMatrix.value_or(plat::ColorCode::bt709);

    if (context_->rotate(*pixelBuffer, *output, frameRotationOrientation(rotation)) != plat::PixelStatus::ok)
        return nullptr;
    // Remembered only after a successful render, so a failed render never feeds the cache.
    last_.keep(pixelBuffer, output);
    lastRotation_ = rotation;
    return output;
}

// After this, the next rotate rebuilds the pool, the context and the cache from scratch.
void FrameRotator::reset() {
    std::lock_guard guard(lock_);
    pool_.reset();
    poolWidth_ = 0;
    poolHeight_ = 0;
    poolFormat_ = 0;
    last_.clear();
    if (context_) {
        context_->clearCaches();
        context_.reset();
    }
}

}  // namespace tabloom
