/*
 * Loops a one-second buffer through an audio player node so that the audio session stays active.
 * make fills in a default engine, and the object must live in a shared_ptr, because start
 * registers it as a session observer through weak_from_this. start sets the playback category,
 * activates the session, connects the player, builds the buffer and starts the engine, stopping at
 * the first failure. The observer callbacks then call restart, which reactivates the session,
 * restarts a stopped engine and schedules the buffer again. Progress goes to a system log writer
 * and, when set, to the text callback.
 */
#include "core/KeepAlive.h"

#include <algorithm>

#include "platform/audio/PulseAudioEngine.h"

namespace tabloom {
namespace {

void writeSystemLog(plat::LogLevel level, const std::string& message) {
    static const plat::SystemLog kaLog("nx.varrel.qadi", "keepalive");
    kaLog.write(level, message);
}

}  // namespace

std::shared_ptr<KeepAlive> KeepAlive::make(std::shared_ptr<plat::AudioSession> session,
                                           std::shared_ptr<plat::AudioEngine> engine, SystemLogWriter systemLog) {
    if (!engine) engine = std::make_shared<plat::PulseAudioEngine>(session);
    return std::make_shared<KeepAlive>(std::move(session), std::move(engine), std::move(systemLog));
}

KeepAlive::KeepAlive(std::shared_ptr<plat::AudioSession> session, std::shared_ptr<plat::AudioEngine> engine,
                     SystemLogWriter systemLog)
    : session_(std::move(session)),
      engine_(std::move(engine)),
      kaLog_(systemLog ? std::move(systemLog) : SystemLogWriter(writeSystemLog)) {}

void KeepAlive::say(const std::string& text) const {
    if (log_) log_(text);
}

void KeepAlive::start() {
    // running_ is set only after a fully successful setup, so only then does a repeated start do
    // nothing.
    if (running_) return;
    configureSessionAndEngine();
    // Registered even when setup failed, so a later interruption end, route change or reset still
    // tries restart. weak_from_this is empty unless a shared_ptr owns the object, as make ensures.
    session_->addObserver(weak_from_this());
}

void KeepAlive::configureSessionAndEngine() {
    auto error = session_->setPlaybackCategory();
    if (!error) error = session_->setActive();
    if (error) {
        kaLog_(plat::LogLevel::error, "音频会话激活失败: " + error->description);
        say("[keepalive] ✗ 音频会话激活失败：" + error->description + "（切到游戏后 App 会被挂起！）");
        return;
    }
    plat::AudioFormat format = engine_->mainMixerOutputFormat();
    engine_->connect(player_, format);

    // One second of frames at the mixer's rate, with a floor of 1 so that a zero rate still gives
    // a buffer: 48000 Hz gives 48000 frames, and 0 Hz gives 1.
    auto frames = static_cast<std::uint32_t>(std::max(format.sampleRate, 1.0));
    auto buffer = plat::AudioPCMBuffer::make(format, frames);
    if (!buffer) {
        kaLog_(plat::LogLevel::error, "创建静音缓冲失败");
        return;
    }
    // Marks every allocated frame as valid, so the loop plays the full second.
    buffer->setFrameLength(buffer->frameCapacity());
    buffer_ = buffer;

    if (auto startError = engine_->start()) {
        kaLog_(plat::LogLevel::error, "音频引擎启动失败: " + startError->description);
        return;
    }
    // Scheduled only once the engine has started. A failure at any earlier step leaves running_
    // false.
    player_->scheduleLooping(buffer_);
    player_->play();
    running_ = true;
    kaLog_(plat::LogLevel::info, "后台保活已启动(循环静音音频)");
    say("[keepalive] 已启动（循环静音音频，切到游戏也不会被挂起）");
}

void KeepAlive::restart() {
    auto error = session_->setActive();
    // The engine is started only when it has stopped. A failure at either step returns before
    // anything is scheduled or played.
    if (!error && !engine_->isRunning()) error = engine_->start();
    if (error) {
        kaLog_(plat::LogLevel::error, "保活恢复失败: " + error->description);
        return;
    }
    // buffer_ stays null when setup stopped before creating it, and the loop is then not
    // scheduled.
    if (buffer_) player_->scheduleLooping(buffer_);
    player_->play();
    kaLog_(plat::LogLevel::info, "保活音频已恢复(中断/重置后)");
    say("[keepalive] 已恢复（被打断/重置后）");
}

void KeepAlive::handleInterruption(std::optional<std::uint64_t> type) {
    // The optional compares equal only when it holds that value. 0 restarts, 1 is only logged, and
    // nullopt or any other value is ignored.
    if (type == 0u) {
        restart();
    } else if (type == 1u) {
        kaLog_(plat::LogLevel::info, "音频被打断(前台App抢占?)");
        say("[keepalive] 音频被打断（前台游戏抢占？）");
    }
}

void KeepAlive::handleRouteChange() {
    // A route change restarts only when it left the engine stopped.
    if (!engine_->isRunning()) restart();
}

void KeepAlive::handleMediaReset() {
    kaLog_(plat::LogLevel::info, "媒体服务被重置,重建保活");
    say("[keepalive] 媒体服务被重置，重建保活");
    restart();
}

}  // namespace tabloom
