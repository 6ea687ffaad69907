/*
 * Encodes screen frames to H.264 through one compression session that matches the frame's scaled
 * size, and turns the session output into Annex-B units. encode runs under processingLock_, which
 * also guards the resize pool, context and conversion cache, while lock_ guards the session,
 * counters, stats and rate state; when both are taken, processingLock_ comes first. Each session
 * has a generation number that its output handlers carry, so output from a replaced or invalidated
 * session is dropped. handleOutput feeds unit sizes to the rate governor and the burst boost and
 * pushes any new average bitrate back into the session.
 */
#include "broadcast/H264Encoder.h"

#include <algorithm>
#include <cmath>

namespace tabloom {
namespace {

constexpr int bt709 = plat::ColorCode::bt709;
// Handed to each BurstBoost made in resetBurstLocked, next to the governor's current setpoint.
constexpr int maxBoostBitrate = 12'000'000;

// Clamps the setting to 500..12000 kbps and converts it to bits per second: 20000 gives 12,000,000
// and 300 gives 500,000.
int governorMax(int bitrateKbps) { return std::clamp(bitrateKbps, 500, 12000) * 1000; }

std::string str(long long value) { return std::to_string(value); }

}  // namespace

H264Encoder::H264Encoder(Settings settings, plat::QueueFactory& queues)
    : clock_(queues.clock()),
      outputQueue_(queues.makeQueue("tabloom.encoder.output")),
      settings_(settings),
      governor_(governorMax(settings.bitrateKbps), settings.rate) {}

H264Encoder::~H264Encoder() { invalidate(); }

void H264Encoder::log(const std::string& line) const {
    if (onLog) onLog(line);
}

H264Encoder::Stats H264Encoder::stats() const {
    std::lock_guard guard(lock_);
    return stats_;
}

int H264Encoder::inFlight() const {
    std::lock_guard guard(lock_);
    return inFlight_;
}

void H264Encoder::setBoostHeadroom(bool headroom) {
    std::lock_guard guard(lock_);
    boostHeadroom_ = headroom;
}

// Only scales down, keeping the aspect, then rounds each side down to even: 2560x1440 with a limit
// of 1920 gives scale 0.75 and 1920x1080, while 1280x720 stays as it is. Any side under 16, before
// or after scaling, gives nullopt.
std::optional<std::pair<int, int>> H264Encoder::encodingSize(int width, int height, int maximumLongEdge) {
    if (width < 16 || height < 16 || maximumLongEdge < 16) return std::nullopt;
    const double scale = std::min(static_cast<double>(maximumLongEdge) / std::max(width, height), 1.0);
    const int w = static_cast<int>(std::floor(scale * width)) / 2 * 2;
    const int h = static_cast<int>(std::floor(scale * height)) / 2 * 2;
    if (w < 16 || h < 16) return std::nullopt;
    return std::pair{w, h};
}

// Takes processingLock_ before lock_, the same order as encode and invalidate, so it never runs in
// the middle of an encode. It always re-enables encoding, even when the settings are unchanged,
// and this is how encoding resumes after invalidate.
void H264Encoder::update(const Settings& settings) {
    std::lock_guard processing(processingLock_);
    std::lock_guard guard(lock_);
    enabled_ = true;
    if (settings == settings_) return;
    if (settings.bitrateKbps != settings_.bitrateKbps || !(settings.rate == settings_.rate))
        governor_ = RateGovernor(governorMax(settings.bitrateKbps), settings.rate);
    settings_ = settings;
    // A live session takes the new rate at once, and the burst state restarts from the current
    // setpoint, which also clears a pending forced keyframe.
    if (session_) {
        applyRateLocked(*session_);
        resetBurstLocked();
    }
}

// Disables encode until the next update and drops the session. Bumping generation_ makes
// handleOutput ignore any output still coming from the old session, and inFlight_ starts again at
// zero.
void H264Encoder::invalidate() {
    std::lock_guard processing(processingLock_);
    plat::CompressionSessionPtr old;
    {
        std::lock_guard guard(lock_);
        enabled_ = false;
        old = std::move(session_);
        session_ = nullptr;
        sessionWidth_ = 0;
        sessionHeight_ = 0;
        ++generation_;
        inFlight_ = 0;
    }
    // The old session is invalidated after lock_ is released, so output handlers are not held
    // waiting on that lock meanwhile.
    if (old) old->invalidate();
    // The pool, context and cache are guarded by processingLock_ alone, which is still held here.
    resizePool_.reset();
    poolWidth_ = 0;
    poolHeight_ = 0;
    poolPixelFormat_ = 0;
    lastResize_.clear();
    if (resizeContext_) {
        resizeContext_->clearCaches();
        resizeContext_.reset();
    }
}

bool H264Encoder::encode(const plat::PixelBufferPtr& pixelBuffer, plat::MediaTime pts, std::uint64_t ptsMs,
                         std::uint64_t wallMs, bool forceKeyframe) {
    std::lock_guard processing(processingLock_);
    // These rejections change no counters: encoding disabled, invalid timestamp or null buffer.
    if (!enabled_ || !pts.isValid() || !pixelBuffer) return false;
    int maximumLongEdge;
    {
        std::lock_guard guard(lock_);
        maximumLongEdge = settings_.maximumLongEdge;
    }
    const auto size = encodingSize(pixelBuffer->width(), pixelBuffer->height(), maximumLongEdge);
    if (!size) return false;
    const auto [width, height] = *size;
    {
        std::lock_guard guard(lock_);
        // At most three frames wait for output at once; when three are in flight, a fourth is
        // counted as dropped and is not submitted.
        if (inFlight_ > 2) {
            ++stats_.dropped;
            return false;
        }
    }

    plat::PixelBufferPtr frame = pixelBuffer;
    const bool scaled = width != pixelBuffer->width() || height != pixelBuffer->height();
    // BGRA is converted here, not in the session, so that a buffer handed in
    // again is not converted again.
    if (scaled || pixelBuffer->format() == plat::PixelFormat::bgra) {
        frame = resize(pixelBuffer, width, height);
        // A failed conversion counts as an error, and the frame is not submitted.
        if (!frame) {
            std::lock_guard guard(lock_);
            ++stats_.errors;
            return false;
        }
    }

    std::unique_lock guard(lock_);
    // A size change replaces the session: the old one leaves under a new generation and is
    // invalidated with lock_ released, then lock_ is taken again before the new session is built.
    if (session_ && (sessionWidth_ != width || sessionHeight_ != height)) {
        auto old = std::move(session_);
        session_ = nullptr;
        ++generation_;
        inFlight_ = 0;
        guard.unlock();
        old->invalidate();
        old.reset();
        guard.lock();
    } else if (!session_) {
        ++generation_;
        inFlight_ = 0;
    }
    // The new session takes its color tags from this frame; later frames do not change them until
    // the session is rebuilt.
    if (!session_ && !createSessionLocked(width, height, *frame)) {
        ++stats_.errors;
        return false;
    }
    // A keyframe requested by the burst boost in handleOutput goes out with this frame and is then
    // cleared.
    const bool force = forceKeyframe || forceNextKeyframe_;
    forceNextKeyframe_ = false;
    // The generation is captured so the handler can tell whether its session is still current;
    // inFlight_ counts up here and down in handleOutput.
    const int generation = generation_;
    ++inFlight_;
    if (scaled) ++stats_.resized;
    stats_.outputWidth = width;
    stats_.outputHeight = height;
    auto session = session_;
    // onPicture and encodeFrame run with lock_ released, so the output handler can take it.
    guard.unlock();

    if (onPicture) onPicture(frame);
    // The handler holds the encoder weakly, so output that arrives after the encoder is destroyed
    // is ignored; weak_from_this yields an owner only when a shared_ptr owns the encoder.
    std::weak_ptr<H264Encoder> weak = weak_from_this();
    const int status = session->encodeFrame(
        frame, pts, force,
        [weak, generation, ptsMs, wallMs, width = width, height = height](
            int outputStatus, std::uint32_t infoFlags, std::shared_ptr<const plat::CompressedSample> sample) {
            if (auto self = weak.lock())
                self->handleOutput(outputStatus, infoFlags, sample, generation, ptsMs, wallMs, width, height);
        });
    if (status == plat::CompressionStatus::ok) return true;
    {
        std::lock_guard again(lock_);
        // A refused submission takes back its in-flight count, unless a newer generation has
        // already reset the count.
        if (generation_ == generation) inFlight_ = std::max(inFlight_ - 1, 0);
        ++stats_.errors;
    }
    log("编码提交失败 status=" + str(status));
    return false;
}

plat::PixelBufferPtr H264Encoder::resize(const plat::PixelBufferPtr& sourceBuffer, int width, int height) {
    // The same source buffer at the same size gets back the buffer converted for it before, and
    // this counts as reused.
    if (auto again = lastResize_.find(sourceBuffer, width, height)) {
        std::lock_guard guard(lock_);
        ++stats_.reused;
        return again;
    }
    const plat::PixelBuffer& source = *sourceBuffer;
    // yuv420v stays yuv420v; every other input, BGRA included, becomes yuv420f.
    const auto format =
        source.format() == plat::PixelFormat::yuv420v ? plat::PixelFormat::yuv420v : plat::PixelFormat::yuv420f;
    const auto formatCode = static_cast<std::uint32_t>(format);
    // The pool is rebuilt only when the size or format changes; a failed create leaves it empty,
    // so the next call tries again.
    if (!resizePool_ || poolWidth_ != width || poolHeight_ != height || poolPixelFormat_ != formatCode) {
        resizePool_.reset();
        auto [status, pool] = plat::PixelBufferPool::create(width, height, format, 1);
        if (status != plat::PixelStatus::ok || !pool) {
            log("缩放缓冲池创建失败 status=" + str(status));
            return nullptr;
        }
        resizePool_ = std::move(pool);
        poolWidth_ = width;
        poolHeight_ = height;
        poolPixelFormat_ = formatCode;
    }
    auto [status, output] = resizePool_->createPixelBuffer(3);
    if (status != plat::PixelStatus::ok || !output) {
        log("缩放缓冲池忙 status=" + str(status));
        return nullptr;
    }
    if (!resizeContext_) resizeContext_.emplace();

    const auto& tags = source.attachments;
    output->attachments.colorPrimaries = tags.colorPrimaries.value_or(bt709);
    output->attachments.transferFunction = tags.transferFunction.value_or(bt709);
    // Scaling keeps the source's matrix; a conversion from RGB uses the one
    // the pixel library converts with.
    output->attachments.yCbCrMatrix = source.format() == plat::PixelFormat::bgra
                                          ? plat::PixelTransfer::rgbConversionMatrix
                                          : tags.yCbCrMatrix.value_or(bt709);
    // A screen picture brought up to date only where it changed is redone
    // only there, over a copy of the picture made for the one before: the
    // encoder still gets a new buffer for a new picture.
    std::optional<plat::LastConversion::Base> base;
    // A partial conversion is tried only for BGRA sources, and only when the earlier output has
    // the same format and coveringBoxes yields regions for the changed area; otherwise the whole
    // picture is scaled.
    if (source.format() == plat::PixelFormat::bgra) base = lastResize_.base(sourceBuffer, width, height);
    std::optional<std::vector<plat::PixelRegion>> boxes;
    if (base && base->made->format() == format) boxes = plat::coveringBoxes(base->changed, source.width(), source.height());
    if (boxes) {
        // A failed partial conversion returns nullptr and does not fall back to a full scale.
        if (resizeContext_->scaleRegions(source, *base->made, *output, *boxes) != plat::PixelStatus::ok) return nullptr;
        std::lock_guard guard(lock_);
        ++stats_.partial;
    } else if (resizeContext_->scale(source, *output) != plat::PixelStatus::ok) {
        return nullptr;
    }
    // Kept only after success, so find and base only ever see complete pictures.
    lastResize_.keep(sourceBuffer, output);
    return output;
}

void H264Encoder::setProperty(plat::CompressionSession& session, plat::CompressionProperty key,
                              const plat::CompressionValue& value) {
    // A failed property is logged and otherwise ignored; the session stays in use.
    const int status = session.setProperty(key, value);
    if (status != plat::CompressionStatus::ok)
        log("编码器属性 " + std::string(plat::compressionPropertyName(key)) + " 设置失败 status=" + str(status));
}

// Sets real time, Main profile, no frame reordering, rate and color, then restarts the burst
// state. A failed prepareToEncodeFrames is only logged, and the session is still kept.
bool H264Encoder::createSessionLocked(int width, int height, const plat::PixelBuffer& colorSource) {
    auto [status, session] = plat::CompressionSession::create(width, height, outputQueue_);
    if (status != plat::CompressionStatus::ok || !session) {
        log("编码器创建失败 status=" + str(status) + " " + str(width) + "x" + str(height));
        return false;
    }
    using P = plat::CompressionProperty;
    setProperty(*session, P::realTime, true);
    setProperty(*session, P::profileLevel, std::string(plat::compressionProfileMain));
    setProperty(*session, P::allowFrameReordering, false);
    applyRateLocked(*session);
    applyColor(*session, colorSource);
    resetBurstLocked();
    if (int prepared = session->prepareToEncodeFrames(); prepared != plat::CompressionStatus::ok)
        log("PrepareToEncodeFrames status=" + str(prepared));
    session_ = std::move(session);
    sessionWidth_ = width;
    sessionHeight_ = height;
    ++generation_;
    inFlight_ = 0;
    ++stats_.sessionsCreated;
    const int interval = settings_.keyframeInterval >= 1 ? settings_.keyframeInterval : settings_.fps * 2;
    log("编码器已建 " + str(width) + "x" + str(height) + " H.264 Main fps=" + str(settings_.fps) +
        " kbps=" + str(settings_.bitrateKbps) + " " + "关键帧间隔=" + str(interval) + " 帧");
    return true;
}

// fps is clamped to 1..30. The keyframe interval is the setting capped at 600, or two seconds of
// frames when it is unset: fps 8 gives 16, and fps 60 is clamped to 30, which gives 60.
void H264Encoder::applyRateLocked(plat::CompressionSession& session) {
    using P = plat::CompressionProperty;
    const int fps = std::clamp(settings_.fps, 1, 30);
    // The session gets the governor's setpoint, not the configured bitrate.
    setProperty(session, P::averageBitRate, std::int64_t{governor_.setpoint});
    setProperty(session, P::expectedFrameRate, std::int64_t{fps});
    const int interval =
        settings_.keyframeInterval >= 1 ? std::min(settings_.keyframeInterval, 600) : fps * 2;
    setProperty(session, P::maxKeyFrameInterval, std::int64_t{interval});
}

void H264Encoder::applyColor(plat::CompressionSession& session, const plat::PixelBuffer& source) {
    using P = plat::CompressionProperty;
    const auto& tags = source.attachments;
    // Missing tags are set as BT.709.
    setProperty(session, P::colorPrimaries, std::int64_t{tags.colorPrimaries.value_or(bt709)});
    setProperty(session, P::transferFunction, std::int64_t{tags.transferFunction.value_or(bt709)});
    setProperty(session, P::yCbCrMatrix, std::int64_t{tags.yCbCrMatrix.value_or(bt709)});
}

void H264Encoder::resetBurstLocked() {
    // A fresh burst state starts from the current setpoint, and any pending forced keyframe is
    // cancelled.
    burst_.emplace(governor_.setpoint, maxBoostBitrate, settings_.boost);
    forceNextKeyframe_ = false;
}

void H264Encoder::handleOutput(int status, std::uint32_t infoFlags,
                               const std::shared_ptr<const plat::CompressedSample>& sample, int generation,
                               std::uint64_t ptsMs, std::uint64_t wallMs, int width, int height) {
    {
        std::lock_guard guard(lock_);
        // Output of a session that has since been replaced or invalidated is ignored entirely, and
        // inFlight_, which the new generation reset, is left alone.
        if (generation != generation_) return;
        inFlight_ = std::max(inFlight_ - 1, 0);
    }
    // A failed status, a dropped frame or a sample without ready data counts as dropped; only a
    // failed status is logged.
    if (status != plat::CompressionStatus::ok || (infoFlags & plat::encodeInfoFrameDropped) || !sample ||
        !sample->dataReady) {
        {
            std::lock_guard guard(lock_);
            ++stats_.dropped;
        }
        if (status != plat::CompressionStatus::ok) log("编码输出失败 status=" + str(status));
        return;
    }

    const bool keyframe = isKeyframe(*sample);
    auto converted = annexB(*sample, keyframe);
    if (!converted) {
        {
            std::lock_guard guard(lock_);
            ++stats_.errors;
        }
        log("Annex-B 转换失败 pts=" + std::to_string(ptsMs));
        return;
    }

    std::optional<int> setpoint;
    std::optional<BurstBoost::Action> action;
    plat::CompressionSessionPtr session;
    {
        std::lock_guard guard(lock_);
        // Checked again because lock_ was released during the conversion; a session change in
        // between discards this unit.
        if (generation != generation_) return;
        ++stats_.encoded;
        if (keyframe) ++stats_.keyframes;
        // Uptime seconds become whole milliseconds by truncation: 12.3456 s gives 12345.
        const auto nowMs = static_cast<std::uint64_t>(clock_.uptime() * 1000.0);
        const int bytes = static_cast<int>(converted->data->size());
        // The governor sees each unit's size and whether a boost is running; a new setpoint it
        // returns becomes the burst state's base bitrate and the reported kbps.
        setpoint = governor_.onFrame(nowMs, bytes, burst_ && burst_->boostUntilMs.has_value());
        if (setpoint) {
            if (burst_) burst_->baseBitrate = *setpoint;
            stats_.rateSetpointKbps = *setpoint / 1000;
        }
        if (burst_) {
            action = burst_->onFrame(nowMs, bytes, keyframe, boostHeadroom_);
            if (action) {
                if (auto* boost = std::get_if<BurstBoost::Boost>(&*action)) {
                    ++stats_.boosts;
                    // The keyframe is not forced here; the next encode call picks up the flag.
                    if (boost->keyframe) forceNextKeyframe_ = true;
                } else if (std::holds_alternative<BurstBoost::Skip>(*action)) {
                    ++stats_.boostSkips;
                }
            }
        }
        session = session_;
    }
    // Properties are set with lock_ released, on the copied session pointer. The setpoint goes
    // first and the boost action second, so a boost in the same output overrides the setpoint.
    if (session && setpoint) {
        setProperty(*session, plat::CompressionProperty::averageBitRate, std::int64_t{*setpoint});
        log("码率闭环 设定值 " + str(*setpoint / 1000) + " kbps");
    }
    if (session && action) applyBoost(*action, *session);

    // Runs on the session's output queue, after the stats for this unit are updated.
    if (onEncoded)
        onEncoded(EncodedAccessUnit{converted->data, width, height, ptsMs, wallMs, keyframe,
                                    converted->hasParameterSets});
}

void H264Encoder::applyBoost(const BurstBoost::Action& action, plat::CompressionSession& session) {
    // Boost and Restore both set the average bitrate; Skip only logs.
    if (auto* boost = std::get_if<BurstBoost::Boost>(&action)) {
        setProperty(session, plat::CompressionProperty::averageBitRate, std::int64_t{boost->bitrate});
        log("补码率 " + str(boost->bitrate / 1000) + " kbps 原因=" + boost->reason +
            (boost->keyframe ? " 要关键帧" : ""));
    } else if (auto* restore = std::get_if<BurstBoost::Restore>(&action)) {
        setProperty(session, plat::CompressionProperty::averageBitRate, std::int64_t{restore->bitrate});
        log("补码率恢复 " + str(restore->bitrate / 1000) + " kbps 原因=" + restore->reason);
    } else if (auto* skip = std::get_if<BurstBoost::Skip>(&action)) {
        log("补码率跳过 原因=" + skip->reason);
    }
}

// A sample with no notSync flag counts as a keyframe.
bool H264Encoder::isKeyframe(const plat::CompressedSample& sample) { return !sample.notSync.value_or(false); }

// Rewrites length-prefixed NAL units as start-code units: with a 4-byte prefix, 00 00 00 02 AA BB
// becomes 00 00 00 01 AA BB.
std::optional<H264Encoder::AnnexB> H264Encoder::annexB(const plat::CompressedSample& sample, bool keyframe) {
    const Bytes& data = sample.data;
    if (data.empty()) return std::nullopt;
    Bytes out;
    out.reserve(data.size() + 256);
    std::size_t nalLength = 4;
    bool hasParameterSets = false;

    if (sample.formatDescription) {
        const auto& description = *sample.formatDescription;
        // Parameter set 0 is what tells the NAL length; without one there is
        // nothing to write in front and the default length stays.
        if (!description.parameterSets.empty()) {
            if (description.nalUnitHeaderLength < 0) return std::nullopt;
            nalLength = static_cast<std::size_t>(description.nalUnitHeaderLength);
            // Parameter sets are written only before keyframes, each behind a start code, with
            // empty ones skipped; hasParameterSets needs at least two of them written.
            if (keyframe) {
                int appended = 0;
                for (const auto& set : description.parameterSets) {
                    if (set.empty()) continue;
                    out.insert(out.end(), std::begin(startCode), std::end(startCode));
                    out.insert(out.end(), set.begin(), set.end());
                    ++appended;
                }
                hasParameterSets = appended >= 2;
            }
        }
        // A prefix length outside 1..4 rejects the sample.
        if (nalLength < 1 || nalLength > 4) return std::nullopt;
    }
    if (data.size() < nalLength) return std::nullopt;

    bool wrote = false;
    std::size_t offset = 0;
    // Trailing bytes shorter than one prefix end the loop and are not written.
    while (offset + nalLength <= data.size()) {
        std::size_t length = 0;
        // The prefix is read big-endian: 00 00 01 02 gives 258.
        for (std::size_t i = 0; i < nalLength; ++i) length = (length << 8) | data[offset + i];
        // A zero length, or one that runs past the end, rejects the whole sample instead of
        // writing part of it.
        if (length == 0) return std::nullopt;
        if (length > data.size() - offset - nalLength) return std::nullopt;
        out.insert(out.end(), std::begin(startCode), std::end(startCode));
        const auto begin = data.begin() + static_cast<std::ptrdiff_t>(offset + nalLength);
        out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(length));
        wrote = true;
        offset += nalLength + length;
    }
    // A sample that yields no unit at all gives nullopt.
    if (!wrote) return std::nullopt;
    return AnnexB{std::make_shared<const Bytes>(std::move(out)), hasParameterSets};
}

}  // namespace tabloom
