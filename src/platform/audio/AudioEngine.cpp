/*
 * Makes silent interleaved float buffers and plays one of them in a loop. scheduleLooping installs
 * a buffer and rewinds it, play sets a flag, and an engine thread calls render to pull fixed-size
 * blocks. Every field of the player is read and written under its one mutex, so the scheduling
 * thread and the render thread meet only there.
 */
#include "platform/audio/AudioEngine.h"

#include <algorithm>

namespace tabloom::plat {

std::shared_ptr<AudioPCMBuffer> AudioPCMBuffer::make(AudioFormat format, std::uint32_t frameCapacity) {
    // A zero frame capacity or channel count gives nullptr rather than an empty buffer.
    if (frameCapacity == 0 || format.channels == 0) return nullptr;
    return std::make_shared<AudioPCMBuffer>(format, frameCapacity);
}

AudioPCMBuffer::AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity)
    : format_(format), capacity_(frameCapacity), samples_(std::size_t{frameCapacity} * format.channels, 0.0f) {}

void AudioPlayerNode::scheduleLooping(std::shared_ptr<const AudioPCMBuffer> buffer) {
    std::lock_guard lock(mutex_);
    buffer_ = std::move(buffer);
    position_ = 0;
}

void AudioPlayerNode::play() {
    std::lock_guard lock(mutex_);
    playing_ = true;
}

bool AudioPlayerNode::isPlaying() const {
    std::lock_guard lock(mutex_);
    return playing_;
}

std::uint64_t AudioPlayerNode::playedFrames() const {
    std::lock_guard lock(mutex_);
    return played_;
}

void AudioPlayerNode::render(float* out, std::uint32_t frames, std::uint32_t channels) {
    // Silence is written first, so every early return below leaves zeros in out.
    std::fill(out, out + std::size_t{frames} * channels, 0.0f);
    std::lock_guard lock(mutex_);
    if (!playing_) return;
    // Counted before the buffer checks, so frames count even when no buffer is scheduled or its
    // channel count does not match.
    played_ += frames;
    if (!buffer_ || buffer_->frameLength() == 0 || buffer_->format().channels != channels) return;
    const auto& samples = buffer_->samples();
    std::uint32_t done = 0;
    while (done < frames) {
        // Wraps at the end of the buffer. With a 100-frame buffer at position 90 and 30 frames
        // asked, 10 frames are copied and position goes to 0, then 20 more are copied and position
        // ends at 20.
        std::uint32_t n = std::min(frames - done, buffer_->frameLength() - position_);
        std::copy_n(samples.begin() + std::ptrdiff_t{position_} * channels, std::size_t{n} * channels,
                    out + std::size_t{done} * channels);
        done += n;
        position_ = (position_ + n) % buffer_->frameLength();
    }
}

}  // namespace tabloom::plat
