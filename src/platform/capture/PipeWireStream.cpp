/*
 * Connects to PipeWire through a granted descriptor and links an input stream to one node only. It
 * keeps the newest readable frame so that another thread can copy it. open() creates the thread
 * loop, context, core and registry, then waits for a core sync to learn whether the node exists.
 * It then connects the stream with three format offers. The static callbacks reach the object
 * through Listeners and run on the loop thread with the loop lock held. They follow format
 * changes, hold at most one frame in waiting_, and report the end once through endFromStream.
 * waiting() and take() take that lock from other threads. A FirstPictureWatch on its own queue
 * ends the stream when no picture comes in time.
 */
#include "platform/capture/PipeWireStream.h"

#include <linux/dma-buf.h>
#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/video/format-utils.h>
#include <spa/param/video/type-info.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/log/SystemLog.h"

namespace tabloom::plat {

// The objects PipeWire calls back on, and their hooks.
struct PipeWireStream::Listeners {
    // The back pointer the callbacks use. It is set in open() before any listener is added.
    PipeWireStream* owner = nullptr;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    pw_stream* stream = nullptr;
    spa_hook coreListener{};
    spa_hook registryListener{};
    spa_hook streamListener{};
    // The first look at what PipeWire holds.
    int syncSeq = -1;
    // Set by onCoreDone when the answer to syncSeq arrives; open() reads it under the loop lock.
    bool synced = false;
    // Set on a lost connection, so open() stops waiting at once instead of running to the timeout.
    bool coreLost = false;
};

namespace {

constexpr std::uint64_t linearModifier = 0;  // DRM_FORMAT_MOD_LINEAR
// Larger than any screen; a frame past it is not one this program reads.
constexpr int largestEdge = 16384;
// How long the first look at PipeWire may take.
constexpr int firstAnswerSeconds = 5;

// Used when the node is missing, or is lost before any picture was shown.
constexpr const char* screenGone = "the desktop's screen share is gone";
// Used when the node goes away after at least one picture.
constexpr const char* stoppedFromDesktop = "screen sharing was stopped from the desktop";

// Each alpha format maps to the same order as its padded twin, so alpha is read as padding.
// nullopt marks a format that is not read, and formatChanged() then ends the stream.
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
        case SPA_VIDEO_FORMAT_RGB:
            return SharedPixelOrder::rgb;
        case SPA_VIDEO_FORMAT_BGR:
            return SharedPixelOrder::bgr;
        case SPA_VIDEO_FORMAT_NV12:
            return SharedPixelOrder::nv12;
        case SPA_VIDEO_FORMAT_I420:
            return SharedPixelOrder::i420;
        case SPA_VIDEO_FORMAT_YUY2:
            return SharedPixelOrder::yuy2;
        case SPA_VIDEO_FORMAT_GRAY8:
            return SharedPixelOrder::gray8;
        default:
            return std::nullopt;
    }
}

// The formats read, the screen's usual ones first.
constexpr std::uint32_t readFormats[] = {
    SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA, SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA,
    SPA_VIDEO_FORMAT_xRGB, SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR,
    SPA_VIDEO_FORMAT_RGB,  SPA_VIDEO_FORMAT_BGR,  SPA_VIDEO_FORMAT_NV12, SPA_VIDEO_FORMAT_I420,
    SPA_VIDEO_FORMAT_YUY2, SPA_VIDEO_FORMAT_GRAY8};

// Offers used by formatOffer(); anything leaves the format open.
enum class Offer { linearDmaBuf, sharedMemory, anything };

// What the stream takes, in order: the formats it reads as linear DMA-BUFs,
// the same in shared memory, and then any raw video at all, so that a node
// that offers nothing readable still agrees on a format and the stream can
// say which one it was.
const spa_pod* formatOffer(spa_pod_builder& builder, Offer offer) {
    // The size runs from 1x1 up to the edge limit with 1920x1080 as the default, and the rate from
    // 0 to 1000 per second with 60 as the default.
    const spa_rectangle defaultSize{1920, 1080};
    const spa_rectangle minSize{1, 1};
    // With no upper size bound, any node can agree, and formatChanged() can then name the real
    // size when it refuses it.
    const spa_rectangle maxSize = offer == Offer::anything ? spa_rectangle{INT32_MAX, INT32_MAX}
                                                           : spa_rectangle{largestEdge, largestEdge};
    const spa_fraction defaultRate{60, 1};
    const spa_fraction minRate{0, 1};
    const spa_fraction maxRate{1000, 1};
    spa_pod_frame object{};
    spa_pod_builder_push_object(&builder, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
    // The anything offer lists no format at all, so any raw video matches it.
    if (offer != Offer::anything) {
        spa_pod_frame choice{};
        spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_format, 0);
        spa_pod_builder_push_choice(&builder, &choice, SPA_CHOICE_Enum, 0);
        // An SPA enum choice lists its default first and then every allowed value, so BGRx is
        // written twice.
        spa_pod_builder_id(&builder, readFormats[0]);
        for (const auto format : readFormats) spa_pod_builder_id(&builder, format);
        spa_pod_builder_pop(&builder, &choice);
    }
    if (offer == Offer::linearDmaBuf) {
        // Marked mandatory, so only a node that can give linear DMA-BUFs matches this offer.
        spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY);
        spa_pod_builder_long(&builder, static_cast<std::int64_t>(linearModifier));
    }
    spa_pod_builder_add(&builder, SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&defaultSize, &minSize, &maxSize),
                        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&defaultRate, &minRate, &maxRate),
                        0);
    // The returned pod lives in the builder's buffer and stays valid only while the caller's
    // scratch array exists.
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &object));
}

std::string formatName(std::uint32_t format) {
    // Falls back to "format N" for a format id that SPA has no name for.
    const char* name = spa_debug_type_find_short_name(spa_type_video_format, format);
    return name ? name : "format " + std::to_string(format);
}

// For example, 640 and 480 give "640x480".
std::string sizeWords(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// DMA-BUF memory this side mapped itself (PipeWire maps only shared memory).
struct Mapping {
    // One slot per data plane, up to four. A null base means PipeWire supplied that plane itself.
    void* base[4] = {nullptr, nullptr, nullptr, nullptr};
    std::size_t length[4] = {0, 0, 0, 0};
};

void onCoreDone(void* data, std::uint32_t id, int seq) {
    auto* self = static_cast<PipeWireStream::Listeners*>(data);
    // Done events for other sync sequences are ignored.
    if (id != PW_ID_CORE || seq != self->syncSeq) return;
    self->synced = true;
    // This wakes the timed wait in open().
    pw_thread_loop_signal(self->loop, false);
}

void onCoreError(void* data, std::uint32_t id, int, int res, const char* message) {
    auto* self = static_cast<PipeWireStream::Listeners*>(data);
    platformLog(LogLevel::warning, "pipewire",
                "error on " + std::to_string(id) + ": " + (message ? message : "") + " (" + std::strerror(-res) + ")");
    // Every error is logged, but only a broken pipe on the core itself ends the stream.
    if (id == PW_ID_CORE && res == -EPIPE) {
        self->coreLost = true;
        pw_thread_loop_signal(self->loop, false);
        self->owner->endFromStream("the connection to PipeWire was lost");
    }
}

// The registry announces each global present at connection and each later one. Only the granted
// node and links matter here.
void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t, const spa_dict* props) {
    auto* self = static_cast<PipeWireStream::Listeners*>(data);
    if (!type) return;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0 && id == self->owner->nodeId()) {
        // A node with no serial leaves nodeSerial_ empty, and the stream then gets no
        // target.object.
        self->owner->nodeFound(props ? spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL) : nullptr);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0 && props) {
        const char* output = spa_dict_lookup(props, PW_KEY_LINK_OUTPUT_NODE);
        const char* input = spa_dict_lookup(props, PW_KEY_LINK_INPUT_NODE);
        // Ids are read as decimal; text that is not a number reads as 0.
        if (output && input)
            self->owner->linkFound(static_cast<std::uint32_t>(std::strtoul(output, nullptr, 10)),
                                   static_cast<std::uint32_t>(std::strtoul(input, nullptr, 10)));
    }
}

void onGlobalRemove(void* data, std::uint32_t id) {
    auto* self = static_cast<PipeWireStream::Listeners*>(data);
    // Removal of the granted node ends the stream through nodeRemoved().
    if (id == self->owner->nodeId()) self->owner->nodeRemoved();
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* self = static_cast<PipeWireStream::Listeners*>(data);
    // Only the error and unconnected states act; the other transitions are ignored.
    if (state == PW_STREAM_STATE_ERROR)
        self->owner->endFromStream(std::string("the screen stream failed: ") + (error ? error : "no reason given"));
    else if (state == PW_STREAM_STATE_UNCONNECTED)
        self->owner->disconnected();
}

void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* self = static_cast<PipeWireStream::Listeners*>(data);
    // A null param, which clears the format, is ignored.
    if (id != SPA_PARAM_Format || !param) return;
    std::uint32_t mediaType = 0;
    std::uint32_t mediaSubtype = 0;
    spa_video_info_raw info{};
    if (spa_format_parse(param, &mediaType, &mediaSubtype) < 0 || mediaType != SPA_MEDIA_TYPE_video ||
        mediaSubtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0) {
        self->owner->endFromStream("the screen share offers only video this program cannot read");
        return;
    }
    PipeWireStream::Format format;
    format.format = info.format;
    // Widths are clamped so that the cast to int cannot turn negative; formatChanged() then
    // refuses anything over 16384.
    format.width = static_cast<int>(std::min<std::uint32_t>(info.size.width, INT32_MAX));
    format.height = static_cast<int>(std::min<std::uint32_t>(info.size.height, INT32_MAX));
    format.modifier = (info.flags & SPA_VIDEO_FLAG_MODIFIER) != 0;
    format.modifierValue = info.modifier;
    // Any matrix other than BT.709 is read as BT.601.
    format.fullRange = info.color_range == SPA_VIDEO_COLOR_RANGE_0_255;
    format.matrix = info.color_matrix == SPA_VIDEO_COLOR_MATRIX_BT709 ? ColorCode::bt709 : ColorCode::bt601;
    // A refused format gets no buffer params, since the stream is already ending.
    if (!self->owner->formatChanged(format)) return;

    // Memory it can map, a header to learn of corrupted buffers, and the crop region with each frame.
    int types = (1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr);
    // With a modifier, only DMA-BUFs are accepted; otherwise only memory PipeWire can map is
    // accepted.
    if (format.modifier) types = 1 << SPA_DATA_DmaBuf;
    std::uint8_t scratch[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(scratch, sizeof scratch);
    const spa_pod* params[3];
    // Asks for 4 buffers by default, anywhere from 2 to 16.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 16), SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(types)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    // These ask for the buffer memory types, the header meta for corruption flags, and the crop
    // meta.
    pw_stream_update_params(self->stream, params, 3);
}

// Maps DMA-BUF planes that PipeWire left unmapped, read-only from offset 0 of the fd. With
// mapoffset 4096 and maxsize 8294400, 8298496 bytes are mapped and data points 4096 bytes in.
void onAddBuffer(void*, pw_buffer* buffer) {
    spa_buffer* frame = buffer->buffer;
    Mapping* mapping = nullptr;
    for (std::uint32_t i = 0; i < frame->n_datas && i < 4; ++i) {
        spa_data& plane = frame->datas[i];
        // Skipped are planes already mapped, planes with no fd and empty planes.
        if (plane.type != SPA_DATA_DmaBuf || plane.data || plane.fd < 0 || plane.maxsize == 0) continue;
        const std::size_t length = static_cast<std::size_t>(plane.mapoffset) + plane.maxsize;
        void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, static_cast<int>(plane.fd), 0);
        // A plane that fails to map keeps data null, and frameArrived() later skips it as
        // unmapped.
        if (base == MAP_FAILED) continue;
        // Mapping is allocated only once a plane is mapped, so buffers with nothing to unmap carry
        // no user data.
        if (!mapping) mapping = new Mapping();
        mapping->base[i] = base;
        mapping->length[i] = length;
        plane.data = static_cast<std::uint8_t*>(base) + plane.mapoffset;
    }
    buffer->user_data = mapping;
}

void onRemoveBuffer(void* data, pw_buffer* buffer) {
    // The owner forgets the buffer before its memory is unmapped, so a later take() cannot copy
    // from freed memory.
    static_cast<PipeWireStream::Listeners*>(data)->owner->bufferRemoved(buffer);
    if (auto* mapping = static_cast<Mapping*>(buffer->user_data)) {
        for (std::uint32_t i = 0; i < 4; ++i) {
            if (!mapping->base[i]) continue;
            munmap(mapping->base[i], mapping->length[i]);
            // The plane's pointer is cleared so nothing keeps an address that no longer maps.
            if (i < buffer->buffer->n_datas) buffer->buffer->datas[i].data = nullptr;
        }
        delete mapping;
        buffer->user_data = nullptr;
    }
}

void onProcess(void* data) {
    auto* self = static_cast<PipeWireStream::Listeners*>(data);
    pw_buffer* newest = nullptr;
    // Only the newest frame counts; the older go straight back.
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream)) {
        // Each older buffer goes straight back to the stream, so only one is held per process
        // call.
        if (newest) pw_stream_queue_buffer(self->stream, newest);
        newest = buffer;
    }
    // frameArrived() now owns the buffer: it either queues it back or keeps it as waiting_.
    if (newest) self->owner->frameArrived(newest);
}

// The event tables are built once, with the version the headers declare; unset hooks stay null.
const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.done = onCoreDone;
    events.error = onCoreError;
    return events;
}();

const pw_registry_events registryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global = onGlobal;
    events.global_remove = onGlobalRemove;
    return events;
}();

const pw_stream_events streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    events.add_buffer = onAddBuffer;
    events.remove_buffer = onRemoveBuffer;
    events.process = onProcess;
    return events;
}();

// Holds the loop's lock for a scope.
struct LoopLock {
    pw_thread_loop* loop;
    // Blocks until the loop thread releases the lock. Callbacks already hold it, so this is for
    // callers off the loop thread.
    explicit LoopLock(pw_thread_loop* l) : loop(l) { pw_thread_loop_lock(loop); }
    ~LoopLock() { pw_thread_loop_unlock(loop); }
};

// Brackets a read of DMA-BUF memory, as the kernel asks of a CPU reader;
// memory that is not a real DMA-BUF refuses it, which changes nothing.
void syncDmaBuf(int fd, bool start) {
    // -1 stands for shared memory, which needs no bracketing.
    if (fd < 0) return;
    dma_buf_sync sync{};
    sync.flags = DMA_BUF_SYNC_READ | (start ? DMA_BUF_SYNC_START : DMA_BUF_SYNC_END);
    // Retried while interrupted or busy; any other failure is ignored.
    while (ioctl(fd, DMA_BUF_IOCTL_SYNC, &sync) != 0 && (errno == EINTR || errno == EAGAIN)) {
    }
}

}  // namespace

std::unique_ptr<PipeWireStream> PipeWireStream::open(int fd, std::uint32_t nodeId, std::string& error,
                                                     QueueFactory& queues) {
    static std::once_flag initialized;
    // pw_init runs once per process, however many streams are opened.
    std::call_once(initialized, [] { pw_init(nullptr, nullptr); });

    std::unique_ptr<PipeWireStream> self(new PipeWireStream());
    self->nodeId_ = nodeId;
    self->listeners_ = std::make_unique<Listeners>();
    Listeners& parts = *self->listeners_;
    parts.owner = self.get();
    // Nothing runs on this loop until pw_thread_loop_start().
    self->loop_ = pw_thread_loop_new("tabloom.pipewire", nullptr);
    if (!self->loop_) {
        ::close(fd);
        error = "PipeWire cannot be reached (no loop: " + std::string(std::strerror(errno)) + ")";
        return nullptr;
    }
    // The watch's end takes the loop's lock: it runs on a queue of its own.
    self->watch_ = std::make_unique<FirstPictureWatch>(
        queues.makeQueue("tabloom.pipewire.watch"), [stream = self.get()](const std::string& line) {
            // endFromStream() expects the loop lock, and this callback runs on the watch's queue,
            // not on the loop thread.
            LoopLock lock(stream->loop_);
            stream->endFromStream(line);
        });
    parts.loop = self->loop_;
    parts.context = pw_context_new(pw_thread_loop_get_loop(self->loop_), nullptr, 0);
    if (!parts.context) {
        ::close(fd);
        error = "PipeWire cannot be reached";
        return nullptr;
    }
    parts.core = pw_context_connect_fd(parts.context, fd, nullptr, 0);
    if (!parts.core) {
        error = "PipeWire cannot be reached";
        return nullptr;
    }
    // The core listener is added before the sync, so neither its done nor an error can be missed.
    pw_core_add_listener(parts.core, &parts.coreListener, &coreEvents, &parts);
    parts.registry = pw_core_get_registry(parts.core, PW_VERSION_REGISTRY, 0);
    // Without a registry no globals come, nodeSeen_ stays false, and open() fails after the sync.
    if (parts.registry) pw_registry_add_listener(parts.registry, &parts.registryListener, &registryEvents, &parts);
    // From here on, callbacks run on the loop thread, so the shared fields are read only under the
    // loop lock.
    if (pw_thread_loop_start(self->loop_) < 0) {
        error = "PipeWire cannot be reached (no thread)";
        return nullptr;
    }

    // Declared after self, so on a failed return the lock is released before the destructor takes
    // it again.
    LoopLock lock(self->loop_);
    // What PipeWire holds now: the granted node must be there before anything links.
    parts.syncSeq = pw_core_sync(parts.core, PW_ID_CORE, 0);
    // Each timed wait releases the lock for up to one second, for at most five rounds.
    for (int waited = 0; !parts.synced && !parts.coreLost && waited < firstAnswerSeconds; ++waited)
        pw_thread_loop_timed_wait(self->loop_, 1);
    if (!parts.synced) {
        error = parts.coreLost ? "PipeWire cannot be reached" : "PipeWire cannot be reached (no answer in 5 s)";
        return nullptr;
    }
    if (!self->nodeSeen_) {
        platformLog(LogLevel::info, "pipewire", "the granted node " + std::to_string(nodeId) + " is not in PipeWire");
        error = screenGone;
        return nullptr;
    }

    // Linked to that node alone: the session manager neither picks another
    // when it is missing nor moves the stream when it goes.
    pw_properties* properties = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                  PW_KEY_MEDIA_ROLE, "Screen", nullptr);
    // Targets the node by serial when it has one.
    if (!self->nodeSerial_.empty()) pw_properties_set(properties, PW_KEY_TARGET_OBJECT, self->nodeSerial_.c_str());
    // The flag below sets node.dont-reconnect, which this PipeWire's session
    // manager honours; later ones read these as well.
    pw_properties_set(properties, "node.dont-fallback", "true");
    // Together with node.dont-fallback, this keeps the session manager from choosing or moving to
    // another node.
    pw_properties_set(properties, "node.dont-move", "true");
    parts.stream = pw_stream_new(parts.core, "tabloom screen", properties);
    if (!parts.stream) {
        error = "PipeWire cannot be reached (no stream: " + std::string(std::strerror(errno)) + ")";
        return nullptr;
    }
    pw_stream_add_listener(parts.stream, &parts.streamListener, &streamEvents, &parts);
    // The three offers are built in this buffer, and params points into it until
    // pw_stream_connect() has copied them.
    std::uint8_t scratch[2048];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(scratch, sizeof scratch);
    const spa_pod* params[3] = {formatOffer(builder, Offer::linearDmaBuf), formatOffer(builder, Offer::sharedMemory),
                                formatOffer(builder, Offer::anything)};
    // Connected by id to the granted node. The buffers PipeWire maps appear as plane data.
    if (pw_stream_connect(parts.stream, PW_DIRECTION_INPUT, nodeId,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_DONT_RECONNECT |
                                                       PW_STREAM_FLAG_MAP_BUFFERS),
                          params, 3) < 0) {
        error = "PipeWire cannot be reached (the screen's stream: " + std::string(std::strerror(errno)) + ")";
        return nullptr;
    }
    // Starts the first-picture limit before any format is known.
    self->watch_->expect("");
    return self;
}

PipeWireStream::~PipeWireStream() {
    // loop_ is null only when open() failed before the loop existed.
    if (!loop_) return;
    pw_thread_loop_lock(loop_);
    // Once closing_ is set under the lock, callbacks no longer end the stream or call the end
    // handler.
    closing_ = true;
    std::string totals;
    // Gives one "count kind" pair per kind, for example "3 empty, 1 corrupted".
    for (const auto& [kind, count] : skipped_) totals += (totals.empty() ? "" : ", ") + std::to_string(count) + " " + kind;
    pw_thread_loop_unlock(loop_);
    if (!totals.empty()) platformLog(LogLevel::info, "pipewire", "buffers skipped in all: " + totals);
    // stop() is called outside the loop lock because it waits for an expiry that may itself be
    // waiting for that lock.
    if (watch_) watch_->stop();
    // The loop thread is stopped before the objects its callbacks use are destroyed: stream,
    // registry, core, context, then loop.
    pw_thread_loop_stop(loop_);
    Listeners& parts = *listeners_;
    if (parts.stream) pw_stream_destroy(parts.stream);
    if (parts.registry) pw_proxy_destroy(reinterpret_cast<pw_proxy*>(parts.registry));
    if (parts.core) pw_core_disconnect(parts.core);
    if (parts.context) pw_context_destroy(parts.context);
    pw_thread_loop_destroy(loop_);
}

void PipeWireStream::setEndHandler(EndHandler handler) {
    pw_thread_loop_lock(loop_);
    // Set under the loop lock, so an end on the loop thread sees either the old handler or the new
    // one.
    endHandler_ = std::move(handler);
    const bool endedBefore = ended_;
    const std::string reason = endReason_;
    pw_thread_loop_unlock(loop_);
    // An end that came before any handler was set is delivered now, outside the lock.
    if (endedBefore && endHandler_) endHandler_(reason);
}

void PipeWireStream::endFromStream(const std::string& reason) {
    // Only the first reason counts; later ends and ends during destruction are ignored. The
    // handler runs with the loop lock held.
    if (ended_ || closing_) return;
    ended_ = true;
    endReason_ = reason;
    platformLog(LogLevel::info, "pipewire", reason);
    if (endHandler_) endHandler_(reason);
}

void PipeWireStream::nodeFound(const char* serial) {
    // Called from onGlobal during the first sync, which open() then reads.
    nodeSeen_ = true;
    nodeSerial_ = serial ? serial : "";
}

void PipeWireStream::nodeRemoved() {
    // Gone before it showed anything: it never was the screen the user saw shared.
    endFromStream(pictures_ > 0 ? stoppedFromDesktop : screenGone);
}

// A stream unlinked after pictures were shown counts as stopped from the desktop.
void PipeWireStream::disconnected() {
    // Unlinked before any picture: the session manager found no granted node to link.
    endFromStream(pictures_ > 0 ? stoppedFromDesktop : screenGone);
}

void PipeWireStream::linkFound(std::uint32_t outputNode, std::uint32_t inputNode) {
    if (!listeners_->stream) return;
    // The stream's own node id is invalid until PipeWire has created its node, and links seen
    // before that are ignored.
    const std::uint32_t own = pw_stream_get_node_id(listeners_->stream);
    // Only a link into this stream from a node other than the granted one ends the stream.
    if (own == SPA_ID_INVALID || inputNode != own || outputNode == nodeId_) return;
    platformLog(LogLevel::warning, "pipewire",
                "linked to node " + std::to_string(outputNode) + ", not the granted node " + std::to_string(nodeId_));
    // The held frame came from the wrong node, so it is returned and never copied.
    putBackWaiting();
    endFromStream(screenGone);
}

bool PipeWireStream::formatChanged(const Format& format) {
    const std::string name = formatName(format.format);
    const std::string size = sizeWords(format.width, format.height);
    platformLog(LogLevel::info, "pipewire", "frames " + name + " " + size + (format.modifier ? " as DMA-BUF" : ""));
    const auto order = orderOf(format.format);
    // Readable means the order is known, each edge is from 1 to 16384, and the memory is either
    // without a modifier or linear.
    const bool readable = order && format.width >= 1 && format.height >= 1 && format.width <= largestEdge &&
                          format.height <= largestEdge && (!format.modifier || format.modifierValue == linearModifier);
    if (!readable) {
        std::string what = name + " at " + size;
        if (format.modifier && format.modifierValue != linearModifier) {
            char modifier[32];
            // The modifier is shown as 16 zero-padded hex digits.
            std::snprintf(modifier, sizeof modifier, "0x%016" PRIx64, format.modifierValue);
            what += " with DMA-BUF modifier " + std::string(modifier);
        }
        endFromStream("the screen share offers only " + what + ", which this program cannot read");
        return false;
    }
    // A frame held in the old format is returned before the new one is stored.
    putBackWaiting();
    order_ = *order;
    width_ = format.width;
    height_ = format.height;
    fullRange_ = format.fullRange;
    matrix_ = format.matrix;
    formatWords_ = name + " at " + size;
    // Each new format restarts the first-picture limit and names the format in its line.
    watch_->expect(formatWords_);
    return true;
}

void PipeWireStream::skip(pw_buffer* buffer, const std::string& kind, const std::string& fault) {
    // A skipped buffer goes back to the stream at once.
    pw_stream_queue_buffer(listeners_->stream, buffer);
    // The first skip of each kind is logged; the rest are only counted, and the destructor logs
    // the totals.
    if (skipped_[kind]++ == 0)
        platformLog(LogLevel::info, "pipewire",
                    "skipping " + fault + " in the screen share (" + formatWords_ + "); each one is counted");
    // The watch keeps only the first fault since the last expect().
    watch_->skipped(fault);
}

void PipeWireStream::frameArrived(pw_buffer* buffer) {
    spa_buffer* frame = buffer->buffer;
    // After an end, before any readable format, or for a buffer with no planes, the buffer goes
    // straight back.
    if (ended_ || width_ < 1 || frame->n_datas < 1) {
        pw_stream_queue_buffer(listeners_->stream, buffer);
        return;
    }
    const spa_data& plane = frame->datas[0];
    const auto* header = static_cast<const spa_meta_header*>(
        spa_buffer_find_meta_data(frame, SPA_META_Header, sizeof(spa_meta_header)));
    // A buffer is refused when either the header meta or the first plane's chunk is flagged
    // corrupted.
    if ((header && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED)) ||
        (plane.chunk && (plane.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED))) {
        skip(buffer, "corrupted", "buffers flagged corrupted");
        return;
    }
    // A plane with no data has no mapping, either from PipeWire or from onAddBuffer.
    if (!plane.data || !plane.chunk) {
        if (plane.type == SPA_DATA_DmaBuf)
            skip(buffer, "unmapped", "DMA-BUF buffers that cannot be mapped");
        else
            skip(buffer, "memory", "buffers in memory it cannot map");
        return;
    }
    // An empty chunk carries no picture (a cursor move alone, say).
    if (plane.chunk->size == 0) {
        skip(buffer, "empty", "empty buffers");
        return;
    }
    const std::uint64_t offset = plane.chunk->offset;
    // The sum is 64-bit, so it cannot wrap. With maxsize 100, offset 90 and size 20, the end at
    // 110 is past the buffer.
    if (offset >= plane.maxsize || offset + plane.chunk->size > plane.maxsize) {
        skip(buffer, "offset", "a picture placed past the end of its buffer");
        return;
    }
    // YUY2 packs two pixels into 4 bytes, so a width of 641 needs (642 / 2) * 4 = 1284 bytes a
    // row.
    const int rowBytes = order_ == SharedPixelOrder::yuy2 ? (width_ + 1) / 2 * 4 : width_ * bytesPerPixel(order_);
    // A stride of 0 means rows are packed tight.
    const int stride = plane.chunk->stride > 0 ? plane.chunk->stride : rowBytes;
    // A negative stride, for rows stored bottom-up, is refused.
    if (plane.chunk->stride < 0 || stride < rowBytes) {
        skip(buffer, "stride",
             "rows of " + std::to_string(plane.chunk->stride) + " bytes, under the " + std::to_string(rowBytes) +
                 " of its width");
        return;
    }
    SharedFrame shown;
    shown.data = static_cast<const std::uint8_t*>(plane.data) + offset;
    shown.bytes = plane.chunk->size;
    shown.width = width_;
    shown.height = height_;
    shown.stride = stride;
    shown.order = order_;
    shown.fullRange = fullRange_;
    shown.matrix = matrix_;
    // Planes that came apart, each in a data block of its own.
    for (std::uint32_t i = 1; i < frame->n_datas && i < 3; ++i) {
        const spa_data& more = frame->datas[i];
        if (!more.data || !more.chunk || more.chunk->offset >= more.maxsize) continue;
        // The plane's size is cut to what fits after its offset.
        shown.chroma[i - 1] = SharedPlane{static_cast<const std::uint8_t*>(more.data) + more.chunk->offset,
                                          std::min<std::size_t>(more.chunk->size, more.maxsize - more.chunk->offset),
                                          more.chunk->stride};
    }
    // The frame is kept only when visibleRegion() accepts it. Otherwise the skip line states the
    // bytes a whole picture needs.
    if (!visibleRegion(shown)) {
        // What a whole picture needs, planes one after the other.
        std::size_t needed = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_ - 1) +
                             static_cast<std::size_t>(rowBytes);
        // NV12 held in one block adds an interleaved chroma plane of stride bytes per row for half
        // the rows, rounded up.
        if (order_ == SharedPixelOrder::nv12 && !shown.chroma[0].data)
            needed += static_cast<std::size_t>(stride) * static_cast<std::size_t>((height_ + 1) / 2);
        // I420 held in one block adds two chroma planes at half the stride. With stride 1920 and
        // height 1080 that is 960 * 540 * 2 = 1036800 bytes.
        if (order_ == SharedPixelOrder::i420 && !shown.chroma[0].data)
            needed += static_cast<std::size_t>(stride / 2) * static_cast<std::size_t>((height_ + 1) / 2) * 2;
        skip(buffer, "size",
             "buffers of " + std::to_string(plane.chunk->size) + " bytes, under the " + std::to_string(needed) +
                 " of a picture");
        return;
    }
    // A crop is used only when both its sides are positive.
    if (const auto* crop = static_cast<const spa_meta_region*>(
            spa_buffer_find_meta_data(frame, SPA_META_VideoCrop, sizeof(spa_meta_region)));
        crop && crop->region.size.width > 0 && crop->region.size.height > 0) {
        shown.crop = FrameRegion{crop->region.position.x, crop->region.position.y,
                                 static_cast<int>(std::min<std::uint32_t>(crop->region.size.width, INT32_MAX)),
                                 static_cast<int>(std::min<std::uint32_t>(crop->region.size.height, INT32_MAX))};
    }
    ++pictures_;
    watch_->picture();
    // The frame held before is returned, since only the newest is kept.
    putBackWaiting();
    waiting_ = buffer;
    waitingFrame_ = shown;
    // The descriptor is kept so that take() can bracket its read of a DMA-BUF; -1 for memory.
    waitingFd_ = plane.type == SPA_DATA_DmaBuf ? static_cast<int>(plane.fd) : -1;
}

void PipeWireStream::bufferRemoved(pw_buffer* buffer) {
    // The buffer is not queued back, since PipeWire is removing it.
    if (buffer == waiting_) waiting_ = nullptr;
}

void PipeWireStream::putBackWaiting() {
    if (waiting_) pw_stream_queue_buffer(listeners_->stream, waiting_);
    waiting_ = nullptr;
}

// Gives the size and copy format of the held frame, so the caller can size its pool before take().
std::optional<PipeWireStream::Waiting> PipeWireStream::waiting() {
    LoopLock lock(loop_);
    if (!waiting_) return std::nullopt;
    const auto region = visibleRegion(waitingFrame_);
    // A held frame that visibleRegion() no longer accepts counts as none.
    if (!region) return std::nullopt;
    return Waiting{region->width, region->height, copyFormat(waitingFrame_)};
}

// Copies the held frame into a buffer from the pool and returns null when nothing was copied.
PixelBufferPtr PipeWireStream::take(PixelBufferPool& pool, int allocationThreshold) {
    // Copied under the loop's lock: the stream cannot drop the buffer meanwhile.
    LoopLock lock(loop_);
    PixelBufferPtr taken;
    const auto region = waiting_ ? visibleRegion(waitingFrame_) : std::nullopt;
    // The copy is made only when the visible size and the copy format match the pool.
    if (region && region->width == pool.width() && region->height == pool.height() &&
        pool.format() == copyFormat(waitingFrame_)) {
        auto [status, buffer] = pool.createPixelBuffer(allocationThreshold);
        if (status == PixelStatus::ok && buffer) {
            // The read is bracketed with DMA-BUF sync; for memory frames the fd is -1 and the
            // bracketing does nothing.
            syncDmaBuf(waitingFd_, true);
            const bool copied = copyFrame(waitingFrame_, *buffer);
            syncDmaBuf(waitingFd_, false);
            // When the copy fails, the frame stays held, so a later call can try again.
            if (copied) {
                taken = std::move(buffer);
                putBackWaiting();
            }
        }
    }
    return taken;
}

}  // namespace tabloom::plat
