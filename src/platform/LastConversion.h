#pragma once

#include <memory>

#include "platform/PixelBuffer.h"

namespace tabloom::plat {

// True when `held` still refers to the very buffer `buffer` is.
inline bool sameBuffer(const std::weak_ptr<PixelBuffer>& held, const PixelBufferPtr& buffer) {
    return buffer && !held.expired() && !held.owner_before(buffer) && !buffer.owner_before(held);
}

// The picture last made from a source buffer. A source that hands out the
// very same buffer again (a still screen) gets that picture back without a
// second conversion. The source is held weakly: the cache never keeps a
// grab's memory, and a pooled buffer handed out anew is another buffer.
class LastConversion {
public:
    // What was made from `source` last time, when it has `width` x `height`;
    // nullptr when `source` is another buffer.
    PixelBufferPtr find(const PixelBufferPtr& source, int width, int height) const {
        if (!sameBuffer(source_, source) || !made_ || made_->width() != width || made_->height() != height) return nullptr;
        return made_;
    }
    void keep(const PixelBufferPtr& source, PixelBufferPtr made) {
        source_ = source;
        made_ = std::move(made);
    }
    void clear() { keep(nullptr, nullptr); }

private:
    std::weak_ptr<PixelBuffer> source_;
    PixelBufferPtr made_;
};

}  // namespace tabloom::plat
