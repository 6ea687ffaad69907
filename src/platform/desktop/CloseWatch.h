#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

struct xcb_connection_t;

namespace tabloom::plat {

// Hears the window manager ask a window to close (WM_DELETE_WINDOW) as the
// X server delivers it, on a connection and a thread of its own, through
// the server's RECORD extension: the thread that reads the window's own
// events may be busy for long on a loaded machine. `closed` runs on that
// thread and must not block. Where the server offers no RECORD (or refuses
// it, as to an untrusted client forwarded by ssh), it hears nothing, and
// the close is heard only where the window's own events are read.
class CloseWatch {
public:
    // Returns once the server records for it: a close from then on is heard.
    CloseWatch(const std::string& display, std::uint32_t window, std::function<void()> closed);
    ~CloseWatch();
    CloseWatch(const CloseWatch&) = delete;
    CloseWatch& operator=(const CloseWatch&) = delete;

    // Whether the server records for it.
    bool listening() const { return thread_.joinable(); }

private:
    void listen(unsigned int sequence, std::uint32_t protocols, std::uint32_t deleteWindow);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t window_;
    std::function<void()> closed_;
    std::thread thread_;
};

}  // namespace tabloom::plat
