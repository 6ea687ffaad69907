#pragma once

#include <functional>

#include "overlay/HUDFrame.h"
#include "overlay/PipLayout.h"

namespace tabloom {

// What the session model drives of the floating advice window. Main thread only.
class OverlayController {
public:
    virtual ~OverlayController() = default;
    // The window keeps only the frame last shown.
    virtual void show(const HUDFrame& frame) = 0;
    virtual void setLayout(PipLayout layout) = 0;
    // Draws the current frame again, e.g. after a first-use guide was finished.
    virtual void refreshContent() = 0;

    // Set once by the session model; called on the main thread.
    std::function<void(bool active)> onActiveChange;
    // The content size in points.
    std::function<void(double width, double height)> onSizeChange;
};

}  // namespace tabloom
