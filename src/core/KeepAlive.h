#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/audio/AudioEngine.h"
#include "platform/audio/AudioSession.h"
#include "platform/log/SystemLog.h"

namespace tabloom {

// Keeps the process running in the background by looping one second of
// silence for the whole life of the process. Started once, never stopped;
// repairs itself after interruptions, route changes and media resets.
class KeepAlive final : public plat::AudioSessionObserver, public std::enable_shared_from_this<KeepAlive> {
public:
    using LogCallback = std::function<void(const std::string&)>;
    // The keep-alive's own system log ("nx.varrel.qadi", "keepalive").
    using SystemLogWriter = std::function<void(plat::LogLevel, const std::string&)>;

    // Without an engine, a PulseAudio engine on the session is made.
    static std::shared_ptr<KeepAlive> make(std::shared_ptr<plat::AudioSession> session = plat::AudioSession::shared(),
                                           std::shared_ptr<plat::AudioEngine> engine = nullptr,
                                           SystemLogWriter systemLog = nullptr);

    KeepAlive(std::shared_ptr<plat::AudioSession> session, std::shared_ptr<plat::AudioEngine> engine,
              SystemLogWriter systemLog);

    // Receives the user-readable progress texts; may be called from any thread.
    void setLog(LogCallback log) { log_ = std::move(log); }
    void start();

    bool isRunning() const { return running_; }
    const std::shared_ptr<plat::AudioPCMBuffer>& buffer() const { return buffer_; }
    const std::shared_ptr<plat::AudioPlayerNode>& player() const { return player_; }

    void handleInterruption(std::optional<std::uint64_t> type) override;
    void handleRouteChange() override;
    void handleMediaReset() override;

private:
    void configureSessionAndEngine();
    void restart();
    void say(const std::string& text) const;

    std::shared_ptr<plat::AudioSession> session_;
    std::shared_ptr<plat::AudioEngine> engine_;
    std::shared_ptr<plat::AudioPlayerNode> player_ = std::make_shared<plat::AudioPlayerNode>();
    std::shared_ptr<plat::AudioPCMBuffer> buffer_;
    bool running_ = false;
    LogCallback log_;
    SystemLogWriter kaLog_;
};

}  // namespace tabloom
