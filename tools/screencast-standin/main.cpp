// tabloom_screencast_standin: a ScreenCast backend of the desktop portal
// (org.freedesktop.impl.portal.ScreenCast) that shares one PipeWire video
// node with a known moving picture, so the real xdg-desktop-portal and a
// real PipeWire can be tested without a compositor. Prints "node N" and
// "ready" once it serves, then one line per event; ends when its standard
// input closes.
#include <gio/gio.h>
#include <glib-unix.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <sys/mman.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Flushed at once, so a process reading the pipe sees each event as it happens.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Defaults to 640x480 BGRx at 30 fps with no crop; a cropX of -1 turns the crop off.
struct Settings {
    std::string busName;
    std::uint32_t format = SPA_VIDEO_FORMAT_BGRx;
    int width = 640;
    int height = 480;
    int stridePadding = 0;
    int fps = 30;
    // Where the picture lies in each frame; the rest is magenta, which no crop shows.
    int cropX = -1, cropY = 0, cropWidth = 0, cropHeight = 0;
    // The size SIGUSR1 changes the screen to.
    int resizeWidth = 0, resizeHeight = 0;
    // These three shape the answer to Start: a cancelled chooser, a chooser that never answers, or
    // whether restore data is honoured.
    bool cancel = false;
    bool chooserStays = false;
    bool acceptRestore = true;
    // Buffers labelled DMA-BUF (memory that is really a memfd) with a linear modifier.
    bool dmabuf = false;
    // What is wrong with the buffers: "" none, "stride" (under the picture's
    // width), "empty" (chunk size 0), "short" (chunk shorter than a picture),
    // "offset" (past the buffer), "corrupted" (every other frame flagged and
    // drawn magenta), "silent" (no buffer at all).
    std::string spoil;
    // Start grants a node that is not in PipeWire.
    bool grantMissing = false;
    // A camera node beside the screen, which the session manager prefers.
    bool camera = false;
};

// Maps --format names to SPA formats; an unknown name matches nothing and ends in usage.
const std::map<std::string, std::uint32_t> formats = {
    {"BGRx", SPA_VIDEO_FORMAT_BGRx}, {"BGRA", SPA_VIDEO_FORMAT_BGRA}, {"RGBx", SPA_VIDEO_FORMAT_RGBx},
    {"RGBA", SPA_VIDEO_FORMAT_RGBA}, {"xRGB", SPA_VIDEO_FORMAT_xRGB}, {"ARGB", SPA_VIDEO_FORMAT_ARGB},
    {"xBGR", SPA_VIDEO_FORMAT_xBGR}, {"ABGR", SPA_VIDEO_FORMAT_ABGR}, {"RGB", SPA_VIDEO_FORMAT_RGB},
    {"BGR", SPA_VIDEO_FORMAT_BGR},   {"NV12", SPA_VIDEO_FORMAT_NV12}, {"NV21", SPA_VIDEO_FORMAT_NV21},
    {"I420", SPA_VIDEO_FORMAT_I420}, {"YUY2", SPA_VIDEO_FORMAT_YUY2}, {"GRAY8", SPA_VIDEO_FORMAT_GRAY8}};

// The packed four-byte RGB formats, with or without alpha.
bool fourBytes(std::uint32_t format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx: case SPA_VIDEO_FORMAT_BGRA: case SPA_VIDEO_FORMAT_RGBx: case SPA_VIDEO_FORMAT_RGBA:
        case SPA_VIDEO_FORMAT_xRGB: case SPA_VIDEO_FORMAT_ARGB: case SPA_VIDEO_FORMAT_xBGR: case SPA_VIDEO_FORMAT_ABGR:
            return true;
        default:
            return false;
    }
}

// Bytes of the first plane's row for `width` pixels, before padding.
int rowBytes(std::uint32_t format, int width) {
    if (fourBytes(format)) return width * 4;
    switch (format) {
        // Rows are padded to a multiple of 4 bytes: a width of 5 in RGB gives 15 bytes, padded to
        // 16.
        case SPA_VIDEO_FORMAT_RGB: case SPA_VIDEO_FORMAT_BGR: return (width * 3 + 3) / 4 * 4;
        // Two pixels share four bytes, and an odd width rounds up: a width of 5 gives 3 pairs, or
        // 12 bytes.
        case SPA_VIDEO_FORMAT_YUY2: return (width + 1) / 2 * 4;
        // One byte a pixel, rounded up to 4: a width of 5 gives 8.
        default: return (width + 3) / 4 * 4;  // one byte a pixel in the first plane
    }
}

// A frame's bytes: planar formats hold their planes one after the other,
// the chroma rows of NV12 as long as the luma's, those of I420 half as long.
std::size_t frameBytes(std::uint32_t format, int stride, int height) {
    // For NV12 with stride 640 and height 481: luma is 307840 bytes, the chroma rows round up to
    // 241, and the chroma adds 154240 bytes.
    const auto luma = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const auto chromaRows = static_cast<std::size_t>((height + 1) / 2);
    switch (format) {
        case SPA_VIDEO_FORMAT_NV12: case SPA_VIDEO_FORMAT_NV21:
            return luma + static_cast<std::size_t>(stride) * chromaRows;
        case SPA_VIDEO_FORMAT_I420:
            // I420's U and V planes are each half the stride wide.
            return luma + 2 * static_cast<std::size_t>(stride / 2) * chromaRows;
        default:
            return luma;
    }
}

// Byte positions of red, green and blue in a pixel of `format`.
void channelsOf(std::uint32_t format, int& r, int& g, int& b) {
    // The default covers BGRx and BGRA: blue at 0, green at 1, red at 2.
    switch (format) {
        case SPA_VIDEO_FORMAT_RGBx: case SPA_VIDEO_FORMAT_RGBA: r = 0; g = 1; b = 2; return;
        case SPA_VIDEO_FORMAT_xRGB: case SPA_VIDEO_FORMAT_ARGB: r = 1; g = 2; b = 3; return;
        case SPA_VIDEO_FORMAT_xBGR: case SPA_VIDEO_FORMAT_ABGR: r = 3; g = 2; b = 1; return;
        default: r = 2; g = 1; b = 0; return;
    }
}

// The picture: red, green, blue and white quarters above a band at the
// bottom eighth where a grey bar moves one step a frame.
void pictureAt(int x, int y, int width, int height, int frame, std::uint8_t rgb[3]) {
    // The bar is a sixteenth of the width, at least 1 pixel, and moves 4 pixels a frame, wrapping
    // around. At width 640 the bar is 40 wide and wraps over 600, so frame 160 puts it at x 40.
    const int barWidth = std::max(1, width / 16);
    const int barX = (frame * 4) % std::max(1, width - barWidth);
    rgb[0] = rgb[1] = rgb[2] = 0;
    // At height 480 the band covers rows 420 to 479.
    if (y >= height * 7 / 8) {
        const std::uint8_t v = x >= barX && x < barX + barWidth ? 160 : 0;
        rgb[0] = rgb[1] = rgb[2] = v;
        return;
    }
    const bool right = x >= width / 2;
    // Splitting at 7/16 halves the area above the band.
    const bool lower = y >= height * 7 / 16;
    if (!right && !lower) rgb[0] = 255;
    else if (right && !lower) rgb[1] = 255;
    else if (!right && lower) rgb[2] = 255;
    else rgb[0] = rgb[1] = rgb[2] = 255;
}

// BT.601 video range, as a camera or a video file would send it.
std::uint8_t lumaOf(const std::uint8_t rgb[3]) {
    // BT.601 coefficients scaled by 256, with +0.5 to round. White gives 16 + 219 = 235.
    return static_cast<std::uint8_t>(16 + (65.738 * rgb[0] + 129.057 * rgb[1] + 25.064 * rgb[2]) / 256 + 0.5);
}
std::uint8_t cbOf(const std::uint8_t rgb[3]) {
    return static_cast<std::uint8_t>(128 + (-37.945 * rgb[0] - 74.494 * rgb[1] + 112.439 * rgb[2]) / 256 + 0.5);
}
std::uint8_t crOf(const std::uint8_t rgb[3]) {
    return static_cast<std::uint8_t>(128 + (112.439 * rgb[0] - 94.154 * rgb[1] - 18.285 * rgb[2]) / 256 + 0.5);
}

// Draws the picture of `frame` (or `solid` where given) at `origin` in `format`.
void drawPicture(std::uint8_t* origin, int stride, int width, int height, std::uint32_t format, int frame,
                 const std::uint8_t* solid = nullptr) {
    std::uint8_t rgb[3];
    // Returns the one shared `rgb` array, so each pointer is valid only until the next call. The
    // YUY2 branch reads `c` fully before sampling its second pixel.
    auto at = [&](int x, int y) {
        if (solid) std::memcpy(rgb, solid, 3);
        else pictureAt(x, y, width, height, frame, rgb);
        return rgb;
    };
    if (fourBytes(format)) {
        int r = 0, g = 0, b = 0;
        channelsOf(format, r, g, b);
        // The four byte positions sum to 0+1+2+3 = 6, so the index left over is the alpha or
        // padding byte.
        const int alpha = 6 - r - g - b;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                std::uint8_t* px = origin + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
                const std::uint8_t* c = at(x, y);
                px[r] = c[0];
                px[g] = c[1];
                px[b] = c[2];
                // The padding byte of x formats is also set to 255.
                px[alpha] = 255;
            }
        return;
    }
    const auto row = [&](int y) { return origin + static_cast<std::size_t>(y) * stride; };
    switch (format) {
        case SPA_VIDEO_FORMAT_RGB:
        case SPA_VIDEO_FORMAT_BGR: {
            const bool rgbOrder = format == SPA_VIDEO_FORMAT_RGB;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t* c = at(x, y);
                    std::uint8_t* px = row(y) + x * 3;
                    // BGR swaps red and blue.
                    px[0] = rgbOrder ? c[0] : c[2];
                    px[1] = c[1];
                    px[2] = rgbOrder ? c[2] : c[0];
                }
            return;
        }
        case SPA_VIDEO_FORMAT_GRAY8:
            // Full-range luma, the only range grey has.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const std::uint8_t* c = at(x, y);
                    // The weights sum to 256, and +128 rounds before the shift.
                    row(y)[x] = static_cast<std::uint8_t>((77 * c[0] + 150 * c[1] + 29 * c[2] + 128) >> 8);
                }
            return;
        case SPA_VIDEO_FORMAT_YUY2:
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; x += 2) {
                    std::uint8_t* px = row(y) + x * 2;
                    const std::uint8_t* c = at(x, y);
                    px[0] = lumaOf(c);
                    px[1] = cbOf(c);
                    px[3] = crOf(c);
                    px[2] = lumaOf(at(std::min(x + 1, width - 1), y));
                }
            return;
        default: {  // NV12, NV21, I420
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) row(y)[x] = lumaOf(at(x, y));
            // The chroma planes start right after the luma plane.
            std::uint8_t* chroma = origin + static_cast<std::size_t>(stride) * height;
            const int chromaStride = format == SPA_VIDEO_FORMAT_I420 ? stride / 2 : stride;
            const std::size_t chromaPlane = static_cast<std::size_t>(chromaStride) * ((height + 1) / 2);
            // One chroma sample for each 2x2 block, taken from its top-left pixel.
            for (int y = 0; y < height; y += 2)
                for (int x = 0; x < width; x += 2) {
                    const std::uint8_t* c = at(x, y);
                    const std::size_t line = static_cast<std::size_t>(y / 2) * chromaStride;
                    if (format == SPA_VIDEO_FORMAT_I420) {
                        // I420 puts the U plane first and the V plane chromaPlane bytes after it.
                        chroma[line + x / 2] = cbOf(c);
                        chroma[chromaPlane + line + x / 2] = crOf(c);
                    } else {
                        const bool nv21 = format == SPA_VIDEO_FORMAT_NV21;
                        // NV12 interleaves U then V, and NV21 V then U.
                        chroma[line + x] = nv21 ? crOf(c) : cbOf(c);
                        chroma[line + x + 1] = nv21 ? cbOf(c) : crOf(c);
                    }
                }
            return;
        }
    }
}

// One PipeWire output stream on its own thread loop, used for the screen and, when enabled, a
// second camera instance.
struct Producer {
    Settings* settings = nullptr;
    // The camera beside the screen: a small yellow picture in BGRx, shared memory.
    bool camera = false;
    pw_thread_loop* loop = nullptr;
    pw_context* context = nullptr;
    pw_core* core = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    spa_source* timer = nullptr;
    // Atomic because the PipeWire thread sets it while the GLib main thread polls it.
    std::atomic<std::uint32_t> nodeId{SPA_ID_INVALID};
    // Asked by SIGUSR1 and SIGUSR2.
    std::atomic<bool> resizeAsked{false};
    std::atomic<bool> removeAsked{false};
    // Below: the loop's lock.
    int width = 0, height = 0;            // asked for
    int frameWidth = 0, frameHeight = 0;  // negotiated
    int frames = 0;
    bool removed = false;
    bool streaming = false;
};

// The camera is always BGRx shared memory, with no DMA-BUF and no stride padding.
std::uint32_t formatOf(const Producer& p) { return p.camera ? std::uint32_t{SPA_VIDEO_FORMAT_BGRx} : p.settings->format; }
bool dmabufOf(const Producer& p) { return !p.camera && p.settings->dmabuf; }
int frameStride(const Producer& p) {
    return rowBytes(formatOf(p), p.frameWidth) + (p.camera ? 0 : p.settings->stridePadding);
}
std::size_t bufferBytes(const Producer& p) { return frameBytes(formatOf(p), frameStride(p), p.frameHeight); }
// A frame holds the picture inside the crop region when there is one.
int outerWidth(const Settings& s, int width) { return s.cropX >= 0 ? width + s.cropX + 8 : width; }
// Tests cropX, as outerWidth does, because a cropY of 0 is a valid crop.
int outerHeight(const Settings& s, int height) { return s.cropX >= 0 ? height + s.cropY + 8 : height; }

// Builds the EnumFormat offer: a fixed size, a variable frame rate of 0/1, and the --fps value as
// the maximum.
const spa_pod* formatParam(spa_pod_builder& builder, const Producer& p) {
    const spa_rectangle size{static_cast<std::uint32_t>(p.camera ? p.width : outerWidth(*p.settings, p.width)),
                             static_cast<std::uint32_t>(p.camera ? p.height : outerHeight(*p.settings, p.height))};
    const spa_fraction rate{0, 1};
    const spa_fraction maxRate{static_cast<std::uint32_t>(p.settings->fps), 1};
    spa_pod_frame frame{};
    spa_pod_builder_push_object(&builder, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(&builder, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(formatOf(p)),
                        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_Fraction(&rate), SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_Fraction(&maxRate), 0);
    if (dmabufOf(p)) {
        // DRM_FORMAT_MOD_LINEAR, which a reader must take.
        spa_pod_builder_prop(&builder, SPA_FORMAT_VIDEO_modifier, SPA_POD_PROP_FLAG_MANDATORY);
        spa_pod_builder_long(&builder, 0);
    }
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&builder, &frame));
}

// Once a format is agreed, the frame size is recorded and the buffer parameters are published.
// These are 2 to 8 buffers (4 preferred), one block each, with size and stride from the agreed
// size, and memfd or DMA-BUF data. Header and video-crop metadata are added for sendFrame to fill.
void onParamChanged(void* data, std::uint32_t id, const spa_pod* param) {
    auto* p = static_cast<Producer*>(data);
    if (id != SPA_PARAM_Format || !param) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    p->frameWidth = static_cast<int>(info.size.width);
    p->frameHeight = static_cast<int>(info.size.height);
    if (!p->camera) say("format " + std::to_string(p->frameWidth) + "x" + std::to_string(p->frameHeight));
    // 1024 bytes hold the three small parameter objects.
    std::uint8_t scratch[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(scratch, sizeof scratch);
    const int stride = frameStride(*p);
    const spa_pod* params[3];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
        SPA_POD_CHOICE_RANGE_Int(4, 2, 8), SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size,
        SPA_POD_Int(static_cast<int>(bufferBytes(*p))), SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << (dmabufOf(*p) ? int{SPA_DATA_DmaBuf} : int{SPA_DATA_MemFd}))));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_header))));
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta, SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(sizeof(spa_meta_region))));
    pw_stream_update_params(p->stream, params, 3);
}

// DMA-BUF-labelled buffers: memfd memory this program maps and fills, handed
// out as a DMA-BUF with a linear layout, which is what a reader maps too.
void onAddBuffer(void* data, pw_buffer* buffer) {
    auto* p = static_cast<Producer*>(data);
    if (!dmabufOf(*p)) return;
    spa_data& plane = buffer->buffer->datas[0];
    const std::size_t bytes = bufferBytes(*p);
    // On any failure the plane keeps no data, so sendFrame hands that buffer back without drawing.
    const int fd = memfd_create("tabloom-standin-dmabuf", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0) return;
    void* mapped = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        ::close(fd);
        return;
    }
    plane.type = SPA_DATA_DmaBuf;
    plane.flags = SPA_DATA_FLAG_READWRITE;
    plane.fd = fd;
    plane.mapoffset = 0;
    plane.maxsize = static_cast<std::uint32_t>(bytes);
    plane.data = mapped;
}

// Undoes onAddBuffer for DMA-BUF buffers; other buffers belong to PipeWire.
void onRemoveBuffer(void* data, pw_buffer* buffer) {
    auto* p = static_cast<Producer*>(data);
    if (!dmabufOf(*p)) return;
    spa_data& plane = buffer->buffer->datas[0];
    if (plane.data) munmap(plane.data, plane.maxsize);
    if (plane.fd >= 0) ::close(static_cast<int>(plane.fd));
    plane.data = nullptr;
    plane.fd = -1;
}

void onStateChanged(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* p = static_cast<Producer*>(data);
    // onTimer sends frames only while this is true.
    p->streaming = state == PW_STREAM_STATE_STREAMING;
    const std::string what = p->camera ? "camera " : "";
    // The node id is read the first time the stream pauses and is printed as "node N". main prints
    // "ready" only after it is set.
    if (state == PW_STREAM_STATE_PAUSED && p->nodeId == SPA_ID_INVALID) {
        p->nodeId = pw_stream_get_node_id(p->stream);
        say(what + "node " + std::to_string(p->nodeId.load()));
    }
    say(what + "state " + pw_stream_state_as_string(state) + (error ? std::string(" ") + error : ""));
}

// Built by an immediately invoked lambda, so every event not set here stays null.
const pw_stream_events streamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = onStateChanged;
    events.param_changed = onParamChanged;
    events.add_buffer = onAddBuffer;
    events.remove_buffer = onRemoveBuffer;
    return events;
}();

void sendFrame(Producer& p) {
    const Settings& s = *p.settings;
    // "silent" never dequeues, so the node delivers no frames at all.
    if (!p.camera && s.spoil == "silent") return;
    pw_buffer* buffer = pw_stream_dequeue_buffer(p.stream);
    if (!buffer) return;
    spa_buffer* frame = buffer->buffer;
    spa_data& plane = frame->datas[0];
    const int stride = frameStride(p);
    const auto bytes = static_cast<std::uint32_t>(bufferBytes(p));
    // A buffer with no memory, or one too small for a frame, is handed back unused.
    if (!plane.data || plane.maxsize < bytes) {
        pw_stream_queue_buffer(p.stream, buffer);
        return;
    }
    auto* pixels = static_cast<std::uint8_t*>(plane.data);
    const std::uint32_t format = formatOf(p);
    // Every other frame of a "corrupted" screen is flagged so, and shows magenta.
    const bool corrupted = !p.camera && s.spoil == "corrupted" && p.frames % 2 == 1;
    static const std::uint8_t magenta[3] = {255, 0, 255};
    static const std::uint8_t yellow[3] = {255, 255, 0};
    int pictureX = 0, pictureY = 0, pictureWidth = p.frameWidth, pictureHeight = p.frameHeight;
    // With a crop, the whole frame is painted magenta first, then the picture goes inside. Its
    // size inverts outerWidth: 658 - 10 - 8 = 640.
    if (!p.camera && s.cropX >= 0) {
        // Magenta round the picture: a reader that ignores the crop shows it.
        drawPicture(pixels, stride, p.frameWidth, p.frameHeight, format, 0, magenta);
        pictureX = s.cropX;
        pictureY = s.cropY;
        pictureWidth = p.frameWidth - s.cropX - 8;
        pictureHeight = p.frameHeight - s.cropY - 8;
    }
    // The x offset assumes four bytes a pixel; main refuses a crop for any other format.
    drawPicture(pixels + pictureY * stride + pictureX * 4, stride, pictureWidth, pictureHeight, format, p.frames,
                p.camera ? yellow : corrupted ? magenta : nullptr);
    if (auto* crop = static_cast<spa_meta_region*>(spa_buffer_find_meta_data(frame, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
        // The crop region is all zeros when no crop is set.
        crop->region.position.x = s.cropX >= 0 ? pictureX : 0;
        crop->region.position.y = s.cropX >= 0 ? pictureY : 0;
        crop->region.size.width = s.cropX >= 0 ? static_cast<std::uint32_t>(pictureWidth) : 0;
        crop->region.size.height = s.cropX >= 0 ? static_cast<std::uint32_t>(pictureHeight) : 0;
    }
    if (auto* header = static_cast<spa_meta_header*>(spa_buffer_find_meta_data(frame, SPA_META_Header, sizeof(spa_meta_header)))) {
        header->flags = corrupted ? SPA_META_HEADER_FLAG_CORRUPTED : 0;
        header->seq = static_cast<std::uint64_t>(p.frames);
        // pts is set to -1 rather than a clock time.
        header->pts = -1;
    }
    plane.chunk->offset = 0;
    plane.chunk->size = bytes;
    plane.chunk->stride = stride;
    if (!p.camera) {
        // Each spoil overwrites one chunk field after a correct frame has been drawn: "stride"
        // halves the row bytes, "offset" points 64 bytes past the buffer's end.
        if (s.spoil == "stride") plane.chunk->stride = rowBytes(format, p.frameWidth) / 2;
        if (s.spoil == "empty") plane.chunk->size = 0;
        if (s.spoil == "short") plane.chunk->size = bytes / 2;
        if (s.spoil == "offset") plane.chunk->offset = plane.maxsize + 64;
    }
    pw_stream_queue_buffer(p.stream, buffer);
    // As the graph's driver, the stream starts each cycle itself once a buffer is queued.
    pw_stream_trigger_process(p.stream);
    ++p.frames;
}

// Runs on the PipeWire loop thread every 1/fps seconds.
void onTimer(void* data, std::uint64_t) {
    auto& p = *static_cast<Producer*>(data);
    // Idle until the stream is streaming and a format is agreed, and for good once the node is
    // removed.
    if (p.removed || !p.streaming || p.frameWidth < 1) return;
    const Settings& s = *p.settings;
    if (p.removeAsked) {
        p.removed = true;
        pw_stream_disconnect(p.stream);
        say("node removed");
        return;
    }
    // The exchange clears the request, so one SIGUSR1 causes at most one resize. It is ignored
    // without --resize-to or when the size already matches.
    if (!p.camera && p.resizeAsked.exchange(false) && s.resizeWidth > 0 && p.width != s.resizeWidth) {
        p.width = s.resizeWidth;
        p.height = s.resizeHeight;
        std::uint8_t scratch[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(scratch, sizeof scratch);
        const spa_pod* params[1] = {formatParam(builder, p)};
        pw_stream_update_params(p.stream, params, 1);
        say("resized " + std::to_string(p.width) + "x" + std::to_string(p.height));
        // No frame this tick; frames resume once the new size has been agreed.
        return;
    }
    // Compares the outer width because frameWidth includes the crop margin.
    if (!p.camera && outerWidth(s, p.width) != p.frameWidth) return;  // the new size is still being agreed
    sendFrame(p);
}

// Order: pw_init, then the loop, context and core, the stream and its listener, connect, the
// timer, and finally the loop thread starts.
bool startProducer(Producer& p) {
    pw_init(nullptr, nullptr);
    // The camera is always 320x240.
    p.width = p.camera ? 320 : p.settings->width;
    p.height = p.camera ? 240 : p.settings->height;
    p.loop = pw_thread_loop_new(p.camera ? "standin.camera" : "standin.pipewire", nullptr);
    p.context = pw_context_new(pw_thread_loop_get_loop(p.loop), nullptr, 0);
    p.core = pw_context_connect(p.context, nullptr, 0);
    if (!p.core) {
        say("no pipewire");
        return false;
    }
    // The camera ranks above every screen: a session manager that links a
    // video stream to the default source picks it.
    p.stream = p.camera ? pw_stream_new(p.core, "tabloom stand-in camera",
                                        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                          PW_KEY_MEDIA_ROLE, "Camera", PW_KEY_PRIORITY_SESSION, "2000",
                                                          PW_KEY_NODE_NAME, "tabloom-standin-camera", nullptr))
                        : pw_stream_new(p.core, "tabloom stand-in screen",
                                        pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                          PW_KEY_MEDIA_ROLE, "Screen", nullptr));
    pw_stream_add_listener(p.stream, &p.listener, &streamEvents, &p);
    std::uint8_t scratch[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(scratch, sizeof scratch);
    const spa_pod* params[1] = {formatParam(builder, p)};
    // With DMA-BUF the stream allocates its own buffers through onAddBuffer; otherwise PipeWire
    // maps the memory.
    const auto allocation = dmabufOf(p) ? PW_STREAM_FLAG_ALLOC_BUFFERS : PW_STREAM_FLAG_MAP_BUFFERS;
    pw_stream_connect(p.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER | allocation), params, 1);
    pw_loop* loop = pw_thread_loop_get_loop(p.loop);
    p.timer = pw_loop_add_timer(loop, onTimer, &p);
    // At 30 fps, the interval is 33,333,333 ns.
    timespec interval{0, 1'000'000'000L / p.settings->fps};
    pw_loop_update_timer(loop, p.timer, &interval, &interval, false);
    pw_thread_loop_start(p.loop);
    return true;
}

// --- the portal backend on the session bus

const char* introspection = R"(<node>
  <interface name="org.freedesktop.impl.portal.ScreenCast">
    <method name="CreateSession">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="SelectSources">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <method name="Start">
      <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
      <arg type="s" name="app_id" direction="in"/><arg type="s" name="parent_window" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
    </method>
    <property name="AvailableSourceTypes" type="u" access="read"/>
    <property name="AvailableCursorModes" type="u" access="read"/>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.freedesktop.impl.portal.Session">
    <method name="Close"/>
    <signal name="Closed"/>
    <property name="version" type="u" access="read"/>
  </interface>
</node>)";

// Shared by the D-Bus handlers. restoring and persistMode record each session's SelectSources
// options for Start. `unanswered` holds Start calls left pending.
struct Backend {
    Settings* settings = nullptr;
    Producer* producer = nullptr;
    Producer* camera = nullptr;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* info = nullptr;
    // Session path -> its registration, and what SelectSources said.
    std::map<std::string, unsigned> sessions;
    std::map<std::string, bool> restoring;
    std::map<std::string, std::uint32_t> persistMode;
    std::vector<GDBusMethodInvocation*> unanswered;
};

// A reply of the given response code with an empty results dictionary.
GVariant* emptyResults(std::uint32_t response) {
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
    return g_variant_new("(u@a{sv})", response, g_variant_builder_end(&results));
}

// Close unregisters that session's object and forgets it. Every call, even an unknown session,
// gets an empty reply.
void onSessionCall(GDBusConnection*, const char*, const char* path, const char*, const char* method, GVariant*,
                   GDBusMethodInvocation* invocation, gpointer data) {
    auto* backend = static_cast<Backend*>(data);
    if (std::strcmp(method, "Close") == 0) {
        if (auto it = backend->sessions.find(path); it != backend->sessions.end()) {
            g_dbus_connection_unregister_object(backend->bus, it->second);
            backend->sessions.erase(it);
        }
        say("session closed");
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

// The session's only property, `version`, is always 1.
GVariant* sessionProperty(GDBusConnection*, const char*, const char*, const char*, const char*, GError**, gpointer) {
    return g_variant_new_uint32(1);
}

void onScreenCastCall(GDBusConnection* bus, const char*, const char*, const char*, const char* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* backend = static_cast<Backend*>(data);
    const char* handle = nullptr;
    const char* session = nullptr;
    const char* appId = nullptr;
    if (std::strcmp(method, "CreateSession") == 0) {
        GVariant* options = nullptr;
        // The "&" strings are borrowed from `parameters`; the options dictionary is a new
        // reference, released at once.
        g_variant_get(parameters, "(&o&o&s@a{sv})", &handle, &session, &appId, &options);
        g_variant_unref(options);
        static const GDBusInterfaceVTable vtable = {onSessionCall, sessionProperty, nullptr, {}};
        // Registers the Session interface, the second in the introspection data, at the path the
        // portal passed.
        const unsigned id = g_dbus_connection_register_object(bus, session, backend->info->interfaces[1], &vtable,
                                                              backend, nullptr, nullptr);
        backend->sessions[session] = id;
        say("session created");
        g_dbus_method_invocation_return_value(invocation, emptyResults(0));
        return;
    }
    if (std::strcmp(method, "SelectSources") == 0) {
        GVariant* options = nullptr;
        g_variant_get(parameters, "(&o&o&s@a{sv})", &handle, &session, &appId, &options);
        // Only the presence of restore_data is recorded, not its contents.
        GVariant* restore = g_variant_lookup_value(options, "restore_data", G_VARIANT_TYPE("(suv)"));
        backend->restoring[session] = restore != nullptr;
        if (restore) g_variant_unref(restore);
        std::uint32_t persist = 0;
        // A missing persist_mode leaves 0.
        g_variant_lookup(options, "persist_mode", "u", &persist);
        backend->persistMode[session] = persist;
        std::uint32_t cursor = 0;
        const bool cursorAsked = g_variant_lookup(options, "cursor_mode", "u", &cursor);
        say("sources selected persist " + std::to_string(persist) + (cursorAsked ? " cursor " + std::to_string(cursor) : "") +
            (backend->restoring[session] ? " with restore data" : ""));
        g_variant_unref(options);
        g_dbus_method_invocation_return_value(invocation, emptyResults(0));
        return;
    }
    if (std::strcmp(method, "Start") == 0) {
        const char* parent = nullptr;
        GVariant* options = nullptr;
        g_variant_get(parameters, "(&o&o&s&s@a{sv})", &handle, &session, &appId, &parent, &options);
        g_variant_unref(options);
        // The chooser is skipped only when SelectSources carried restore data and --restore was
        // not refuse.
        const bool restored = backend->restoring[session] && backend->settings->acceptRestore;
        if (!restored) {
            say("chooser shown");
            if (backend->settings->chooserStays) {
                // The user has not chosen yet: no answer.
                backend->unanswered.push_back(invocation);
                return;
            }
            if (backend->settings->cancel) {
                say("chooser cancelled");
                // Response 1 with empty results is the cancel answer.
                g_dbus_method_invocation_return_value(invocation, emptyResults(1));
                return;
            }
        } else {
            say("restored");
        }
        const Settings& s = *backend->settings;
        GVariantBuilder stream;
        g_variant_builder_init(&stream, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&stream, "{sv}", "size", g_variant_new("(ii)", s.width, s.height));
        g_variant_builder_add(&stream, "{sv}", "position", g_variant_new("(ii)", 0, 0));
        g_variant_builder_add(&stream, "{sv}", "source_type", g_variant_new_uint32(1));
        GVariantBuilder streams;
        g_variant_builder_init(&streams, G_VARIANT_TYPE("a(ua{sv})"));
        // A node that is not there: one far past any PipeWire hands out here.
        const std::uint32_t granted = s.grantMissing ? backend->producer->nodeId.load() + 100000 : backend->producer->nodeId.load();
        say("granted node " + std::to_string(granted));
        g_variant_builder_add(&streams, "(u@a{sv})", granted, g_variant_builder_end(&stream));
        GVariantBuilder results;
        g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&results, "{sv}", "streams", g_variant_builder_end(&streams));
        // Echoes the persist mode asked for and always returns the same restore data, so a later
        // session can offer it back.
        g_variant_builder_add(&results, "{sv}", "persist_mode", g_variant_new_uint32(backend->persistMode[session]));
        g_variant_builder_add(&results, "{sv}", "restore_data",
                              g_variant_new("(suv)", "tabloom-standin", 1u, g_variant_new_string("monitor-0")));
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@a{sv})", 0u, g_variant_builder_end(&results)));
        return;
    }
    // Any other method gets the standard UnknownMethod error.
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
}

GVariant* screenCastProperty(GDBusConnection*, const char*, const char*, const char*, const char* name, GError**,
                             gpointer) {
    if (std::strcmp(name, "AvailableSourceTypes") == 0) return g_variant_new_uint32(1 | 2);
    if (std::strcmp(name, "AvailableCursorModes") == 0) return g_variant_new_uint32(1 | 2);
    return g_variant_new_uint32(4);
}

// Both sides must lie between 1 and 32768.
bool parseSize(const char* text, int& width, int& height) {
    return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0 && width <= 32768 &&
           height <= 32768;
}

// Exit status 2 marks bad arguments.
int usage() {
    std::fprintf(stderr,
                 "usage: tabloom_screencast_standin --bus-name NAME\n"
                 "       [--format BGRx|BGRA|RGBx|RGBA|xRGB|ARGB|xBGR|ABGR|RGB|BGR|NV12|NV21|I420|YUY2|GRAY8]\n"
                 "       [--size WxH] [--stride-padding BYTES] [--fps N] [--crop X,Y] [--dmabuf yes]\n"
                 "       [--spoil stride|empty|short|offset|corrupted|silent] [--grant missing] [--camera yes]\n"
                 "       [--resize-to WxH] [--cancel yes] [--chooser-stays yes] [--restore accept|refuse]\n"
                 "SIGUSR1 changes the screen's size to --resize-to; SIGUSR2 removes the node, as\n"
                 "a desktop does when the user stops sharing.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    // Options come in name and value pairs; a final name without a value ends in usage.
    for (int i = 1; i + 1 < argc + 1; i += 2) {
        if (i + 1 >= argc) return usage();
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        // A known name with an invalid value, such as an unknown format or a bad size, matches no
        // branch and falls through to usage.
        if (name == "--bus-name") settings.busName = value;
        else if (name == "--format" && formats.count(value)) settings.format = formats.at(value);
        else if (name == "--size" && parseSize(value, settings.width, settings.height)) {}
        else if (name == "--stride-padding") settings.stridePadding = std::atoi(value);
        else if (name == "--fps") settings.fps = std::max(1, std::atoi(value));
        else if (name == "--crop" && std::sscanf(value, "%d,%d", &settings.cropX, &settings.cropY) == 2) {}
        else if (name == "--resize-to" && parseSize(value, settings.resizeWidth, settings.resizeHeight)) {}
        else if (name == "--cancel") settings.cancel = std::string(value) == "yes";
        else if (name == "--chooser-stays") settings.chooserStays = std::string(value) == "yes";
        else if (name == "--restore") settings.acceptRestore = std::string(value) == "accept";
        else if (name == "--dmabuf") settings.dmabuf = std::string(value) == "yes";
        else if (name == "--spoil") settings.spoil = value;
        else if (name == "--grant") settings.grantMissing = std::string(value) == "missing";
        else if (name == "--camera") settings.camera = std::string(value) == "yes";
        else return usage();
    }
    if (settings.busName.empty()) return usage();

    // A crop needs a four-byte format, because sendFrame offsets the picture by 4 bytes a pixel.
    if (settings.cropX >= 0 && !fourBytes(settings.format)) return usage();
    Producer producer;
    producer.settings = &settings;
    if (!startProducer(producer)) return 1;
    // The camera producer always exists, but it is started only with --camera; otherwise its loop
    // stays null, which shutdown checks.
    Producer camera;
    camera.settings = &settings;
    camera.camera = true;
    if (settings.camera && !startProducer(camera)) return 1;

    GError* error = nullptr;
    Backend backend;
    backend.settings = &settings;
    backend.producer = &producer;
    backend.camera = &camera;
    backend.bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!backend.bus) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    backend.info = g_dbus_node_info_new_for_xml(introspection, &error);
    static const GDBusInterfaceVTable vtable = {onScreenCastCall, screenCastProperty, nullptr, {}};
    // The ScreenCast interface, the first in the introspection data, is served at the portal's
    // desktop object path.
    g_dbus_connection_register_object(backend.bus, "/org/freedesktop/portal/desktop", backend.info->interfaces[0],
                                      &vtable, &backend, nullptr, &error);
    GVariant* owned = g_dbus_connection_call_sync(
        backend.bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", settings.busName.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &error);
    if (!owned) {
        std::fprintf(stderr, "cannot own %s: %s\n", settings.busName.c_str(), error->message);
        return 1;
    }
    g_variant_unref(owned);

    GMainLoop* mainLoop = g_main_loop_new(nullptr, FALSE);
    // The node id comes once PipeWire has made the node.
    g_timeout_add(20, [](gpointer data) -> gboolean {
        auto* b = static_cast<Backend*>(data);
        if (b->producer->nodeId == SPA_ID_INVALID) return G_SOURCE_CONTINUE;
        if (b->settings->camera && b->camera->nodeId == SPA_ID_INVALID) return G_SOURCE_CONTINUE;
        say("ready");
        return G_SOURCE_REMOVE;
    }, &backend);
    // GLib runs these signal handlers on the main loop; they only set flags that onTimer reads on
    // the PipeWire thread.
    g_unix_signal_add(SIGUSR1, [](gpointer data) -> gboolean {
        static_cast<Producer*>(data)->resizeAsked = true;
        return G_SOURCE_CONTINUE;
    }, &producer);
    g_unix_signal_add(SIGUSR2, [](gpointer data) -> gboolean {
        static_cast<Producer*>(data)->removeAsked = true;
        return G_SOURCE_CONTINUE;
    }, &producer);
    // Reading drains standard input; end of file or an error quits the main loop.
    g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), [](int fd, GIOCondition, gpointer loop) -> gboolean {
        char buffer[256];
        if (::read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, mainLoop);
    g_main_loop_run(mainLoop);
    // The PipeWire threads stop only after the main loop has ended.
    pw_thread_loop_stop(producer.loop);
    if (camera.loop) pw_thread_loop_stop(camera.loop);
    return 0;
}
