/*
 * Hands out recycled buffers of one size and format. Free buffers and the in-use count live in a
 * Shelf, which the pool shares with the deleter of each handed-out pointer and which its mutex
 * guards. Deleters hold the Shelf weakly, so a buffer released after the Shelf is gone is simply
 * freed.
 */
#include "platform/video/PixelBufferPool.h"

namespace tabloom::plat {

PixelBufferPool::PixelBufferPool(int width, int height, PixelFormat format)
    : width_(width), height_(height), format_(format), shelf_(std::make_shared<Shelf>()) {}

std::pair<int, std::shared_ptr<PixelBufferPool>> PixelBufferPool::create(int width, int height, PixelFormat format,
                                                                         int minimumBufferCount) {
    // A minimum of 0 starts an empty pool that allocates on demand; sizes PixelBuffer::create
    // refuses surface as allocationFailed.
    if (width < 1 || height < 1 || minimumBufferCount < 0) return {PixelStatus::invalidArgument, nullptr};
    std::shared_ptr<PixelBufferPool> pool(new PixelBufferPool(width, height, format));
    for (int i = 0; i < minimumBufferCount; ++i) {
        auto buffer = PixelBuffer::create(width, height, format);
        if (!buffer) return {PixelStatus::allocationFailed, nullptr};
        pool->shelf_->free.push_back(std::move(buffer));
    }
    return {PixelStatus::ok, pool};
}

std::pair<int, PixelBufferPtr> PixelBufferPool::createPixelBuffer(int allocationThreshold) {
    std::shared_ptr<PixelBuffer> buffer;
    {
        std::lock_guard lock(shelf_->mutex);
        // The threshold counts handed-out buffers, not free ones: with threshold 3 and 3 in use,
        // the call is refused even when buffers are free.
        if (allocationThreshold > 0 && shelf_->inUse >= allocationThreshold)
            return {PixelStatus::wouldExceedAllocationThreshold, nullptr};
        if (!shelf_->free.empty()) {
            buffer = std::move(shelf_->free.back());
            shelf_->free.pop_back();
        }
        // The buffer is counted before allocating so the lock is not held during allocation; a
        // failed allocation takes the count back.
        ++shelf_->inUse;
    }
    if (!buffer) buffer = PixelBuffer::create(width_, height_, format_);
    if (!buffer) {
        std::lock_guard lock(shelf_->mutex);
        --shelf_->inUse;
        return {PixelStatus::allocationFailed, nullptr};
    }
    // A reused buffer must not carry the colour tags or change regions of its previous frame.
    buffer->attachments = {};
    buffer->changes.reset();
    // The handed-out reference returns the buffer to the shelf when released.
    std::weak_ptr<Shelf> weakShelf = shelf_;
    PixelBuffer* raw = buffer.get();
    // Each call makes a new control block whose deleter moves the real owner back to the free
    // list, so LastConversion's sameBuffer sees a reused buffer as another one.
    auto keep = std::make_shared<std::shared_ptr<PixelBuffer>>(std::move(buffer));
    PixelBufferPtr handed(raw, [weakShelf, keep](PixelBuffer*) mutable {
        if (auto shelf = weakShelf.lock()) {
            std::lock_guard lock(shelf->mutex);
            --shelf->inUse;
            shelf->free.push_back(std::move(*keep));
        }
    });
    return {PixelStatus::ok, handed};
}

int PixelBufferPool::inUse() const {
    // Deleters on any thread change the count, so it is read under the lock.
    std::lock_guard lock(shelf_->mutex);
    return shelf_->inUse;
}

}  // namespace tabloom::plat
