#pragma once

#include <functional>

#include "overlay/Geometry.h"
#include "overlay/HUDFrame.h"
#include "overlay/PipLayout.h"

namespace tabloom {

// What the session model drives of the floating advice window. Main thread
// only, apart from show, setLayout and refreshContent, which hop there.
class OverlayController {
public:
    virtual ~OverlayController() = default;
    // The window keeps only the frame last shown.
    virtual void show(const HUDFrame& frame) = 0;
    virtual void setLayout(PipLayout layout) = 0;
    // Draws the current frame again, e.g. after a first-use guide was finished.
    virtual void refreshContent() = 0;
    // The wish: window up or down. The window follows as the system allows.
    virtual void start() = 0;
    virtual void stop() = 0;
    // Whether the window is up.
    virtual bool isActive() const = 0;

    // Told whenever the window goes up or down; set once by the model.
    std::function<void(bool)> onActiveChange;
    // Told with each new content size of the window; set once by the model.
    std::function<void(Size)> onSizeChange;
};

}  // namespace tabloom
