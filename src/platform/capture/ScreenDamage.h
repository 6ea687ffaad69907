#pragma once

namespace tabloom::plat {

// Whether the frame kept from the last grab still shows the screen, from
// what the X server reported since. A server that reports no damage leaves
// every frame to be grabbed anew.
class ScreenDamage {
public:
    // `tracked`: the server reports drawing on the screen (DAMAGE on the root).
    explicit ScreenDamage(bool tracked) : tracked_(tracked) {}

    // Something was drawn, or the screen changed its size.
    void changed() { changed_ = true; }
    // True when the kept frame, of `width` x `height`, shows the screen as it is.
    bool keptFrameHolds(int width, int height) const {
        return tracked_ && !changed_ && keptWidth_ > 0 && keptWidth_ == width && keptHeight_ == height;
    }
    // A grab of that size succeeded; it saw every change whose report was
    // read before it (the server was told to start counting anew first).
    void grabbed(int width, int height) {
        changed_ = false;
        keptWidth_ = width;
        keptHeight_ = height;
    }
    // No frame is kept: a grab failed, or the frame was let go.
    void dropped() { keptWidth_ = keptHeight_ = 0; }

    bool tracked() const { return tracked_; }

private:
    bool tracked_;
    bool changed_ = true;
    int keptWidth_ = 0;
    int keptHeight_ = 0;
};

}  // namespace tabloom::plat
