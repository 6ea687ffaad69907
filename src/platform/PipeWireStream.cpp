/*
 * Receives the frames of one PipeWire video node on a thread loop of its own and keeps the newest
 * usable one until a caller copies it out. open builds the context, core, registry and stream,
 * registers static event tables whose callbacks reach the PipeWireStream through Listeners::owner,
 * and starts the loop only once everything is wired. On the loop thread, onParamChanged records
 * format and size, onProcess keeps only the newest dequeued buffer, and frameArrived checks it and
 * parks it in waiting_. Node removal, state and core errors all end up in endFromStream. Callers
 * on other threads use waiting() and take() under the loop's lock, and take() gives the parked
 * buffer back to the stream once it is copied.
 */
#include "platform/PipeWireStream.h"

#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/SystemLog.h"

namespace tabloom::plat {

// The objects PipeWire calls back on, and their hooks.
struct PipeWireStream::Listeners {
    // Every callback gets only &Listeners as user data, so this back-pointer is its way to the
    // stream.
    PipeWireStream* owner = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    // Each hook is registered by its address, so it must stay put while its object exists; the
    // struct sits on the heap for the stream's whole life.
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};
};

namespace {

// Alpha and padding variants map to one order, so the fourth byte is not told apart: BGRA and BGRx
// both read as bgrx. Any other format gives nullopt, which formatChanged turns into an end.
std::optional<SharedPixelOrder> orderOf(std::uint32_t format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
        case SPA_VIDEO_FORMAT_BGRA:
            return SharedPixelOrder::bgrx;
        case SPA_VIDEO_FORMAT_RGBx:
        case SPA_VIDEO_FORMAT_RGBA:
            return SharedPixelOrder::rgbx;
        case SPA_VIDEO_FORMAT_xRGB:
        case SPA_VIDEO_FORMAT_ARGB:
            return SharedPixelOrder::xrgb;
        case SPA_VIDEO_FORMAT_xBGR:
        case SPA_VIDEO_FORMAT_ABGR:
            return SharedPixelOrder::xbgr;
        default:
            return std::nullopt;
    }
}

// The formats taken: shared memory of 32-bit RGB in any byte order. With no
// modifier offered the node sends no DMA-BUF.
const spa_pod* formatOffer(spa_pod_builder& builder) {
    // Size may range from 1x1 to 16384x16384 and rate from 0/1 to 1000/1; 1920x1080 at 60/1 are
    // only the preferred defaults.
    const spa_rectangle defaultSize{1920, 1080};
    const spa_rectangle minSize{1, 1};
    const spa_rectangle maxSize{16384, 16384};
    const spa_fraction defaultRate{60, 1};
    const spa_fraction minRate{0, 1};
    const spa_fraction maxRate{1000, 1};
    // The enum choice names BGRx first as the default and then the eight accepted formats, hence
    // the count of 9.
    return static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                               SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate)));
}

// Every core error is logged; only a broken pipe on the core object itself, the connection gone,
// ends the stream. res is a negative errno, hence strerror(-res).
void onCoreError(void* data, std::uint32_t id, int, int res, const char* message) {
    auto* self = static_cast<PipeWireStream::Listeners*>(data);
    platformLog(LogLevel::warning, "pipewire",
                "error on " + std::to_string(id) + ": " + (message ? message : "") + " (" + std::strerror(-res) + ")");
    if (id == PW_ID_CORE && res == -EPIPE) self->owner->endFromStream("the connection to PipeWire was lost");
}

// Fires for every global that leaves the registry; only the removal of the connected node is an
// end.
void onGlobalRemove(void* data, std::uint32_t id) {
    auto* self = static_cast<PipeWireStream::Listeners*>(data);
    if (id == self->owner->nodeId()) self->owner->endFromStream("screen sharing was stopped from the desktop");
}

// Only the new state is read. ERROR and UNCONNECTED both end the stream, and endFromStream keeps
// any later call from reporting a second end.
void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* self = static_cast<PipeWireStream::Listeners*>(data);
    if (state == PW_STREAM_STATE_ERROR)
        self->owner->endFromStream(std::string("the screen stream failed: ") + (error ? error : "no reason given"));
    else if (state == PW_STREAM_STATE_UNCONNECTED)
        self->owner->endFromStream("screen sharing was stopped from the desktop");
}

// Only a negotiated Format is handled. A param that does not parse as raw video is ignored, and
// the previous order and size stay in use.
void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* self = static_cast<PipeWireStream::Listeners*>(data);
    if (id != SPA_PARAM_Format || !param) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    self->owner->formatChanged(info.format, static_cast<int>(info.size.width), static_cast<int>(info.size.height));

    // Shared memory only, and the crop region with each frame.
    std::uint8_t scratch[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(scratch, sizeof scratch);
    const spa_pod* params[2];
    // Asks for 4 buffers (2 to 16 accepted) of one block each, in memfd or plain memory, so
    // frameArrived can read the pixels directly.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    // Asks for room for a crop region in each buffer; frameArrived reads it to find the visible
    // part.
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    pw_stream_update_params(self->stream, params, 2);
}

// Every dequeued buffer but the last goes back at once, so at most one frame per call reaches
// frameArrived and the stream keeps its other buffers.
void onProcess(void* data) {
    auto* self = static_cast<PipeWireStream::Listeners*>(data);
    pw_buffer* newest = nullptr;
    // Only the newest frame counts; the older go straight back.
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream)) {
        if (newest) pw_stream_queue_buffer(self->stream, newest);
        newest = buffer;
    }
    // From here frameArrived owns the buffer: it either queues it again or parks it as waiting_.
    if (newest) self->owner->frameArrived(newest);
}

// PipeWire is about to free this buffer, so bufferRemoved only forgets it and never queues it
// again.
void onRemoveBuffer(void* data, pw_buffer* buffer) {
    static_cast<PipeWireStream::Listeners*>(data)->owner->bufferRemoved(buffer);
}

// Static tables outlive every listener registered on them; fields left unset stay null, meaning no
// handler.
const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = onCoreError;
    return events;
}();

const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global_remove = onGlobalRemove;
    return events;
}();

const pw_stream_events streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    events.process = onProcess;
    events.remove_buffer = onRemoveBuffer;
    return events;
}();

}  // namespace

// pw_init runs once per process, however many streams are opened.
std::unique_ptr<PipeWireStream> PipeWireStream::open(int fd, std::uint32_t nodeId, std::string& error) {
    static std::once_flag initialized;
    std::call_once(initialized, [] { pw_init(nullptr, nullptr); });

    // Every early return below destroys self, and the destructor tears down whatever was created
    // up to that point.
    std::unique_ptr<PipeWireStream> self(new PipeWireStream());
    self->nodeId_ = nodeId;
    self->listeners_ = std::make_unique<Listeners>();
    Listeners& parts = *self->listeners_;
    parts.owner = self.get();
    self->loop_ = pw_thread_loop_new("tabloom.pipewire", nullptr);
    // fd was taken from the caller, so a failure before it is handed on must close it here.
    if (!self->loop_) {
        ::close(fd);
        error = "PipeWire cannot be reached (no loop: " + std::string(std::strerror(errno)) + ")";
        return nullptr;
    }
    parts.context = pw_context_new(pw_thread_loop_get_loop(self->loop_), nullptr, 0);
    parts.core = parts.context ? pw_context_connect_fd(parts.context, fd, nullptr, 0) : nullptr;
    if (!parts.core) {
        // When a context existed, fd went to pw_context_connect_fd and is not closed again here;
        // only a failed context leaves fd to this code.
        if (!parts.context) ::close(fd);
        error = "PipeWire cannot be reached";
        return nullptr;
    }
    pw_core_add_listener(parts.core, &parts.coreListener, &coreEvents, &parts);
    // Without a registry the node's removal goes unseen, and the stream's state change is the only
    // sign of an end.
    parts.registry = pw_core_get_registry(parts.core, PW_VERSION_REGISTRY, 0);
    if (parts.registry) pw_registry_add_listener(parts.registry, &parts.registryListener, &registryEvents, &parts);

    parts.stream = pw_stream_new(parts.core, "tabloom screen",
                                 pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                   PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    if (!parts.stream) {
        error = "PipeWire cannot be reached (no stream: " + std::string(std::strerror(errno)) + ")";
        return nullptr;
    }
    // No callback can run yet because the loop thread starts only at the end, so this setup needs
    // no lock.
    pw_stream_add_listener(parts.stream, &parts.streamListener, &streamEvents, &parts);
    std::uint8_t scratch[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(scratch, sizeof scratch);
    const spa_pod* params[1] = {formatOffer(builder)};
    // MAP_BUFFERS has PipeWire map memfd buffers so plane.data points at the pixels; AUTOCONNECT
    // links the stream to nodeId.
    if (pw_stream_connect(parts.stream, PW_DIRECTION_INPUT, nodeId,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                          params, 1) < 0) {
        error = "PipeWire cannot be reached (the screen's stream: " + std::string(std::strerror(errno)) + ")";
        return nullptr;
    }
    // Started last, so every listener is in place before the first callback.
    if (pw_thread_loop_start(self->loop_) < 0) {
        error = "PipeWire cannot be reached (no thread)";
        return nullptr;
    }
    return self;
}

// A stream whose loop was never created has nothing to tear down.
PipeWireStream::~PipeWireStream() {
    if (!loop_) return;
    pw_thread_loop_lock(loop_);
    // Set under the lock so no callback is inside endFromStream at that moment; from here on, ends
    // are no longer reported.
    closing_ = true;
    pw_thread_loop_unlock(loop_);
    // The loop thread stops before the objects its callbacks use are destroyed, and they go in the
    // reverse order of their creation.
    pw_thread_loop_stop(loop_);
    Listeners& parts = *listeners_;
    if (parts.stream) pw_stream_destroy(parts.stream);
    if (parts.registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(parts.registry));
    if (parts.core) pw_core_disconnect(parts.core);
    if (parts.context) pw_context_destroy(parts.context);
    pw_thread_loop_destroy(loop_);
}

// The state is read under the lock. When the end already happened, the handler is called after
// unlocking, on the caller's thread and not the stream's.
void PipeWireStream::setEndHandler(EndHandler handler) {
    pw_thread_loop_lock(loop_);
    endHandler_ = std::move(handler);
    const bool endedBefore = ended_;
    const std::string reason = endReason_;
    pw_thread_loop_unlock(loop_);
    if (endedBefore && endHandler_) endHandler_(reason);
}

// Runs on the loop thread with the lock held, which guards ended_ and closing_; only the first end
// is logged and reported.
void PipeWireStream::endFromStream(const std::string& reason) {
    if (ended_ || closing_) return;
    ended_ = true;
    endReason_ = reason;
    platformLog(LogLevel::info, "pipewire", reason);
    if (endHandler_) endHandler_(reason);
}

// Order and size apply to the frames that follow. An unreadable format ends the stream and leaves
// the old values as they were.
void PipeWireStream::formatChanged(std::uint32_t format, int width, int height) {
    const auto order = orderOf(format);
    platformLog(LogLevel::info, "pipewire",
                std::string("frames ") + spa_debug_type_find_short_name(spa_type_video_format, format) + " " +
                    std::to_string(width) + "x" + std::to_string(height));
    if (!order) {
        endFromStream("the screen stream sends a pixel format this program cannot read");
        return;
    }
    order_ = *order;
    width_ = width;
    height_ = height;
}

void PipeWireStream::frameArrived(pw_buffer* buffer) {
    spa_buffer* frame = buffer->buffer;
    const spa_data& plane = frame->datas[0];
    const bool shared = plane.type == SPA_DATA_MemFd || plane.type == SPA_DATA_MemPtr;
    const auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(frame, SPA_META_Header, sizeof(spa_meta_header)));
    // A header meta is optional; a frame without one counts as intact.
    const bool corrupted = header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED);
    // An empty chunk carries no picture (a cursor move alone, say).
    if (!shared || corrupted || !plane.data || !plane.chunk || plane.chunk->size == 0 || width_ < 1 ||
        plane.chunk->offset >= plane.maxsize) {
        // This also covers frames that come before any format (width_ still 0) and chunks that
        // start past the mapped area; each goes straight back so the node does not run short of
        // buffers.
        pw_stream_queue_buffer(listeners_->stream, buffer);
        return;
    }
    SharedFrame shown;
    // The picture starts offset bytes into the mapping, and bytes is cut to what remains of it:
    // offset 100, maxsize 1000 and chunk size 2000 give 900.
    const std::uint32_t offset = plane.chunk->offset;
    shown.data = static_cast<const std::uint8_t*>(plane.data) + offset;
    shown.bytes = std::min<std::size_t>(plane.chunk->size, plane.maxsize - offset);
    shown.width = width_;
    shown.height = height_;
    // A stride of zero or less means packed rows of four bytes per pixel: width 1920 gives 7680.
    shown.stride = plane.chunk->stride > 0 ? plane.chunk->stride : width_ * 4;
    shown.order = order_;
    if (const auto* crop = static_cast<const spa_meta_region*>(
            spa_buffer_find_meta_data(frame, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        crop && crop->region.size.width > 0 && crop->region.size.height > 0) {
        // A crop with zero width or height is ignored, and the whole frame is shown.
        shown.crop = FrameRegion{crop->region.position.x, crop->region.position.y,
                                 static_cast<int>(crop->region.size.width), static_cast<int>(crop->region.size.height)};
    }
    // A frame with nothing visible goes back and does not replace the one already waiting.
    if (!visibleRegion(shown)) {
        pw_stream_queue_buffer(listeners_->stream, buffer);
        return;
    }
    // The older frame goes back only here, so it is replaced only by a newer frame that passed
    // every check.
    putBackWaiting();
    waiting_ = buffer;
    waitingFrame_ = shown;
}

// If PipeWire frees the parked buffer, it is dropped without being queued.
void PipeWireStream::bufferRemoved(pw_buffer* buffer) {
    if (buffer == waiting_) waiting_ = nullptr;
}

// The caller holds the loop's lock.
void PipeWireStream::putBackWaiting() {
    if (waiting_) pw_stream_queue_buffer(listeners_->stream, waiting_);
    waiting_ = nullptr;
}

// Computed from the stored frame in the same way take() computes it, so both agree on the size.
std::optional<FrameRegion> PipeWireStream::waiting() {
    pw_thread_loop_lock(loop_);
    std::optional<FrameRegion> region;
    if (waiting_) region = visibleRegion(waitingFrame_);
    pw_thread_loop_unlock(loop_);
    return region;
}

PixelBufferPtr PipeWireStream::take(PixelBufferPool& pool, int allocationThreshold) {
    // Copied under the loop's lock: the stream cannot drop the buffer meanwhile.
    pw_thread_loop_lock(loop_);
    PixelBufferPtr taken;
    const auto region = waiting_ ? visibleRegion(waitingFrame_) : std::nullopt;
    // If the visible size changed since waiting() was asked, it no longer matches the pool,
    // nothing is taken and the frame keeps waiting.
    if (region && region->width == pool.width() && region->height == pool.height()) {
        auto [status, buffer] = pool.createPixelBuffer(allocationThreshold);
        if (status == PixelStatus::ok && buffer && copyAsBgra(waitingFrame_, *buffer)) {
            taken = std::move(buffer);
            // The buffer goes back only after a successful copy; on any failure it stays parked
            // for another try.
            putBackWaiting();
        }
    }
    pw_thread_loop_unlock(loop_);
    return taken;
}

}  // namespace tabloom::plat
