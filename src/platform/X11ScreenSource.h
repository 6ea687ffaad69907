#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/ScreenDamage.h"
#include "platform/ScreenSource.h"

struct xcb_connection_t;

namespace tabloom::plat {

// The X11 screen, grabbed through the MIT-SHM extension, or through plain
// GetImage requests where the server offers no shared memory to this client
// (slower: the picture travels through the connection). The root window is
// upright whatever the rotation of a monitor, so the orientation is always 1;
// RandR tells the size when it changes and the refresh rate. Where the server
// reports damage, a screen nothing was drawn on since the last grab is not
// grabbed again: the last frame is handed out again, the very same buffer.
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
    // Frames read from the server so far.
    long grabs() const { return grabs_; }

private:
    // A shared-memory segment attached to the server.
    struct Segment {
        std::uint32_t id = 0;
        std::uint8_t* data = nullptr;
        std::size_t bytes = 0;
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
    std::unique_ptr<Segment> takeSegment(std::size_t bytes);
    std::unique_ptr<Segment> attachSegment(std::size_t bytes);
    // Detaches the segment from the server and unmaps it.
    void dropSegment(std::unique_ptr<Segment> segment);
    bool grab(const Segment& segment, int width, int height);
    PixelBufferPtr grabShared(const ScreenFormat& format);
    PixelBufferPtr grabPlain(const ScreenFormat& format);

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
    // The last frame grabbed, kept while damage can tell that it still holds.
    PixelBufferPtr lastFrame_;
    // Buffers of the plain grabs.
    PixelBufferPoolPtr plainPool_;
    long grabs_ = 0;
    std::shared_ptr<Shelf> shelf_ = std::make_shared<Shelf>();
};

}  // namespace tabloom::plat
