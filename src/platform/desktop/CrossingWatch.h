#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/desktop/PointerCrossings.h"

struct xcb_connection_t;

namespace tabloom::plat {

// Hears the pointers cross a window's edge and act in it as the X server
// sends it, on a connection and a thread of its own: the thread that handles
// the window's own events may be far behind on a loaded machine, and there
// a crossing that it has yet to reach makes the ones before it moot. Where
// the server offers no XInput 2, it hears nothing, and no crossing is moot.
class CrossingWatch {
public:
    // Returns once the server sends it the window's crossings.
    CrossingWatch(const std::string& display, std::uint32_t window);
    ~CrossingWatch();
    CrossingWatch(const CrossingWatch&) = delete;
    CrossingWatch& operator=(const CrossingWatch&) = delete;

    // Whether `event`, one of the display's events as XCB lays it out (on
    // any connection), is a crossing of the window that a newer one makes
    // moot (PointerCrossings): a plain one (no grab, no button held), as the
    // toolkit acts on, followed by another such of the same pointer.
    bool moot(const void* event) const;

private:
    void listen();

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_;
    std::uint8_t opcode_ = 0;
    mutable std::mutex mutex_;
    PointerCrossings crossings_;
    std::thread thread_;
};

}  // namespace tabloom::plat
