#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/capture/ScreenDamage.h"
#include "platform/capture/ScreenSource.h"
#include "platform/video/ScreenRegions.h"

struct xcb_connection_t;

namespace tabloom::plat {

// The X11 screen, grabbed through the MIT-SHM extension, or through plain
// GetImage requests where the server offers no shared memory to this client
// (slower: the picture travels through the connection). The root window is
// upright whatever the rotation of a monitor, so the orientation is always 1;
// RandR tells the size when it changes and the refresh rate. Where the server
// reports damage, a screen nothing was drawn on since the last grab is not
// grabbed again: the last frame is handed out again, the very same buffer.
// Where it also tells where (XFIXES regions), a frame's memory that held an
// earlier picture is brought up to date by reading only the regions drawn
// on since, and the frame tells its consumers where it changed
// (PixelBuffer::changes).
class X11ScreenSource final : public ScreenSource {
public:
    // `display` empty means $DISPLAY. nullptr with `error` set when the
    // server cannot be reached or its pixels are not 32-bit BGRA.
    static std::unique_ptr<X11ScreenSource> open(const std::string& display, std::string& error);
    ~X11ScreenSource() override;
    X11ScreenSource(const X11ScreenSource&) = delete;
    X11ScreenSource& operator=(const X11ScreenSource&) = delete;

    std::optional<ScreenFormat> format() override;
    bool capture(std::uint8_t* pixels, std::size_t stride) override;
    // Hands out the shared memory the server grabbed into, without a copy.
    PixelBufferPtr captureFrame(const ScreenFormat& format) override;
    std::string describe() const override;

    // Frames per second the screen shows, from RandR; 0 when unknown.
    double refreshRate() const { return refreshRate_; }
    // Whether frames come through shared memory.
    bool sharedMemory() const { return sharedMemory_; }
    // Whether the server reports damage, so a still screen is not grabbed again.
    bool tracksDamage() const { return damage_.tracked(); }
    // Whether it also reports where, so that only those regions are read.
    bool tracksRegions() const { return changedRegion_ != 0; }
    // Frames read from the server so far, whole or in regions.
    long grabs() const { return grabs_; }
    // Pixels read from the server so far.
    long long pixelsRead() const { return pixelsRead_; }

private:
    // A frame's memory: a shared-memory segment attached to the server, or
    // memory of our own that plain requests are read into.
    struct Segment {
        std::uint32_t id = 0;  // 0: our own memory
        std::uint8_t* data = nullptr;
        std::size_t bytes = 0;
        // The picture it holds and its size; 0 when it holds none known.
        std::uint64_t picture = 0;
        int width = 0;
        int height = 0;
        ~Segment();
    };
    // Segments not handed out; frames put theirs back when released, also
    // from other threads.
    struct Shelf {
        std::mutex mutex;
        std::vector<std::unique_ptr<Segment>> free;
        int handedOut = 0;
        void put(std::unique_ptr<Segment> segment);
    };

    X11ScreenSource() = default;
    bool startSharedMemory(std::string& reason);
    void watchDamage();
    void readEvents();
    // The regions drawn on since the last grab, as the server reports them
    // (its count starts anew); nullopt when it cannot tell.
    std::optional<std::vector<PixelRegion>> takeDrawn(const ScreenFormat& format);
    std::unique_ptr<Segment> takeSegment(std::size_t bytes);
    // Shared memory attached to the server, or memory of our own for plain reads.
    std::unique_ptr<Segment> attachSegment(std::size_t bytes, bool shared);
    // Detaches the segment from the server and unmaps it.
    void dropSegment(std::unique_ptr<Segment> segment);
    // Reads `boxes` of the screen, or the whole screen, into the segment.
    bool read(Segment& segment, const ScreenFormat& format, const std::optional<std::vector<PixelRegion>>& boxes);
    bool readShared(Segment& segment, const ScreenFormat& format, const std::optional<std::vector<PixelRegion>>& boxes);
    bool readPlain(Segment& segment, const ScreenFormat& format, const std::vector<PixelRegion>& boxes);
    PixelBufferPtr handOut(std::unique_ptr<Segment> segment, const ScreenFormat& format);
    // Forgets the pictures before: the next grab reads the whole screen.
    void forgetPictures();

    xcb_connection_t* connection_ = nullptr;
    std::string display_;
    std::uint32_t root_ = 0;
    int width_ = 0;
    int height_ = 0;
    double refreshRate_ = 0;
    int randrEventBase_ = -1;
    bool sharedMemory_ = false;
    std::uint32_t damageId_ = 0;
    int damageEventBase_ = -1;
    ScreenDamage damage_{false};
    // The region the damage is moved into at each grab, to fetch it; 0 when
    // the server cannot tell where it was drawn.
    std::uint32_t changedRegion_ = 0;
    // The last frame grabbed, kept while damage can tell that it still holds.
    PixelBufferPtr lastFrame_;
    // The last pictures' steps, oldest first, all of the size of the last.
    std::deque<PictureChanges::Step> history_;
    int historyWidth_ = 0;
    int historyHeight_ = 0;
    // Where regions read through shared memory land before they are copied
    // into place (a segment's image has the rows of what is read).
    std::unique_ptr<Segment> scratch_;
    long grabs_ = 0;
    long long pixelsRead_ = 0;
    std::shared_ptr<Shelf> shelf_ = std::make_shared<Shelf>();
};

}  // namespace tabloom::plat
