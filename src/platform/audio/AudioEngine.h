#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio/AudioSession.h"

namespace tabloom::plat {

struct AudioFormat {
    double sampleRate = 0;
    std::uint32_t channels = 0;
};

// Interleaved 32-bit float samples, silent when made.
class AudioPCMBuffer {
public:
    // nullptr when there is no frame or no channel to hold.
    static std::shared_ptr<AudioPCMBuffer> make(AudioFormat format, std::uint32_t frameCapacity);

    AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity);
    const AudioFormat& format() const { return format_; }
    std::uint32_t frameCapacity() const { return capacity_; }
    std::uint32_t frameLength() const { return length_; }
    void setFrameLength(std::uint32_t frames) { length_ = std::min(frames, capacity_); }
    const std::vector<float>& samples() const { return samples_; }

private:
    AudioFormat format_;
    std::uint32_t capacity_;
    std::uint32_t length_ = 0;
    std::vector<float> samples_;
};

// Plays one scheduled buffer in a loop. Thread-safe: the engine renders from
// it on its own thread.
class AudioPlayerNode {
public:
    // Replaces what was scheduled; playback of it starts at once.
    void scheduleLooping(std::shared_ptr<const AudioPCMBuffer> buffer);
    void play();
    bool isPlaying() const;
    // Frames handed to the engine since the first play (silence included).
    std::uint64_t playedFrames() const;

    // Fills `frames` frames of `channels` interleaved samples.
    void render(float* out, std::uint32_t frames, std::uint32_t channels);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const AudioPCMBuffer> buffer_;
    std::uint32_t position_ = 0;
    bool playing_ = false;
    std::uint64_t played_ = 0;
};

// An output graph of one player into the main mixer.
class AudioEngine {
public:
    virtual ~AudioEngine() = default;
    virtual AudioFormat mainMixerOutputFormat() const = 0;
    // Attaches the player and connects it to the main mixer.
    virtual void connect(std::shared_ptr<AudioPlayerNode> player, AudioFormat format) = 0;
    virtual std::optional<AudioError> start() = 0;
    virtual bool isRunning() const = 0;
};

}  // namespace tabloom::plat
