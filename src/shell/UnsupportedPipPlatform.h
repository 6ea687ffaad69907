#pragma once

#include "overlay/PipPlatform.h"

namespace tabloom {

// The window system without a floating window: nothing is ever bound, so
// the overlay's controller logs that it cannot float and shows nothing. The
// program uses it until the desktop's floating window is in.
class UnsupportedPipPlatform final : public PipPlatform {
public:
    bool isSupported() const override { return false; }
    void bind(std::shared_ptr<PipSourceView>, OverlayViewState&) override {}
    void unbind() override {}
    bool isBound() const override { return false; }
    void setDelegate(std::weak_ptr<PipDelegate>) override {}
    void setAutoStart(bool) override {}
    bool isActive() const override { return false; }
    bool isPossible() const override { return false; }
    plat::ObserverToken observePossible(std::function<void(bool)>) override { return {}; }
    void start() override {}
    void stop() override {}
    void contentChanged() override {}
};

}  // namespace tabloom
