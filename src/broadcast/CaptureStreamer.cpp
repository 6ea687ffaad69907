/*
 * Turns application encoder controls and captured frames into numbered, sent units. Transmitter
 * callbacks reach apply(), which stores the control under lock_ and sets forceKeyframe_, then
 * reconfigures the encoder after releasing it. process() decides per frame whether a frame is
 * dropped as disabled, paced or congested, then rotates it and hands it to the encoder, whose
 * onEncoded calls emit() to number and send it. Any later failure sets forceKeyframe_ so the next
 * due frame is a keyframe. Status snapshots are taken under lock_ and coalesced through
 * pendingStatus_ onto the status queue.
 */
#include "broadcast/CaptureStreamer.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Clock.h"

namespace tabloom {
namespace {

bool encodes(const EncoderControl& control) { return control.enabled && !control.stop; }
int clampedFps(const EncoderControl& control) { return std::clamp(control.fps, 1, 30); }
int clampedKbps(const EncoderControl& control) { return std::clamp(control.bitrateKbps, 500, 12000); }
int effectiveKeyframeInterval(const EncoderControl& control) {
    // A keyframeInterval of 0 or below means two seconds of frames (fps 30 gives 60); set values
    // are capped at 600.
    return control.keyframeInterval >= 1 ? std::min(control.keyframeInterval, 600) : 2 * clampedFps(control);
}

FrameRotation rotationFor(std::uint32_t orientation) {
    // Only orientations 3, 6 and 8 rotate; any other value, including 1, leaves the frame as is.
    switch (orientation) {
        case 3: return FrameRotation::r180;
        case 6: return FrameRotation::ccw90;
        case 8: return FrameRotation::cw90;
        default: return FrameRotation::none;
    }
}

std::string sizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

std::shared_ptr<CaptureStreamer> CaptureStreamer::make(LogSink log, StatusSink statusSink, plat::QueueFactory& queues,
                                                       LoopbackTransmitter::PortSource port) {
    auto streamer = std::make_shared<CaptureStreamer>(std::move(log), std::move(statusSink), queues, std::move(port));
    // wire() runs only after construction, because weak_from_this() works only once a shared_ptr
    // owns the object.
    streamer->wire();
    return streamer;
}

CaptureStreamer::CaptureStreamer(LogSink log, StatusSink statusSink, plat::QueueFactory& queues,
                                 LoopbackTransmitter::PortSource port)
    : clock_(queues.clock()),
      transmitter_(LoopbackTransmitter::make(queues, std::move(port))),
      encoder_(std::make_shared<H264Encoder>(H264Encoder::Settings{}, queues)),
      rotator_(std::make_shared<FrameRotator>()),
      logSink_(std::move(log)),
      statusSink_(std::move(statusSink)),
      statusQueue_(queues.makeQueue("tabloom.capture.status")) {}

void CaptureStreamer::wire() {
    transmitter_->log = logSink_;
    encoder_->onLog = logSink_;
    rotator_->onLog = logSink_;
    // The callbacks hold weak pointers, so the parts this object owns never keep it alive; a
    // callback arriving after destruction does nothing.
    std::weak_ptr<CaptureStreamer> weak = weak_from_this();
    transmitter_->onEncoderControl = [weak](const EncoderControl& control) {
        if (auto self = weak.lock()) {
            self->applyFromApplication(control);
        }
    };
    transmitter_->onConnectionChange = [weak](bool ready) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (ready) {
            self->noteEvent("loopback_ready");
        } else {
            // Loss of the link turns encoding off through apply() directly, without the started_
            // check that application controls get.
            self->apply(EncoderControl::stopped, "回环断开");
            self->noteEvent("loopback_lost");
        }
    };
    transmitter_->onSendFailed = [weak] {
        if (auto self = weak.lock()) {
            self->requestKeyframe("发送失败");
        }
    };
    encoder_->onEncoded = [weak](const EncodedAccessUnit& unit) {
        if (auto self = weak.lock()) {
            self->emit(unit);
        }
    };
}

std::uint64_t CaptureStreamer::milliseconds(plat::MediaTime time) {
    const double seconds = time.seconds();
    // NaN, infinite and negative times fold to 0; 1.2345 s truncates to 1234 ms.
    if (!std::isfinite(seconds) || seconds < 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(seconds * 1000);
}

void CaptureStreamer::start() {
    {
        std::lock_guard guard(lock_);
        // Repeated calls do nothing. started_ is set before the transmitter starts, so controls
        // arriving during start are accepted.
        if (started_) {
            return;
        }
        started_ = true;
    }
    logSink_("扩展启动:等待回环与编码控制(未开启前不建编码器、不发帧)");
    transmitter_->start();
    noteEvent("started");
}

void CaptureStreamer::stop() {
    // Encoding is turned off before the link closes, so frames arriving during shutdown count as
    // disabled.
    apply(EncoderControl::stopped, "停播");
    transmitter_->stop(0.3);
    {
        std::lock_guard guard(lock_);
        // Clearing started_ makes applyFromApplication drop controls still arriving on the closing
        // link.
        started_ = false;
    }
    noteEvent("finished");
    logSink_("扩展停止");
}

void CaptureStreamer::note(const std::string& text) {
    logSink_(text);
    noteEvent(text);
}

void CaptureStreamer::apply(const EncoderControl& control, const std::string& reason) {
    EncoderControl previous;
    const bool on = encodes(control);
    {
        std::lock_guard guard(lock_);
        previous = control_;
        control_ = control;
        // keyframeNow is one-shot. It becomes forceKeyframe_ here and is never stored, so a later
        // identical control does not repeat the request.
        control_.keyframeNow = false;
        if (on) {
            if (!encodes(previous) || control.keyframeNow) {
                forceKeyframe_ = true;
            }
        } else {
            forceKeyframe_ = false;
            // Forgetting the last encoded time makes the first frame after re-enabling due at
            // once.
            lastEncodedPtsMs_.reset();
            lastRotation_ = FrameRotation::none;
        }
    }
    // The encoder and rotator are configured after lock_ is released.
    if (on) {
        H264Encoder::Settings settings;
        settings.fps = clampedFps(control);
        settings.bitrateKbps = clampedKbps(control);
        // Landscape mode raises the long-edge cap from 1920 to 4096.
        settings.maximumLongEdge = control.ddzLandscape ? 4096 : 1920;
        settings.keyframeInterval = effectiveKeyframeInterval(control);
        settings.boost = control.boost;
        settings.rate = control.rate;
        encoder_->update(settings);
        encoder_->setBoostHeadroom(control.boostHeadroom);
        if (!control.ddzLandscape) {
            rotator_->reset();
        }
    } else {
        encoder_->invalidate();
        rotator_->reset();
    }

    // Changes are judged on clamped values, so fps 40 changing to 50 (both clamp to 30) counts as
    // no change and logs nothing.
    const bool mainChange = encodes(previous) != on || clampedFps(previous) != clampedFps(control) ||
                            clampedKbps(previous) != clampedKbps(control) ||
                            effectiveKeyframeInterval(previous) != effectiveKeyframeInterval(control) ||
                            previous.boost != control.boost || previous.rate != control.rate;
    const bool landscapeChange = previous.ddzLandscape != control.ddzLandscape;
    if (mainChange || landscapeChange || control.keyframeNow) {
        std::string line = "编码控制(" + reason + "):" + (on ? "开启" : "关闭") +
                           " fps=" + std::to_string(clampedFps(control)) + " " +
                           "kbps=" + std::to_string(clampedKbps(control)) +
                           " 关键帧间隔=" + std::to_string(effectiveKeyframeInterval(control)) +
                           " 关键帧请求=" + (control.keyframeNow ? "true" : "false") +
                           " 补码率=" + std::to_string(control.boost.percent) + "%/" +
                           std::to_string(control.boost.durationMs) + "ms" +
                           " 码率闭环目标=" + std::to_string(control.rate.targetKbps) + "kbps/下限" +
                           std::to_string(control.rate.minBitrateKbps) + "kbps";
        if (control.ddzLandscape) {
            line += " 斗地主横屏转正 长边≤4096";
        }
        logSink_(line);
    }
    // A change of headroom is logged only while encoding.
    if (on && control.boostHeadroom != previous.boostHeadroom) {
        logSink_(std::string("上行余量=") + (control.boostHeadroom ? "有" : "无") + "(补码率" +
                 (control.boostHeadroom ? "可用" : "停用") + ")");
    }
    if (mainChange || landscapeChange) {
        noteEvent(on ? "encoder_on" : "encoder_off");
    }
}

void CaptureStreamer::applyFromApplication(const EncoderControl& control) {
    {
        // The link stays open a moment after the broadcast's end: what the
        // application still sends then must not turn encoding back on.
        std::lock_guard guard(lock_);
        // Controls before start() or after stop() are dropped.
        if (!started_) {
            return;
        }
    }
    apply(control, "主App下发");
}

void CaptureStreamer::noteEvent(const std::string& event) {
    Status snapshot;
    {
        std::lock_guard guard(lock_);
        lastEvent_ = event;
        snapshot = statusLocked();
        // Each event also resets the periodic timer, so process() sends no timed status for
        // another statusInterval seconds.
        lastStatusUptime_ = clock_.uptime();
    }
    publish(std::move(snapshot));
}

void CaptureStreamer::requestKeyframe(const std::string& reason) {
    {
        std::lock_guard guard(lock_);
        // A request while encoding is off is dropped; apply() forces a keyframe anyway when
        // encoding turns on.
        if (!encodes(control_)) {
            return;
        }
        forceKeyframe_ = true;
    }
    logSink_("强制下一帧关键帧(" + reason + ")");
}

void CaptureStreamer::process(const plat::PixelBufferPtr& pixelBuffer, plat::MediaTime pts,
                              std::uint32_t orientation) {
    const std::uint64_t ptsMs = milliseconds(pts);
    // Read before taking our lock: the lock order is ours, then theirs.
    const auto link = transmitter_->snapshot();
    // The frame counts as congested when the link holds at least 1 MiB or 4 packets in flight, or
    // when more than two frames are inside the encoder.
    const bool congested = link.inflightBytes >= congestedInflightBytes ||
                           link.inflightPackets >= congestedInflightPackets ||
                           encoder_->inFlight() > congestedEncoderInFlight;

    std::optional<Status> pending;
    FrameRotation rotation = FrameRotation::none;
    bool rotationChanged = false;
    bool submit = false;
    bool force = false;
    {
        std::lock_guard guard(lock_);
        counters_.frames += 1;
        bufferWidth_ = pixelBuffer ? pixelBuffer->width() : 0;
        bufferHeight_ = pixelBuffer ? pixelBuffer->height() : 0;
        lastOrientation_ = orientation;
        const double now = clock_.uptime();
        // Frame traffic sends a status at most every statusInterval (5) seconds.
        if (now - lastStatusUptime_ >= statusInterval) {
            lastStatusUptime_ = now;
            pending = statusLocked();
        }
        if (!encodes(control_)) {
            counters_.disabled += 1;
        } else {
            rotation = control_.ddzLandscape ? rotationFor(orientation) : FrameRotation::none;
            // A change of rotation forces a keyframe, and it is logged only if this frame is
            // submitted.
            if (rotation != lastRotation_) {
                lastRotation_ = rotation;
                forceKeyframe_ = true;
                rotationChanged = true;
            }
            // fps 30 gives 33 ms; fps 1 gives 1000 ms.
            const auto interval = static_cast<std::uint64_t>(1000 / clampedFps(control_));
            // The first frame after a reset is always due. Otherwise pts must advance, and a
            // pending forced keyframe skips only the interval wait, never a repeated or earlier
            // pts.
            const bool due = !lastEncodedPtsMs_ || (ptsMs > *lastEncodedPtsMs_ &&
                                                    (forceKeyframe_ || ptsMs - *lastEncodedPtsMs_ >= interval));
            if (!due) {
                counters_.paced += 1;
            } else if (congested) {
                // A keyframe already forced stays forced for the next due frame.
                counters_.congested += 1;
            } else {
                force = forceKeyframe_;
                lastEncodedPtsMs_ = ptsMs;
                forceKeyframe_ = false;
                counters_.submitted += 1;
                submit = true;
            }
        }
    }
    // Published outside lock_; an empty optional does nothing.
    publish(std::move(pending));
    if (!submit) {
        return;
    }

    if (rotationChanged) {
        logSink_("画面方向 " + std::to_string(orientation) + " → 旋转 " + std::string(frameRotationName(rotation)) + "(强制关键帧)");
    }
    plat::PixelBufferPtr frame = pixelBuffer;
    if (rotation != FrameRotation::none) {
        // Rotation runs outside lock_. On failure, lastEncodedPtsMs_ has already advanced, and
        // forceKeyframe_ makes the next due frame a keyframe.
        frame = rotator_->rotate(pixelBuffer, rotation);
        std::lock_guard guard(lock_);
        if (!frame) {
            forceKeyframe_ = true;
            counters_.rotateFailed += 1;
            return;
        }
        counters_.rotated += 1;
    }
    const auto wallMs = static_cast<std::uint64_t>(clock_.wallMs());
    // force carries the keyframe decision taken under lock_; a refused frame re-arms it for the
    // next one.
    if (!encoder_->encode(frame, pts, ptsMs, wallMs, force)) {
        std::lock_guard guard(lock_);
        forceKeyframe_ = true;
        counters_.submitFailed += 1;
    }
}

bool CaptureStreamer::takesFrameAt(plat::MediaTime pts) const {
    const std::uint64_t ptsMs = milliseconds(pts);
    std::lock_guard guard(lock_);
    // Frames while encoding is off are still seen: they keep the status's size.
    if (!encodes(control_) || !lastEncodedPtsMs_ || forceKeyframe_) return true;
    const auto interval = static_cast<std::uint64_t>(1000 / clampedFps(control_));
    return ptsMs > *lastEncodedPtsMs_ && ptsMs - *lastEncodedPtsMs_ >= interval;
}

void CaptureStreamer::emit(const EncodedAccessUnit& unit) {
    std::uint32_t number = 0;
    {
        std::lock_guard guard(lock_);
        // seq_ numbers units in the order the encoder delivers them, from 0, wrapping as a uint32.
        number = seq_++;
        counters_.emitted += 1;
        if (unit.isKeyframe) {
            counters_.keyframes += 1;
        }
    }
    // A keyframe without parameter sets is still sent; it is only warned about.
    if (unit.isKeyframe && !unit.hasParameterSets) {
        logSink_("⚠️ 关键帧缺 SPS/PPS seq=" + std::to_string(number) + "(服务器无法从这里开始解码)");
    }
    if (!transmitter_->send(unit, number)) {
        std::lock_guard guard(lock_);
        forceKeyframe_ = true;
        counters_.sendFailed += 1;
    }
}

void CaptureStreamer::publish(std::optional<Status> snapshot) {
    if (!snapshot || !statusSink_) {
        return;
    }
    bool queued = false;
    {
        std::lock_guard guard(pendingStatus_->mutex);
        // A slot already holding a snapshot means a queued task has not yet taken it, so replacing
        // the snapshot is enough.
        queued = pendingStatus_->status.has_value();
        pendingStatus_->status = std::move(*snapshot);
    }
    if (queued) {
        return;  // the write already queued takes the newer snapshot
    }
    // The task captures the sink and the shared slot rather than this, so it can run after the
    // streamer is gone.
    statusQueue_->async([sink = statusSink_, pending = pendingStatus_] {
        std::optional<Status> status;
        {
            std::lock_guard guard(pending->mutex);
            // Swapping empties the slot, so the next publish queues a fresh task.
            status.swap(pending->status);
        }
        if (status) {
            sink(*status);
        }
    });
}

void CaptureStreamer::flushStatus() {
    statusQueue_->sync([] {});
}

// Called with lock_ held; encoder and transmitter stats are read while it is held.
CaptureStreamer::Status CaptureStreamer::statusLocked() const {
    const auto stats = encoder_->stats();
    const auto link = transmitter_->snapshot();
    return Status{
        {"at_ms", clock_.wallMs()},
        {"event", lastEvent_},
        {"connected", link.ready},
        {"encoding", encodes(control_)},
        {"fps", clampedFps(control_)},
        {"kbps", clampedKbps(control_)},
        {"buffer", sizeText(bufferWidth_, bufferHeight_)},
        {"seq", seq_},
        {"frames", counters_.frames},
        {"paced", counters_.paced},
        {"congested", counters_.congested},
        {"submitted", counters_.submitted},
        {"emitted", counters_.emitted},
        {"keyframes", counters_.keyframes},
        {"send_failed", counters_.sendFailed},
        {"rotated", counters_.rotated},
        {"rotate_failed", counters_.rotateFailed},
        {"orientation", lastOrientation_},
        {"ddz_landscape", control_.ddzLandscape},
        {"encoder_sessions", stats.sessionsCreated},
        {"encoder_dropped", stats.dropped},
        {"encoder_errors", stats.errors},
        {"encoder_resized", stats.resized},
        {"encoded_buffer", sizeText(stats.outputWidth, stats.outputHeight)},
        {"tx_sent", link.counters.sent},
        {"tx_bytes", link.counters.sentBytes},
        {"tx_backlog_drops", link.counters.backlogDrops},
        {"tx_not_ready", link.counters.notReady},
        {"tx_inflight_bytes", link.inflightBytes},
        {"loopback_connects", link.counters.connects},
    };
}

CaptureStreamer::Counters CaptureStreamer::counters() const {
    // The counters are copied under lock_, so they agree with one another.
    std::lock_guard guard(lock_);
    return counters_;
}

}  // namespace tabloom
