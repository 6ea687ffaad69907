#pragma once

#include <memory>

#include "platform/ScreenSource.h"

struct xcb_connection_t;

namespace tabloom::plat {

// The X11 screen, grabbed through the MIT-SHM extension; RandR's rotation of
// the screen gives the orientation (left 8, right 6, inverted 3, normal 1).
class X11ScreenSource final : public ScreenSource {
public:
    // `display` empty means $DISPLAY. nullptr with `error` set when the
    // server cannot be reached or offers no usable shared-memory grabs.
    static std::unique_ptr<X11ScreenSource> open(const std::string& display, std::string& error);
    ~X11ScreenSource() override;
    X11ScreenSource(const X11ScreenSource&) = delete;
    X11ScreenSource& operator=(const X11ScreenSource&) = delete;

    std::optional<ScreenFormat> format() override;
    bool capture(std::uint8_t* pixels, std::size_t stride) override;
    std::string describe() const override;

    // EXIF orientation of a RandR rotation value.
    static std::uint32_t orientationForRotation(std::uint16_t rotation);

private:
    X11ScreenSource() = default;
    void readEvents();
    bool ensureSegment(std::size_t bytes);
    void releaseSegment();

    xcb_connection_t* connection_ = nullptr;
    std::string display_;
    std::uint32_t root_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::uint32_t orientation_ = 1;
    int randrEventBase_ = -1;
    std::uint32_t segment_ = 0;
    std::uint8_t* shmData_ = nullptr;
    std::size_t shmBytes_ = 0;
};

}  // namespace tabloom::plat
