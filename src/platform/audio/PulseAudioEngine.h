#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/audio/AudioEngine.h"

namespace tabloom::plat {

// An engine whose main mixer is one playback stream of the PulseAudio server
// (libpulse-simple). start() fails, with the server's error, when no server
// answers. When the server goes away the engine stops and the session posts
// a media-services reset.
class PulseAudioEngine final : public AudioEngine {
public:
    explicit PulseAudioEngine(std::shared_ptr<AudioSession> session = AudioSession::shared());
    ~PulseAudioEngine() override;
    PulseAudioEngine(const PulseAudioEngine&) = delete;
    PulseAudioEngine& operator=(const PulseAudioEngine&) = delete;

    AudioFormat mainMixerOutputFormat() const override { return {48000, 2}; }
    void connect(std::shared_ptr<AudioPlayerNode> player, AudioFormat format) override;
    std::optional<AudioError> start() override;
    bool isRunning() const override { return running_.load(); }

private:
    void render(void* stream, std::shared_ptr<AudioPlayerNode> player, AudioFormat format);

    std::shared_ptr<AudioSession> session_;
    std::mutex mutex_;
    std::shared_ptr<AudioPlayerNode> player_;
    AudioFormat format_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace tabloom::plat
