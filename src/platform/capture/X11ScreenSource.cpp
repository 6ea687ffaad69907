#include "platform/capture/X11ScreenSource.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/log/SystemLog.h"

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

// Steps a frame carries: enough to reach back past the frames that the
// pacing leaves out or that consumers hold.
constexpr std::size_t historySteps = 8;

// Rows of memory our own is aligned to, as pixel buffers are.
constexpr std::size_t ownAlignment = 64;

// A depth-24 screen leaves the fourth byte undefined. Frames keep it as the
// server gives it, as a portal's frames do: the conversion to 4:2:0 never
// reads it, and a pass that set it over a whole moving screen cost a tenth
// of the capture's CPU. The copy capture() makes is opaque. Pixels are
// little-endian words (checked at open), alpha the high byte.
void copyOpaque(const std::uint8_t* from, std::uint8_t* to, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, from + i * 4, 4);
        word |= 0xFF000000u;
        std::memcpy(to + i * 4, &word, 4);
    }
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
        if (scratch_) dropSegment(std::move(scratch_));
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
    auto segment = attachSegment(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4, true);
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

    // Where it was drawn comes as an XFIXES region, which DAMAGE itself
    // needs the server to have.
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (fixes == nullptr || fixes->present == 0) return;
    Reply<xcb_xfixes_query_version_reply_t> fixesVersion(
        xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 2, 0), nullptr));
    if (!fixesVersion || fixesVersion->major_version < 2) return;
    const std::uint32_t region = xcb_generate_id(connection_);
    error = xcb_request_check(connection_, xcb_xfixes_create_region_checked(connection_, region, 0, nullptr));
    if (error != nullptr) {
        std::free(error);
        return;
    }
    changedRegion_ = region;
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
    if (data == nullptr) return;
    if (id != 0) {
        shmdt(data);
    } else {
        std::free(data);
    }
}

std::unique_ptr<X11ScreenSource::Segment> X11ScreenSource::attachSegment(std::size_t bytes, bool shared) {
    if (!shared) {
        auto* data = static_cast<std::uint8_t*>(std::aligned_alloc(ownAlignment, (bytes + ownAlignment - 1) / ownAlignment * ownAlignment));
        if (data == nullptr) return nullptr;
        auto segment = std::make_unique<Segment>();
        segment->data = data;
        segment->bytes = bytes;
        return segment;
    }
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
    if (segment->id == 0) return;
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
    if (!taken) taken = attachSegment(bytes, sharedMemory_);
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
        copyOpaque(frame->plane(0) + static_cast<std::ptrdiff_t>(y) * frame->stride(0),
                   pixels + static_cast<std::size_t>(y) * stride, static_cast<std::size_t>(frame->width()));
    }
    return true;
}

std::optional<std::vector<PixelRegion>> X11ScreenSource::takeDrawn(const ScreenFormat& format) {
    if (damageId_ == 0) return std::nullopt;
    // Requests run in order: whatever is drawn after this is reported
    // again, whatever was drawn before it is in the grab that follows.
    const bool regions = changedRegion_ != 0 && !history_.empty() && historyWidth_ == format.width &&
                         historyHeight_ == format.height;
    if (!regions) {
        xcb_damage_subtract(connection_, damageId_, XCB_NONE, XCB_NONE);
        return std::nullopt;
    }
    xcb_damage_subtract(connection_, damageId_, XCB_NONE, changedRegion_);
    Reply<xcb_xfixes_fetch_region_reply_t> reply(
        xcb_xfixes_fetch_region_reply(connection_, xcb_xfixes_fetch_region(connection_, changedRegion_), nullptr));
    if (!reply) return std::nullopt;
    std::vector<PixelRegion> drawn;
    const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(reply.get());
    const int count = xcb_xfixes_fetch_region_rectangles_length(reply.get());
    drawn.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        drawn.push_back({rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height});
    }
    return drawn;
}

void X11ScreenSource::forgetPictures() {
    history_.clear();
    historyWidth_ = historyHeight_ = 0;
}

PixelBufferPtr X11ScreenSource::captureFrame(const ScreenFormat& format) {
    if (format.width < 1 || format.height < 1) {
        return nullptr;
    }
    readEvents();
    if (lastFrame_ && damage_.keptFrameHolds(format.width, format.height)) {
        return lastFrame_;
    }
    auto drawn = takeDrawn(format);
    if (drawn && drawn->empty() && lastFrame_ && lastFrame_->width() == format.width &&
        lastFrame_->height() == format.height) {
        // Reported, but already in the last grab.
        damage_.grabbed(format.width, format.height);
        return lastFrame_;
    }
    // Its memory goes back before the next grab, and is most often the
    // memory taken for it: only what was drawn since is read into it.
    lastFrame_.reset();
    damage_.dropped();
    const std::size_t bytes =
        static_cast<std::size_t>(format.width) * 4 * static_cast<std::size_t>(format.height);
    auto segment = takeSegment(bytes);
    if (!segment) {
        // What was drawn is in no picture now.
        forgetPictures();
        return nullptr;
    }

    // The regions drawn on since the picture the memory holds, where the
    // steps since reach back to it.
    const std::uint64_t picture = newPictureNumber();
    const std::uint64_t previous = history_.empty() ? 0 : history_.back().picture;
    PictureChanges::Step step{picture, drawn ? previous : 0, {}, std::nullopt};
    if (drawn) step.drawn = coveringBoxes(*drawn, format.width, format.height).value_or(
                   std::vector<PixelRegion>{{0, 0, format.width, format.height}});
    std::optional<std::vector<PixelRegion>> boxes;
    if (step.previous != 0 && segment->picture != 0 && segment->width == format.width &&
        segment->height == format.height) {
        PictureChanges steps;
        steps.steps.assign(history_.begin(), history_.end());
        steps.steps.push_back(step);
        if (auto stale = steps.drawnSince(segment->picture)) boxes = coveringBoxes(*stale, format.width, format.height);
    }
    if (!read(*segment, format, boxes)) {
        segment->picture = 0;
        shelf_->put(std::move(segment));
        forgetPictures();
        return nullptr;
    }
    ++grabs_;

    step.read = std::move(boxes);
    segment->picture = step.picture;
    segment->width = format.width;
    segment->height = format.height;
    if (historyWidth_ != format.width || historyHeight_ != format.height) {
        forgetPictures();
        historyWidth_ = format.width;
        historyHeight_ = format.height;
    }
    history_.push_back(std::move(step));
    while (history_.size() > historySteps) history_.pop_front();

    auto frame = handOut(std::move(segment), format);
    if (changedRegion_ != 0) {
        auto changes = std::make_shared<PictureChanges>();
        changes->steps.assign(history_.begin(), history_.end());
        frame->changes = std::move(changes);
    }
    if (damage_.tracked()) {
        damage_.grabbed(format.width, format.height);
        lastFrame_ = frame;
    }
    return frame;
}

bool X11ScreenSource::read(Segment& segment, const ScreenFormat& format,
                           const std::optional<std::vector<PixelRegion>>& boxes) {
    if (sharedMemory_) return readShared(segment, format, boxes);
    return readPlain(segment, format, boxes ? *boxes : std::vector<PixelRegion>{{0, 0, format.width, format.height}});
}

bool X11ScreenSource::readShared(Segment& segment, const ScreenFormat& format,
                                 const std::optional<std::vector<PixelRegion>>& boxes) {
    const auto stride = static_cast<std::size_t>(format.width) * 4;
    if (!boxes) {
        const std::size_t pixels = static_cast<std::size_t>(format.width) * static_cast<std::size_t>(format.height);
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            connection_,
            xcb_shm_get_image(connection_, root_, 0, 0, static_cast<std::uint16_t>(format.width),
                              static_cast<std::uint16_t>(format.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, segment.id, 0),
            &error));
        if (error != nullptr) {
            // Most often the screen shrank between the size event and this grab.
            std::free(error);
            return false;
        }
        if (!reply || reply->size < pixels * 4) {
            return false;
        }
        pixelsRead_ += static_cast<long long>(pixels);
        return true;
    }
    // Each region lands in the scratch segment with rows of its own width,
    // one after the other; all are asked for at once.
    std::size_t needed = 0;
    for (const auto& box : *boxes) needed += static_cast<std::size_t>(box.area()) * 4;
    if (needed == 0) return true;
    if (!scratch_ || scratch_->bytes < needed) {
        if (scratch_) dropSegment(std::move(scratch_));
        // Sized for the largest share of a screen read in regions, so that
        // it is attached once.
        scratch_ = attachSegment(std::max(needed, static_cast<std::size_t>(RegionMerge::wholeShare *
                                                                            static_cast<double>(stride * static_cast<std::size_t>(format.height)))),
                                 true);
        if (!scratch_) return false;
    }
    std::vector<xcb_shm_get_image_cookie_t> cookies;
    std::size_t offset = 0;
    for (const auto& box : *boxes) {
        cookies.push_back(xcb_shm_get_image(connection_, root_, static_cast<std::int16_t>(box.x),
                                            static_cast<std::int16_t>(box.y), static_cast<std::uint16_t>(box.width),
                                            static_cast<std::uint16_t>(box.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                            scratch_->id, static_cast<std::uint32_t>(offset)));
        offset += static_cast<std::size_t>(box.area()) * 4;
    }
    bool whole = true;
    offset = 0;
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(connection_, cookies[i], &error));
        std::free(error);
        const auto& box = (*boxes)[i];
        const auto rowBytes = static_cast<std::size_t>(box.width) * 4;
        if (!reply || reply->size < rowBytes * static_cast<std::size_t>(box.height)) {
            whole = false;
        } else if (whole) {
            for (int row = 0; row < box.height; ++row) {
                std::memcpy(segment.data + static_cast<std::size_t>(box.y + row) * stride + static_cast<std::size_t>(box.x) * 4,
                            scratch_->data + offset + static_cast<std::size_t>(row) * rowBytes, rowBytes);
            }
            pixelsRead_ += box.area();
        }
        offset += rowBytes * static_cast<std::size_t>(box.height);
    }
    return whole;
}

bool X11ScreenSource::readPlain(Segment& segment, const ScreenFormat& format, const std::vector<PixelRegion>& boxes) {
    const auto stride = static_cast<std::size_t>(format.width) * 4;
    // All bands of all regions are asked for at once and their replies taken in order.
    struct Band {
        xcb_get_image_cookie_t cookie;
        PixelRegion part;
    };
    std::vector<Band> bands;
    for (const auto& box : boxes) {
        const auto rowBytes = static_cast<std::size_t>(box.width) * 4;
        const int bandRows = static_cast<int>(std::max<std::size_t>(1, plainBandBytes / rowBytes));
        for (int y = box.y; y < box.y + box.height; y += bandRows) {
            const int rows = std::min(bandRows, box.y + box.height - y);
            const PixelRegion part{box.x, y, box.width, rows};
            bands.push_back({xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(part.x),
                                           static_cast<std::int16_t>(part.y), static_cast<std::uint16_t>(part.width),
                                           static_cast<std::uint16_t>(part.height), ~0u),
                             part});
        }
    }
    bool whole = true;
    for (const auto& band : bands) {
        xcb_generic_error_t* error = nullptr;
        Reply<xcb_get_image_reply_t> reply(xcb_get_image_reply(connection_, band.cookie, &error));
        // Most often the screen shrank between the size event and this grab;
        // the replies still due are taken all the same.
        std::free(error);
        const auto rowBytes = static_cast<std::size_t>(band.part.width) * 4;
        if (!reply ||
            static_cast<std::size_t>(xcb_get_image_data_length(reply.get())) < rowBytes * static_cast<std::size_t>(band.part.height)) {
            whole = false;
        } else if (whole) {
            const std::uint8_t* data = xcb_get_image_data(reply.get());
            for (int row = 0; row < band.part.height; ++row) {
                std::memcpy(segment.data + static_cast<std::size_t>(band.part.y + row) * stride +
                                static_cast<std::size_t>(band.part.x) * 4,
                            data + static_cast<std::size_t>(row) * rowBytes, rowBytes);
            }
            pixelsRead_ += band.part.area();
        }
    }
    return whole;
}

PixelBufferPtr X11ScreenSource::handOut(std::unique_ptr<Segment> segment, const ScreenFormat& format) {
    std::uint8_t* pixels = segment->data;
    // The frame's release puts the memory back; once the source is gone it
    // only unmaps it.
    std::weak_ptr<Shelf> weakShelf = shelf_;
    std::shared_ptr<Segment> owner(segment.release(), [weakShelf](Segment* released) {
        std::unique_ptr<Segment> held(released);
        if (auto shelf = weakShelf.lock()) shelf->put(std::move(held));
    });
    return PixelBuffer::wrapBgra(format.width, format.height, format.width * 4, pixels, std::move(owner));
}

std::string X11ScreenSource::describe() const {
    return "X11 screen \"" + display_ + "\" " + std::to_string(width_) + "x" + std::to_string(height_) + " at " +
           std::to_string(static_cast<int>(refreshRate_)) + " Hz" + (sharedMemory_ ? "" : ", through GetImage");
}

}  // namespace tabloom::plat
