#pragma once

#include <cstdint>

class QImage;
class QWindow;
struct xcb_connection_t;

namespace tabloom {

// What the X server shows where a window has nothing drawn: plain black, or
// a picture of the window kept on the server. The server fills the window
// with it the moment the window is mapped, before the program hears of it,
// so a window shown with its first frame as its background is never seen
// empty, on a loaded machine neither.
class WindowBackground {
public:
    explicit WindowBackground(QWindow& window);
    ~WindowBackground();
    WindowBackground(const WindowBackground&) = delete;
    WindowBackground& operator=(const WindowBackground&) = delete;

    // `frame`'s pixels from the window's top left corner, black beyond.
    void show(const QImage& frame);
    void black();

private:
    void release();

    QWindow& window_;
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t pixmap_ = 0;
};

}  // namespace tabloom
