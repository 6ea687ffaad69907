/*
 * Drives the engine's output as one libpulse-simple playback stream fed by a dedicated thread.
 * start opens the stream under the mutex and launches render with copies of the player and format
 * taken at that moment, so connect takes effect only at the next start. The thread writes 20 ms
 * chunks until stopping_ is set or a write fails. On failure it frees the stream, clears running_
 * and has the session post a media reset; the next start joins that finished thread before opening
 * a new stream.
 */
#include "platform/audio/PulseAudioEngine.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <vector>

#include "platform/log/SystemLog.h"

namespace tabloom::plat {

PulseAudioEngine::PulseAudioEngine(std::shared_ptr<AudioSession> session)
    : session_(std::move(session)), format_(mainMixerOutputFormat()) {}

PulseAudioEngine::~PulseAudioEngine() {
    // Set before taking the mutex, so the render thread leaves its loop after its current write
    // and the join below can return.
    stopping_ = true;
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) thread_.join();
}

void PulseAudioEngine::connect(std::shared_ptr<AudioPlayerNode> player, AudioFormat format) {
    std::lock_guard lock(mutex_);
    player_ = std::move(player);
    format_ = format;
}

std::optional<AudioError> PulseAudioEngine::start() {
    std::lock_guard lock(mutex_);
    if (running_) return std::nullopt;
    if (thread_.joinable()) thread_.join();  // the stream that was lost

    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_FLOAT32LE;
    sampleSpec.rate = static_cast<std::uint32_t>(format_.sampleRate);
    sampleSpec.channels = static_cast<std::uint8_t>(format_.channels);
    if (!pa_sample_spec_valid(&sampleSpec))
        return AudioError{kAudioErrorDomain, PA_ERR_INVALID, pa_strerror(PA_ERR_INVALID)};
    // A short server buffer keeps the writes, and the memory, small.
    pa_buffer_attr attr{};
    // A value of -1 leaves a field to the server's default; only the target length is chosen here.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // At 48000 Hz stereo float, 200 ms is 48000 × 0.2 × 2 × 4 = 76800 bytes.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(200'000, &sampleSpec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* stream =
        pa_simple_new(nullptr, "tabloom", PA_STREAM_PLAYBACK, nullptr, "keepalive", &sampleSpec, nullptr, &attr, &error);
    if (!stream) return AudioError{kAudioErrorDomain, error, pa_strerror(error)};

    stopping_ = false;
    running_ = true;
    thread_ = std::thread([this, stream, player = player_, format = format_] { render(stream, player, format); });
    return std::nullopt;
}

void PulseAudioEngine::render(void* handle, std::shared_ptr<AudioPlayerNode> player, AudioFormat format) {
    auto* stream = static_cast<pa_simple*>(handle);
    // At 48000 Hz this is 960 frames, so the chunk holds 1920 floats.
    const auto frames = static_cast<std::uint32_t>(format.sampleRate / 50);  // 20 ms
    std::vector<float> chunk(std::size_t{frames} * format.channels, 0.0f);
    while (!stopping_) {
        // Without a player the chunk keeps its initial zeros, so silence is written.
        if (player)
            player->render(chunk.data(), frames, format.channels);
        int error = 0;
        // The write blocks until the server takes the chunk, which paces the loop to real time.
        if (pa_simple_write(stream, chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
            platformLog(LogLevel::warning, "audio", std::string("playback stream lost: ") + pa_strerror(error));
            pa_simple_free(stream);
            running_ = false;
            session_->postMediaReset();
            return;
        }
    }
    pa_simple_free(stream);
    running_ = false;
}

}  // namespace tabloom::plat
