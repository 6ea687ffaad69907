#include "platform/X11ScreenSource.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/SystemLog.h"

namespace tabloom::plat {
namespace {

template <typename T>
struct FreeReply {
    void operator()(T* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply<T>>;

// A plain grab asks for the screen in bands of rows, each reply at most this
// large, so that no reply holds a whole large screen at once.
constexpr std::size_t plainBandBytes = 4 << 20;

// A depth-24 screen leaves the fourth byte undefined; frames are opaque.
// Pixels are little-endian words (checked at open), alpha the high byte.
void makeOpaque(std::uint8_t* pixels, std::size_t count) {
    auto* words = reinterpret_cast<std::uint32_t*>(pixels);
    for (std::size_t i = 0; i < count; ++i) words[i] |= 0xFF000000u;
}
void copyOpaque(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
    std::memcpy(to, from, count * 4);
    makeOpaque(to, count);
}

}  // namespace

std::unique_ptr<X11ScreenSource> X11ScreenSource::open(const std::string& display, std::string& error) {
    std::unique_ptr<X11ScreenSource> source(new X11ScreenSource());
    int screenNumber = 0;
    source->connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    const char* envDisplay = std::getenv("DISPLAY");
    source->display_ = !display.empty() ? display : (envDisplay != nullptr ? envDisplay : "");
    xcb_connection_t* c = source->connection_;
    if (xcb_connection_has_error(c) != 0) {
        error = "cannot connect to X display \"" + source->display_ + "\"";
        return nullptr;
    }
    const xcb_setup_t* setup = xcb_get_setup(c);
    auto roots = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && roots.rem > 0; ++i) {
        xcb_screen_next(&roots);
    }
    if (roots.rem == 0) {
        error = "X display \"" + source->display_ + "\" has no screen " + std::to_string(screenNumber);
        return nullptr;
    }
    const xcb_screen_t* screen = roots.data;
    source->root_ = screen->root;
    source->width_ = screen->width_in_pixels;
    source->height_ = screen->height_in_pixels;

    // Frames are handed on as BGRA: only 32 bits per pixel, least significant byte first, is taken as is.
    bool bgra = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    bool found = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats)) {
        if (formats.data->depth == screen->root_depth) {
            found = true;
            bgra = bgra && formats.data->bits_per_pixel == 32;
        }
    }
    if (!found || !bgra || (screen->root_depth != 24 && screen->root_depth != 32)) {
        error = "X screen depth " + std::to_string(screen->root_depth) + " is not 32-bit BGRA";
        return nullptr;
    }

    std::string noSharedMemory;
    source->sharedMemory_ = source->startSharedMemory(noSharedMemory);
    if (!source->sharedMemory_) {
        platformLog(LogLevel::warning, "x11",
                    "X display \"" + source->display_ + "\" " + noSharedMemory +
                        ": the screen is read through plain GetImage requests, which is slower");
    }

    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (randr != nullptr && randr->present != 0) {
        Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 2), nullptr));
        Reply<xcb_randr_get_screen_info_reply_t> info(
            xcb_randr_get_screen_info_reply(c, xcb_randr_get_screen_info(c, source->root_), nullptr));
        if (version && info) {
            source->refreshRate_ = info->rate;
            source->randrEventBase_ = randr->first_event;
            xcb_randr_select_input(c, source->root_, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
            xcb_flush(c);
        }
    }
    source->watchDamage();
    return source;
}

X11ScreenSource::~X11ScreenSource() {
    if (connection_ != nullptr) {
        lastFrame_.reset();
        std::vector<std::unique_ptr<Segment>> free;
        {
            std::lock_guard lock(shelf_->mutex);
            free.swap(shelf_->free);
        }
        for (auto& segment : free) dropSegment(std::move(segment));
        // Segments still held by frames are unmapped when those are released;
        // the server lets go of them when this connection closes.
        xcb_disconnect(connection_);
    }
}

// Shared memory works only where the server can attach this process's
// segments: the extension may be offered by a server on another machine (a
// display forwarded by ssh), where attaching fails. One frame's segment is
// attached now, and kept for the first grab.
bool X11ScreenSource::startSharedMemory(std::string& reason) {
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection_, &xcb_shm_id);
    if (shm == nullptr || shm->present == 0) {
        reason = "lacks the MIT-SHM extension";
        return false;
    }
    auto segment = attachSegment(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
    if (!segment) {
        reason = "does not attach this process's shared memory";
        return false;
    }
    shelf_->free.push_back(std::move(segment));
    return true;
}

// Subscribed before the first grab, so that nothing drawn after that grab
// goes unreported.
void X11ScreenSource::watchDamage() {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection_, &xcb_damage_id);
    if (extension == nullptr || extension->present == 0) return;
    Reply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
        connection_, xcb_damage_query_version(connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    if (!version) return;
    const std::uint32_t id = xcb_generate_id(connection_);
    // One event each time the damage goes from none to some; the grab's
    // subtract makes it none again.
    xcb_generic_error_t* error = xcb_request_check(
        connection_, xcb_damage_create_checked(connection_, id, root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY));
    if (error != nullptr) {
        std::free(error);
        return;
    }
    damageId_ = id;
    damageEventBase_ = extension->first_event;
    damage_ = ScreenDamage(true);
}

void X11ScreenSource::readEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        const int type = event->response_type & 0x7F;
        if (randrEventBase_ >= 0 && type == randrEventBase_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
            const auto* change = reinterpret_cast<const xcb_randr_screen_change_notify_event_t*>(event);
            width_ = change->width;
            height_ = change->height;
            damage_.changed();
        } else if (damageEventBase_ >= 0 && type == damageEventBase_ + XCB_DAMAGE_NOTIFY) {
            damage_.changed();
        }
        std::free(event);
    }
}

std::optional<ScreenFormat> X11ScreenSource::format() {
    if (xcb_connection_has_error(connection_) != 0) {
        return std::nullopt;
    }
    readEvents();
    if (width_ < 1 || height_ < 1) {
        return std::nullopt;
    }
    return ScreenFormat{width_, height_, 1};
}

X11ScreenSource::Segment::~Segment() {
    if (data != nullptr) shmdt(data);
}

std::unique_ptr<X11ScreenSource::Segment> X11ScreenSource::attachSegment(std::size_t bytes) {
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) {
        return nullptr;
    }
    void* data = shmat(id, nullptr, 0);
    if (data == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return nullptr;
    }
    auto segment = std::make_unique<Segment>();
    segment->data = static_cast<std::uint8_t*>(data);
    segment->bytes = bytes;
    segment->id = xcb_generate_id(connection_);
    xcb_generic_error_t* error =
        xcb_request_check(connection_, xcb_shm_attach_checked(connection_, segment->id, id, 0));
    // Marked for removal at once: the segment goes away with the last detach, even if we crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error != nullptr) {
        std::free(error);
        return nullptr;
    }
    return segment;
}

void X11ScreenSource::dropSegment(std::unique_ptr<Segment> segment) {
    xcb_shm_detach(connection_, segment->id);
    xcb_flush(connection_);
}

std::unique_ptr<X11ScreenSource::Segment> X11ScreenSource::takeSegment(std::size_t bytes) {
    std::unique_ptr<Segment> taken;
    std::vector<std::unique_ptr<Segment>> tooSmall;
    {
        std::lock_guard lock(shelf_->mutex);
        if (shelf_->handedOut >= maxFramesHeld) {
            return nullptr;
        }
        while (!taken && !shelf_->free.empty()) {
            auto segment = std::move(shelf_->free.back());
            shelf_->free.pop_back();
            if (segment->bytes >= bytes) {
                taken = std::move(segment);
            } else {
                tooSmall.push_back(std::move(segment));
            }
        }
        ++shelf_->handedOut;
    }
    for (auto& segment : tooSmall) dropSegment(std::move(segment));
    if (!taken) taken = attachSegment(bytes);
    if (!taken) {
        std::lock_guard lock(shelf_->mutex);
        --shelf_->handedOut;
    }
    return taken;
}

void X11ScreenSource::Shelf::put(std::unique_ptr<Segment> segment) {
    std::lock_guard lock(mutex);
    --handedOut;
    free.push_back(std::move(segment));
}

bool X11ScreenSource::grab(const Segment& segment, int width, int height) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
        connection_,
        xcb_shm_get_image(connection_, root_, 0, 0, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment.id, 0),
        &error));
    if (error != nullptr) {
        // Most often the screen shrank between the size event and this grab.
        std::free(error);
        return false;
    }
    if (!reply || reply->size < pixels * 4) {
        return false;
    }
    makeOpaque(segment.data, pixels);
    return true;
}

bool X11ScreenSource::capture(std::uint8_t* pixels, std::size_t stride) {
    const auto rowBytes = static_cast<std::size_t>(width_) * 4;
    if (pixels == nullptr || stride < rowBytes) {
        return false;
    }
    const auto frame = captureFrame({width_, height_, 1});
    if (!frame) {
        return false;
    }
    for (int y = 0; y < frame->height(); ++y) {
        std::memcpy(pixels + static_cast<std::size_t>(y) * stride,
                    frame->plane(0) + static_cast<std::ptrdiff_t>(y) * frame->stride(0), rowBytes);
    }
    return true;
}

PixelBufferPtr X11ScreenSource::captureFrame(const ScreenFormat& format) {
    if (format.width < 1 || format.height < 1) {
        return nullptr;
    }
    readEvents();
    if (lastFrame_ && damage_.keptFrameHolds(format.width, format.height)) {
        return lastFrame_;
    }
    // Its memory goes back before the next grab.
    lastFrame_.reset();
    damage_.dropped();
    if (damageId_ != 0) {
        // Requests run in order: whatever is drawn after this is reported
        // again, whatever was drawn before it is in the grab that follows.
        xcb_damage_subtract(connection_, damageId_, XCB_NONE, XCB_NONE);
    }
    auto frame = sharedMemory_ ? grabShared(format) : grabPlain(format);
    if (!frame) {
        return nullptr;
    }
    ++grabs_;
    if (damage_.tracked()) {
        damage_.grabbed(format.width, format.height);
        lastFrame_ = frame;
    }
    return frame;
}

PixelBufferPtr X11ScreenSource::grabShared(const ScreenFormat& format) {
    const int stride = format.width * 4;
    auto segment = takeSegment(static_cast<std::size_t>(stride) * static_cast<std::size_t>(format.height));
    if (!segment) {
        return nullptr;
    }
    if (!grab(*segment, format.width, format.height)) {
        shelf_->put(std::move(segment));
        return nullptr;
    }
    std::uint8_t* pixels = segment->data;
    // The frame's release puts the segment back; once the source is gone it
    // only unmaps it.
    std::weak_ptr<Shelf> weakShelf = shelf_;
    std::shared_ptr<Segment> owner(segment.release(), [weakShelf](Segment* released) {
        std::unique_ptr<Segment> held(released);
        if (auto shelf = weakShelf.lock()) shelf->put(std::move(held));
    });
    return PixelBuffer::wrapBgra(format.width, format.height, stride, pixels, std::move(owner));
}

PixelBufferPtr X11ScreenSource::grabPlain(const ScreenFormat& format) {
    if (!plainPool_ || plainPool_->width() != format.width || plainPool_->height() != format.height) {
        plainPool_ = PixelBufferPool::create(format.width, format.height, PixelFormat::bgra, 1).second;
        if (!plainPool_) return nullptr;
    }
    auto [status, buffer] = plainPool_->createPixelBuffer(maxFramesHeld);
    if (status != PixelStatus::ok || !buffer) {
        return nullptr;
    }
    const auto rowBytes = static_cast<std::size_t>(format.width) * 4;
    const int bandRows = static_cast<int>(std::max<std::size_t>(1, plainBandBytes / rowBytes));
    // All bands are asked for at once and their replies taken in order.
    std::vector<xcb_get_image_cookie_t> bands;
    for (int y = 0; y < format.height; y += bandRows) {
        const int rows = std::min(bandRows, format.height - y);
        bands.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, static_cast<std::int16_t>(y),
                                      static_cast<std::uint16_t>(format.width), static_cast<std::uint16_t>(rows), ~0u));
    }
    bool whole = true;
    int y = 0;
    for (const auto& cookie : bands) {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(connection_, cookie, &error));
        // Most often the screen shrank between the size event and this grab;
        // the replies still due are taken all the same.
        std::free(error);
        const int rows = std::min(bandRows, format.height - y);
        if (!reply || static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < rowBytes * rows) {
            whole = false;
        } else if (whole) {
            const std::uint8_t* data = xcb_get_image_data(reply.get());
            for (int row = 0; row < rows; ++row) {
                copyOpaque(data + row * rowBytes, buffer->plane(0) + static_cast<std::ptrdiff_t>(y + row) * buffer->stride(0),
                           static_cast<std::size_t>(format.width));
            }
        }
        y += rows;
    }
    return whole ? buffer : nullptr;
}

std::string X11ScreenSource::describe() const {
    return "X11 screen \"" + display_ + "\" " + std::to_string(width_) + "x" + std::to_string(height_) + " at " +
           std::to_string(static_cast<int>(refreshRate_)) + " Hz" + (sharedMemory_ ? "" : ", through GetImage");
}

}  // namespace tabloom::plat
