/*
 * Shares the screen chosen through the desktop portal. open starts a portal session, passing any
 * kept screen-share token, then saves the token the session hands back or forgets the kept one,
 * and opens a PipeWire stream on the session's fd and node. format() asks the stream what frame
 * waits and records its pixel format in waitingFormat_, which captureFrame then uses to shape its
 * pool, so format() must come first. The newest frame stays in last_, so a call with nothing new
 * returns it again; capture() copies that frame into caller memory when it is BGRA.
 */
#include "platform/capture/PortalScreenSource.h"

#include <cstring>

#include "platform/capture/PipeWireStream.h"
#include "platform/capture/PortalSession.h"
#include "platform/capture/ScreenShareToken.h"
#include "platform/log/SystemLog.h"

namespace tabloom::plat {

std::unique_ptr<PortalScreenSource> PortalScreenSource::open(std::string& error) {
    std::unique_ptr<PortalScreenSource> source(new PortalScreenSource());
    const auto kept = ScreenShareToken::load();
    source->session_ = PortalSession::open(kept, error);
    if (!source->session_) return nullptr;
    // Each start hands out a new token; the old one is spent.
    if (const auto& token = source->session_->restoreToken(); token && ScreenShareToken::wellFormed(*token)) {
        std::string problem;
        if (!ScreenShareToken::save(*token, problem))
            platformLog(LogLevel::warning, "portal", "the screen choice is not kept: " + problem);
    } else if (kept) {
        ScreenShareToken::forget();
    }
    source->stream_ = PipeWireStream::open(source->session_->takePipeWireFd(), source->session_->nodeId(), error);
    if (!source->stream_) return nullptr;
    platformLog(LogLevel::info, "portal", "sharing " + source->session_->describe());
    return source;
}

PortalScreenSource::~PortalScreenSource() {
    // The stream goes before the session that granted it.
    stream_.reset();
}

std::optional<ScreenFormat> PortalScreenSource::format() {
    if (const auto waiting = stream_->waiting()) {
        waitingFormat_ = waiting->format;
        return ScreenFormat{waiting->width, waiting->height, 1};
    }
    // Nothing waits because PipeWire sent no new picture, so the last frame's size stands and the
    // caller keeps getting that frame.
    if (last_) return ScreenFormat{last_->width(), last_->height(), 1};
    return std::nullopt;
}

PixelBufferPtr PortalScreenSource::captureFrame(const ScreenFormat& format) {
    // RGB frames come as BGRA, Y'CbCr and grey ones straight in the encoder's 4:2:0.
    if (!pool_ || pool_->width() != format.width || pool_->height() != format.height ||
        pool_->format() != waitingFormat_) {
        // The pool is rebuilt whenever size or format differs; nullptr here means the size cannot
        // be held.
        pool_ = PixelBufferPool::create(format.width, format.height, waitingFormat_, 1).second;
        if (!pool_) {
            const std::string line = "the screen share sends pictures of " + std::to_string(format.width) + "x" +
                                     std::to_string(format.height) + ", too large to hold";
            // tooLarge_ keeps the end handler to one call; it is not reset here, even if a later
            // size fits.
            if (!tooLarge_ && endHandler_) endHandler_(line);
            tooLarge_ = true;
        }
    }
    // One more than the frames handed out: the last frame stays here too.
    if (pool_) {
        // take returns nullptr when nothing new waits, and last_ then keeps the previous frame.
        if (auto fresh = stream_->take(*pool_, maxFramesHeld + 1)) last_ = std::move(fresh);
    }
    // After a size change, this gives nullptr until a frame of the new size has been taken.
    if (!last_ || last_->width() != format.width || last_->height() != format.height) return nullptr;
    return last_;
}

bool PortalScreenSource::capture(std::uint8_t* pixels, std::size_t stride) {
    const auto shape = format();
    const auto frame = shape ? captureFrame(*shape) : nullptr;
    // Only BGRA frames can be copied here; each row needs width × 4 bytes, so 1920 wide needs a
    // stride of at least 7680.
    if (!frame || frame->format() != PixelFormat::bgra || stride < static_cast<std::size_t>(frame->width()) * 4)
        return false;
    for (int y = 0; y < frame->height(); ++y)
        std::memcpy(pixels + static_cast<std::size_t>(y) * stride,
                    frame->plane(0) + static_cast<std::size_t>(y) * static_cast<std::size_t>(frame->stride(0)),
                    static_cast<std::size_t>(frame->width()) * 4);
    return true;
}

void PortalScreenSource::setEndHandler(EndHandler handler) {
    endHandler_ = handler;
    if (!handler) {
        stream_->setEndHandler(nullptr);
        return;
    }
    // The desktop's session going takes its screen share along: that is the cause to name.
    stream_->setEndHandler([session = session_.get(), handler](const std::string& reason) {
        handler(session->busGone() ? "the desktop's session bus went away" : reason);
    });
}

std::string PortalScreenSource::describe() const { return "the screen shared through the desktop portal, " + session_->describe(); }

}  // namespace tabloom::plat
