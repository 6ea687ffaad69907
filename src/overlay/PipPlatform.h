#pragma once

#include <functional>
#include <memory>
#include <string>

#include "overlay/Geometry.h"
#include "platform/base/ObserverToken.h"

namespace tabloom {

class OverlayViewState;

// Why the window system refused to bring the floating window up.
struct PipError {
    std::string description;
    std::string domain;
    long code = 0;
};

// What the floating window reports; delivered on the main thread.
class PipDelegate {
public:
    virtual ~PipDelegate() = default;
    virtual void didStart() = 0;
    // Also when the user closed the window.
    virtual void didStop() = 0;
    virtual void failedToStart(const PipError& error) = 0;
    // The content was laid out at this size.
    virtual void didLayout(Size contentSize) = 0;
};

// The small view in the application's window that the floating window is
// made for.
class PipSourceView {
public:
    virtual ~PipSourceView() = default;
    // Whether the view still sits in a window.
    virtual bool isInWindow() const = 0;
};

// The window system's floating window. While bound to a source view it
// shows `content`; requests are answered later through the delegate, or not
// at all. Main thread only, unless noted.
class PipPlatform {
public:
    virtual ~PipPlatform() = default;

    // False where the window system cannot float a window at all; then
    // nothing is ever bound.
    virtual bool isSupported() const = 0;
    // Makes the window's controller for `source`, replacing none: unbind first.
    // `content` outlives the binding.
    virtual void bind(std::shared_ptr<PipSourceView> source, OverlayViewState& content) = 0;
    virtual void unbind() = 0;
    virtual bool isBound() const = 0;

    virtual void setDelegate(std::weak_ptr<PipDelegate> delegate) = 0;
    virtual void setAutoStart(bool autoStart) = 0;
    // The window is up.
    virtual bool isActive() const = 0;
    // A start request can succeed now.
    virtual bool isPossible() const = 0;
    // Calls `observer` with each new value of isPossible, from any thread,
    // while the token lives.
    virtual plat::ObserverToken observePossible(std::function<void(bool)> observer) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // The content changed: paint it again.
    virtual void contentChanged() = 0;
};

}  // namespace tabloom
