#include "platform/video/CompressionSession.h"

#include <x264.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/log/SystemLog.h"
#include "platform/video/LastConversion.h"
#include "platform/video/PixelBufferPool.h"
#include "platform/video/PixelTransfer.h"
#include "platform/video/RepeatedPictures.h"

namespace tabloom::plat {
namespace {

// Speed class of the encoder. Ultrafast with CABAC switched back on keeps the
// stream Main profile at a small cost. Four slice threads: each frame comes
// out of the call that took it in (frame threads would hold frames back), with
// about the CPU time of one thread and less latency than one thread or a
// slice per core (bench/encoder_pipeline.cpp measures both).
constexpr const char* x264Preset = "ultrafast";
constexpr int x264Threads = 4;  // 0: as many slices as the machine has cores
constexpr double maxFrameSeconds = 1.0;
// How long x264 goes on sharpening a still picture after it came and after
// a later keyframe of it, on every how many frames after such a keyframe,
// and the most time its rate control may not see.
constexpr double refineNewSeconds = 2.0;
constexpr double refineKeyFrameSeconds = 1.0;
constexpr int keyFrameRefineEvery = 3;
constexpr double maxUnseenSeconds = 0.5;

void x264Log(void*, int level, const char* format, va_list args) {
    if (level > X264_LOG_WARNING) return;
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    std::string line(text);
    while (!line.empty() && line.back() == '\n') line.pop_back();
    platformLog(level == X264_LOG_ERROR ? LogLevel::error : LogLevel::warning, "x264", line);
}

std::optional<std::int64_t> integer(const CompressionValue& value) {
    if (auto* v = std::get_if<std::int64_t>(&value)) return *v;
    return std::nullopt;
}

}  // namespace

std::string_view compressionPropertyName(CompressionProperty key) {
    switch (key) {
        case CompressionProperty::realTime: return "RealTime";
        case CompressionProperty::profileLevel: return "ProfileLevel";
        case CompressionProperty::allowFrameReordering: return "AllowFrameReordering";
        case CompressionProperty::averageBitRate: return "AverageBitRate";
        case CompressionProperty::expectedFrameRate: return "ExpectedFrameRate";
        case CompressionProperty::maxKeyFrameInterval: return "MaxKeyFrameInterval";
        case CompressionProperty::colorPrimaries: return "ColorPrimaries";
        case CompressionProperty::transferFunction: return "TransferFunction";
        case CompressionProperty::yCbCrMatrix: return "YCbCrMatrix";
    }
    return "Unknown";
}

struct CompressionSession::Engine {
    struct Config {
        bool realTime = true;
        int bitrate = 2'000'000;
        int fps = 30;
        int maxKeyFrameInterval = 0;
        int colorPrimaries = ColorCode::bt709;
        int transferFunction = ColorCode::bt709;
        int yCbCrMatrix = ColorCode::bt709;
    };

    Engine(int w, int h) : width(w), height(h) {}

    const int width;
    const int height;
    std::atomic<bool> invalidated{false};

    std::mutex mutex;  // guards config
    Config config;

    // Used on the output queue only.
    x264_t* encoder = nullptr;
    x264_param_t param{};
    std::shared_ptr<const FormatDescription> format;
    std::int64_t frameNumber = 0;
    std::int64_t lastKeyFrame = 0;
    double lastPtsSeconds = NAN;
    // Set while the stream allows it and its last frame came out as a picture.
    std::optional<RepeatedPictures> repeats;
    bool canRepeat = false;
    // Until when the still picture goes through x264, and on which frames:
    // every `refineEvery`th since x264's last.
    double refineUntil = -INFINITY;
    int refineEvery = 1;
    int repeatsSinceEncoded = 0;

    ~Engine() {
        if (encoder) x264_encoder_close(encoder);
    }

    // The rate control of x264 without lookahead counts every frame as
    // 1/fps long, fps being the rate the encoder opened with (a reconfig
    // cannot change it). Frames come at the pace of the screen and of the
    // pacing instead, so each frame gets the budget of the time it stands
    // for: the rate x264 sees is the bitrate scaled by that time times fps.
    // The buffer stays one second of the real bitrate.
    static void applyRate(x264_param_t& p, int bitrate, double frameSeconds) {
        const double fps = static_cast<double>(p.i_fps_num) / p.i_fps_den;
        const int frameKbps = std::max(1, static_cast<int>(std::lround(bitrate * frameSeconds * fps / 1000.0)));
        p.rc.i_rc_method = X264_RC_ABR;
        p.rc.i_bitrate = frameKbps;
        p.rc.i_vbv_max_bitrate = frameKbps;
        p.rc.i_vbv_buffer_size = std::max(1, bitrate / 1000);
    }

    // The time a frame stands for: since the frame before it, at most a
    // second (a pause is not saved up); the first one stands for 1/fps.
    double frameSeconds(MediaTime pts, int fps) {
        const double now = pts.seconds();
        const double previous = std::exchange(lastPtsSeconds, now);
        if (std::isnan(previous) || now <= previous) return 1.0 / std::max(1, fps);
        return std::min(now - previous, maxFrameSeconds);
    }

    int open(PixelFormat inputFormat, const Config& c) {
        if (x264_param_default_preset(&param, x264Preset, c.realTime ? "zerolatency" : nullptr) < 0)
            return CompressionStatus::encoderFailed;
        param.i_threads = x264Threads;
        param.i_width = width;
        param.i_height = height;
        param.i_csp = X264_CSP_NV12;
        param.i_bframe = 0;
        param.b_cabac = 1;
        // Keyframes only where asked or where the interval says.
        param.i_keyint_max = X264_KEYINT_MAX_INFINITE;
        param.i_scenecut_threshold = 0;
        param.b_repeat_headers = 0;
        param.b_annexb = 0;
        param.b_vfr_input = 0;
        param.vui.i_colorprim = c.colorPrimaries;
        param.vui.i_transfer = c.transferFunction;
        param.vui.i_colmatrix = inputFormat == PixelFormat::bgra ? PixelTransfer::rgbConversionMatrix : c.yCbCrMatrix;
        param.vui.b_fullrange = inputFormat != PixelFormat::yuv420v;
        param.pf_log = x264Log;
        param.i_log_level = X264_LOG_WARNING;
        param.i_fps_num = static_cast<std::uint32_t>(std::max(1, c.fps));
        param.i_fps_den = 1;
        applyRate(param, c.bitrate, 1.0 / param.i_fps_num);
        if (x264_param_apply_profile(&param, "main") < 0) return CompressionStatus::encoderFailed;
        encoder = x264_encoder_open(&param);
        if (!encoder) return CompressionStatus::encoderFailed;

        x264_nal_t* nals = nullptr;
        int count = 0;
        if (x264_encoder_headers(encoder, &nals, &count) < 0) return CompressionStatus::encoderFailed;
        auto description = std::make_shared<FormatDescription>();
        for (int i = 0; i < count; ++i) {
            if (nals[i].i_type != NAL_SPS && nals[i].i_type != NAL_PPS) continue;
            // Headers carry the same 4-byte length prefix as the frames.
            description->parameterSets.emplace_back(nals[i].p_payload + 4, nals[i].p_payload + nals[i].i_payload);
        }
        repeats.reset();
        if (description->parameterSets.size() == 2)
            repeats = RepeatedPictures::forStream(description->parameterSets[0], description->parameterSets[1]);
        canRepeat = false;
        format = std::move(description);
        return CompressionStatus::ok;
    }

    Config currentConfig() {
        std::lock_guard lock(mutex);
        return config;
    }

    // Gives x264 the budget of this frame.
    void applyRateForFrame(const Config& c, MediaTime pts) {
        const auto before = param.rc;
        applyRate(param, c.bitrate, frameSeconds(pts, c.fps));
        if (param.rc.i_bitrate != before.i_bitrate || param.rc.i_vbv_buffer_size != before.i_vbv_buffer_size) {
            if (x264_encoder_reconfig(encoder, &param) < 0) {
                param.rc = before;
                platformLog(LogLevel::warning, "x264", "rate change refused");
            }
        }
    }

    // Whether x264 encodes this frame, or a repeat of the picture before
    // stands for it. Fed a still picture, x264 sharpens it over the next
    // frames with the bits the still screen leaves: a new picture goes on
    // through x264 for two seconds, as if fed every frame, and a keyframe for
    // at least one; a keyframe of a picture that has had its two seconds on
    // every third frame (each with the budget of three, it sharpens as fast
    // at a third of the cost). x264's rate control learns of the time only
    // from the frames it encodes, and counts a frame's time only after that
    // frame: so that a keyframe or the next picture finds the rate buffer the
    // still time refilled, x264 also encodes the frame before a keyframe that
    // is due, and one whenever half a second went by unseen.
    bool throughEncoder(bool samePicture, bool keyFrame, double now, std::int64_t number, int keyInterval) {
        // The frame at a window's end too, whatever the rounding of the times.
        const bool refining = now < refineUntil + 1e-3;
        if (!samePicture) {
            refineUntil = now + refineNewSeconds;
            refineEvery = 1;
            return true;
        }
        if (keyFrame) {
            if (!refining) refineEvery = keyFrameRefineEvery;
            refineUntil = std::max(refineUntil, now + refineKeyFrameSeconds);
            return true;
        }
        if (!canRepeat || (refining && repeatsSinceEncoded + 1 >= refineEvery)) return true;
        const bool keyFrameNext = keyInterval > 0 && number + 1 - lastKeyFrame >= keyInterval;
        return keyFrameNext || now - lastPtsSeconds >= maxUnseenSeconds;
    }

    // `input` is 4:2:0 bi-planar; `sourceFormat` is what the caller gave,
    // which decides the colour description of the stream. `samePicture` says
    // the caller handed in the frame before again: once x264 has sharpened
    // it, it is repeated without the encoder, which costs next to nothing.
    void encode(PixelBufferPtr input, PixelFormat sourceFormat, MediaTime pts, bool forceKeyFrame, bool samePicture,
                const OutputHandler& handler) {
        const Config c = currentConfig();
        // x264 keeps the frame rate it opened with, and its rate control
        // settles only slowly when the budget of a frame changes severalfold:
        // a new frame rate opens a new encoder, starting with a keyframe.
        if (encoder && static_cast<int>(param.i_fps_num) != std::max(1, c.fps)) {
            x264_encoder_close(std::exchange(encoder, nullptr));
            forceKeyFrame = true;
        }
        if (!encoder) {
            if (int status = open(sourceFormat, c); status != CompressionStatus::ok) {
                handler(status, 0, nullptr);
                return;
            }
        }
        const int keyInterval = c.maxKeyFrameInterval;
        const bool intervalDue = keyInterval > 0 && frameNumber - lastKeyFrame >= keyInterval;
        const bool keyFrame = forceKeyFrame || intervalDue;
        const std::int64_t number = frameNumber++;
        if (!throughEncoder(samePicture, keyFrame, pts.seconds(), number, keyInterval)) {
            ++repeatsSinceEncoded;
            input.reset();
            handler(CompressionStatus::ok, 0, repeated());
            return;
        }
        repeatsSinceEncoded = 0;
        applyRateForFrame(c, pts);

        const PixelBuffer& frame = *input;
        x264_picture_t in;
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_NV12;
        in.img.i_plane = 2;
        in.img.plane[0] = const_cast<std::uint8_t*>(frame.plane(0));
        in.img.plane[1] = const_cast<std::uint8_t*>(frame.plane(1));
        in.img.i_stride[0] = frame.stride(0);
        in.img.i_stride[1] = frame.stride(1);
        in.i_pts = number;
        in.i_type = keyFrame ? X264_TYPE_IDR : X264_TYPE_AUTO;

        x264_picture_t out;
        x264_nal_t* nals = nullptr;
        int count = 0;
        const int size = x264_encoder_encode(encoder, &nals, &count, &in, &out);
        // x264 has copied the picture: the buffer goes back to its pool before
        // the handler runs, so a caller may reuse it as soon as it hears back.
        input.reset();
        canRepeat = false;
        if (size < 0) {
            handler(CompressionStatus::encoderFailed, 0, nullptr);
            return;
        }
        if (size == 0 || count == 0) {
            handler(CompressionStatus::ok, encodeInfoFrameDropped, nullptr);
            return;
        }
        auto sample = std::make_shared<CompressedSample>();
        sample->data.reserve(static_cast<std::size_t>(size));
        for (int i = 0; i < count; ++i) {
            if (!appendNal(sample->data, nals[i])) {
                handler(CompressionStatus::encoderFailed, 0, nullptr);
                return;
            }
        }
        sample->formatDescription = format;
        sample->notSync = !out.b_keyframe;
        if (out.b_keyframe) lastKeyFrame = out.i_pts;
        canRepeat = repeats.has_value();
        handler(CompressionStatus::ok, 0, std::move(sample));
    }

    // x264's unit as it goes out: its slices numbered past the repeats.
    bool appendNal(Bytes& data, const x264_nal_t& nal) {
        const bool slice = nal.i_type == NAL_SLICE || nal.i_type == NAL_SLICE_IDR;
        if (!repeats || !slice) {
            data.insert(data.end(), nal.p_payload, nal.p_payload + nal.i_payload);
            return true;
        }
        const Bytes renumbered = repeats->renumber(ByteView(nal.p_payload + 4, static_cast<std::size_t>(nal.i_payload - 4)));
        if (renumbered.empty()) return false;
        appendWithLength(data, renumbered);
        return true;
    }

    std::shared_ptr<CompressedSample> repeated() {
        auto sample = std::make_shared<CompressedSample>();
        appendWithLength(sample->data, repeats->next());
        sample->formatDescription = format;
        sample->notSync = true;
        return sample;
    }

    static void appendWithLength(Bytes& data, const Bytes& nal) {
        const auto length = static_cast<std::uint32_t>(nal.size());
        for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<std::uint8_t>(length >> shift));
        data.insert(data.end(), nal.begin(), nal.end());
    }
};

// BGRA frames in 4:2:0 full range, in buffers that return to a pool once
// the encoder has taken their picture.
struct CompressionSession::Converter {
    std::mutex mutex;
    PixelTransfer transfer;
    PixelBufferPoolPtr pool;

    PixelBufferPtr convert(const PixelBuffer& bgra) {
        std::lock_guard lock(mutex);
        if (!pool) pool = PixelBufferPool::create(bgra.width(), bgra.height(), PixelFormat::yuv420f, 0).second;
        if (!pool) return nullptr;
        auto [status, converted] = pool->createPixelBuffer(0);
        if (status != PixelStatus::ok || transfer.scale(bgra, *converted) != PixelStatus::ok) return nullptr;
        return converted;
    }
};

CompressionSession::CompressionSession(int width, int height, QueuePtr outputQueue)
    : queue_(std::move(outputQueue)),
      engine_(std::make_shared<Engine>(width, height)),
      converter_(std::make_unique<Converter>()) {}

CompressionSession::~CompressionSession() { invalidate(); }

int CompressionSession::width() const { return engine_->width; }
int CompressionSession::height() const { return engine_->height; }

std::pair<int, std::shared_ptr<CompressionSession>> CompressionSession::create(int width, int height,
                                                                               QueuePtr outputQueue) {
    // 4:2:0 needs even edges; x264 refuses anything else.
    if (width < 16 || height < 16 || width % 2 != 0 || height % 2 != 0 || width > 16384 || height > 16384 ||
        !outputQueue)
        return {CompressionStatus::invalidArgument, nullptr};
    return {CompressionStatus::ok,
            std::shared_ptr<CompressionSession>(new CompressionSession(width, height, std::move(outputQueue)))};
}

int CompressionSession::setProperty(CompressionProperty key, const CompressionValue& value) {
    if (engine_->invalidated) return CompressionStatus::invalidated;
    auto& e = *engine_;
    std::lock_guard lock(e.mutex);
    auto setCode = [&](int& field) {
        auto v = integer(value);
        if (!v || *v < 0 || *v > 255) return CompressionStatus::invalidArgument;
        field = static_cast<int>(*v);
        return CompressionStatus::ok;
    };
    switch (key) {
        case CompressionProperty::realTime:
            if (!std::holds_alternative<bool>(value)) return CompressionStatus::invalidArgument;
            e.config.realTime = std::get<bool>(value);
            return CompressionStatus::ok;
        case CompressionProperty::profileLevel:
            if (!std::holds_alternative<std::string>(value)) return CompressionStatus::invalidArgument;
            return std::get<std::string>(value) == compressionProfileMain ? CompressionStatus::ok
                                                                          : CompressionStatus::propertyNotSupported;
        case CompressionProperty::allowFrameReordering:
            if (!std::holds_alternative<bool>(value)) return CompressionStatus::invalidArgument;
            return std::get<bool>(value) ? CompressionStatus::propertyNotSupported : CompressionStatus::ok;
        case CompressionProperty::averageBitRate: {
            auto v = integer(value);
            if (!v || *v < 1000 || *v > 1'000'000'000) return CompressionStatus::invalidArgument;
            e.config.bitrate = static_cast<int>(*v);
            return CompressionStatus::ok;
        }
        case CompressionProperty::expectedFrameRate: {
            auto v = integer(value);
            if (!v || *v < 1 || *v > 1000) return CompressionStatus::invalidArgument;
            e.config.fps = static_cast<int>(*v);
            return CompressionStatus::ok;
        }
        case CompressionProperty::maxKeyFrameInterval: {
            auto v = integer(value);
            if (!v || *v < 0 || *v > 1'000'000) return CompressionStatus::invalidArgument;
            e.config.maxKeyFrameInterval = static_cast<int>(*v);
            return CompressionStatus::ok;
        }
        case CompressionProperty::colorPrimaries: return setCode(e.config.colorPrimaries);
        case CompressionProperty::transferFunction: return setCode(e.config.transferFunction);
        case CompressionProperty::yCbCrMatrix: return setCode(e.config.yCbCrMatrix);
    }
    return CompressionStatus::propertyNotSupported;
}

int CompressionSession::prepareToEncodeFrames() {
    // The encoder opens with the first frame, whose format decides the range.
    return engine_->invalidated ? CompressionStatus::invalidated : CompressionStatus::ok;
}

int CompressionSession::encodeFrame(PixelBufferPtr frame, MediaTime pts, bool forceKeyFrame, OutputHandler handler) {
    if (engine_->invalidated) return CompressionStatus::invalidated;
    if (!frame || !handler || !pts.isValid() || frame->width() != engine_->width || frame->height() != engine_->height)
        return CompressionStatus::invalidArgument;
    const PixelFormat sourceFormat = frame->format();
    bool samePicture;
    {
        // Held weakly: a buffer released and handed out anew by its pool is another buffer.
        std::lock_guard lock(lastFrameLock_);
        samePicture = sameBuffer(lastFrame_, frame);
        lastFrame_ = frame;
    }
    if (sourceFormat == PixelFormat::bgra) {
        // Converted here rather than on the output queue, so that the caller's
        // frame, the largest buffer of the capture path, is free again as
        // soon as this returns.
        frame = converter_->convert(*frame);
        if (!frame) return CompressionStatus::allocationFailed;
    }
    queue_->async([engine = engine_, frame = std::move(frame), sourceFormat, pts, forceKeyFrame, samePicture,
                   handler = std::move(handler)]() mutable {
        engine->encode(std::move(frame), sourceFormat, pts, forceKeyFrame, samePicture, handler);
    });
    return CompressionStatus::ok;
}

void CompressionSession::invalidate() { engine_->invalidated = true; }

}  // namespace tabloom::plat
