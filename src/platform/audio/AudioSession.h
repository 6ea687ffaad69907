#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Queue.h"

namespace tabloom::plat {

inline constexpr const char* kAudioErrorDomain = "tabloom.audio";

struct AudioError {
    std::string domain = kAudioErrorDomain;
    int code = 0;
    std::string description;
};

// Receives the audio session's notifications on the session's notification
// queue.
class AudioSessionObserver {
public:
    virtual ~AudioSessionObserver() = default;
    // type 1: the interruption began; 0: it ended; nullopt: none given.
    virtual void handleInterruption(std::optional<std::uint64_t> type) = 0;
    virtual void handleRouteChange() = 0;
    virtual void handleMediaReset() = 0;
};

// The process's audio session. A desktop sound server mixes every client and
// has nothing to activate, so category and activation succeed here; the
// server is first contacted when an engine starts. Observers are held weakly
// and never removed.
class AudioSession {
public:
    // No queue: the session makes its own serial queue.
    explicit AudioSession(QueuePtr notifications = nullptr);
    virtual ~AudioSession() = default;

    // Playback, default mode, mixing with other audio.
    virtual std::optional<AudioError> setPlaybackCategory();
    virtual std::optional<AudioError> setActive();

    void addObserver(std::weak_ptr<AudioSessionObserver> observer);
    std::size_t observerCount() const;

    // Posted on the notification queue, never inside the caller.
    void postInterruption(std::optional<std::uint64_t> type);
    void postRouteChange();
    void postMediaReset();

    static std::shared_ptr<AudioSession> shared();

private:
    template <typename F>
    void post(F call);

    QueuePtr notifications_;
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<AudioSessionObserver>> observers_;
};

}  // namespace tabloom::plat
