#pragma once

#include <memory>

#include "platform/capture/ScreenSource.h"

namespace tabloom::plat {

class PipeWireStream;
class PortalSession;

// The screen of a Wayland session: what the user shares through the
// desktop's ScreenCast portal, its frames from PipeWire. The choice is kept
// (ScreenShareToken) so the next recording starts without asking. PipeWire
// sends a frame when the picture changes; until the next one comes, the
// last frame is handed out again. Frames of RGB come as BGRA buffers, those
// of Y'CbCr and grey as 4:2:0 ones, which the encoder takes as they are.
class PortalScreenSource final : public ScreenSource {
public:
    // Asks the portal (its chooser, or the kept choice). nullptr with
    // `error` in plain words when nothing is shared.
    static std::unique_ptr<PortalScreenSource> open(std::string& error);
    ~PortalScreenSource() override;

    std::optional<ScreenFormat> format() override;
    bool capture(std::uint8_t* pixels, std::size_t stride) override;
    PixelBufferPtr captureFrame(const ScreenFormat& format) override;
    void setEndHandler(EndHandler handler) override;
    std::string describe() const override;

private:
    PortalScreenSource() = default;

    std::unique_ptr<PortalSession> session_;
    std::unique_ptr<PipeWireStream> stream_;
    PixelBufferPoolPtr pool_;
    PixelBufferPtr last_;
    PixelFormat waitingFormat_ = PixelFormat::bgra;
    EndHandler endHandler_;
    bool tooLarge_ = false;
};

}  // namespace tabloom::plat
