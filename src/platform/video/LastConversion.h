#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/video/PixelBuffer.h"

namespace tabloom::plat {

// True when `held` still refers to the very buffer `buffer` is.
inline bool sameBuffer(const std::weak_ptr<PixelBuffer>& held, const PixelBufferPtr& buffer) {
    return buffer && !held.expired() && !held.owner_before(buffer) && !buffer.owner_before(held);
}

// The picture last made from a source buffer. A source that hands out the
// very same buffer again (a still screen) gets that picture back without a
// second conversion; one that tells where it changed since the picture
// before gets that picture to redo only there. The source is held weakly:
// the cache never keeps a grab's memory, and a pooled buffer handed out anew
// is another buffer.
class LastConversion {
public:
    // What was made from `source` last time, when it has `width` x `height`;
    // nullptr when `source` is another buffer.
    PixelBufferPtr find(const PixelBufferPtr& source, int width, int height) const {
        if (!sameBuffer(source_, source) || !made_ || made_->width() != width || made_->height() != height) return nullptr;
        return made_;
    }
    // What was made last, with where `source` may differ from the picture
    // it was made from, when `source` tells that and the made picture has
    // `width` x `height`.
    struct Base {
        PixelBufferPtr made;
        std::vector<PixelRegion> changed;
    };
    std::optional<Base> base(const PixelBufferPtr& source, int width, int height) const {
        if (!source || !source->changes || picture_ == 0 || !made_ || made_->width() != width ||
            made_->height() != height)
            return std::nullopt;
        auto changed = source->changes->since(picture_);
        if (!changed) return std::nullopt;
        return Base{made_, std::move(*changed)};
    }
    void keep(const PixelBufferPtr& source, PixelBufferPtr made) {
        source_ = source;
        picture_ = source && source->changes ? source->changes->picture() : 0;
        made_ = std::move(made);
    }
    void clear() { keep(nullptr, nullptr); }

private:
    std::weak_ptr<PixelBuffer> source_;
    // The source's picture number, when it has one.
    std::uint64_t picture_ = 0;
    PixelBufferPtr made_;
};

}  // namespace tabloom::plat
