/*
 * The capture process's broadcast handler. Every callback first checks that the build environment
 * is ready, then forwards to one CaptureStreamer, made lazily under mutex_ from the wiring. The
 * static sinks are the default wiring: the log goes to the system log and the extension log, and
 * status records are flattened into app-group defaults under "ext.status".
 */
#include "broadcast/SampleHandler.h"

#include <cmath>

#include "broadcast/ExtensionLog.h"
#include "platform/files/Defaults.h"
#include "platform/log/SystemLog.h"
#include "shared/AppGroup.h"
#include "shared/BuildEnvironment.h"

namespace tabloom {
namespace {

const plat::SystemLog& logger() {
    static const plat::SystemLog instance("com.ferrowick.ios.broadcast", "capture");
    return instance;
}

// Only flat records of numbers, Booleans and strings are stored; anything
// else is not a record this process writes.
std::optional<plat::Defaults::Dictionary> storable(const CaptureStreamer::Status& status) {
    // A whole record is dropped as soon as one value is an array, object, null or non-finite
    // number.
    if (!status.is_object()) {
        return std::nullopt;
    }
    plat::Defaults::Dictionary record;
    for (const auto& [key, value] : status.items()) {
        if (value.is_boolean()) {
            record.emplace(key, value.get<bool>());
        } else if (value.is_number_unsigned()) {
            record.emplace(key, static_cast<std::int64_t>(value.get<std::uint64_t>()));
        } else if (value.is_number_integer()) {
            record.emplace(key, value.get<std::int64_t>());
        } else if (value.is_number_float() && std::isfinite(value.get<double>())) {
            record.emplace(key, value.get<double>());
        } else if (value.is_string()) {
            record.emplace(key, value.get<std::string>());
        } else {
            return std::nullopt;
        }
    }
    return record;
}

}  // namespace

// The default wiring reads the port on each call, so the value is taken when a connection is made.
SampleHandler::SampleHandler()
    : SampleHandler(Wiring{&plat::QueueFactory::system(), [] { return Loopback::port(); }, logSink, statusSink}) {}

SampleHandler::SampleHandler(Wiring wiring) : wiring_(std::move(wiring)) {}

plat::BroadcastError SampleHandler::notConfiguredError() {
    return {"Tabloom.Environment", 1, "当前环境地址未配置，暂不支持登录和录屏。"};
}

void SampleHandler::logSink(const std::string& message) {
    logger().write(plat::LogLevel::info, message);
    ExtensionLog::shared().log(message);
}

void SampleHandler::statusSink(const CaptureStreamer::Status& status) {
    auto record = storable(status);
    auto defaults = AppGroup::defaults();
    if (record && defaults) {
        defaults->set("ext.status", std::move(*record));
    }
}

CaptureStreamer& SampleHandler::streamer() {
    std::lock_guard guard(mutex_);
    if (!streamer_) {
        // Made on first use and kept; later calls return the same streamer.
        streamer_ = CaptureStreamer::make(wiring_.log, wiring_.statusSink, *wiring_.queues, wiring_.port);
    }
    return *streamer_;
}

void SampleHandler::broadcastStarted(const SetupInfo&) {
    if (!BuildEnvironment::isReady()) {
        // The streamer is never created or started in this case.
        finishBroadcastWithError(notConfiguredError());
        return;
    }
    streamer().start();
}

void SampleHandler::broadcastPaused() { streamer().note("系统暂停录屏"); }

void SampleHandler::broadcastResumed() { streamer().note("系统恢复录屏"); }

void SampleHandler::broadcastFinished() { streamer().stop(); }

void SampleHandler::processSampleBuffer(const plat::SampleBuffer& sample, plat::SampleBufferType type) {
    if (!BuildEnvironment::isReady() || type != plat::SampleBufferType::video || !sample.imageBuffer) {
        return;
    }
    // An orientation of 1 is used when the sample carries none.
    streamer().process(sample.imageBuffer, sample.presentationTimeStamp, sample.orientation.value_or(1));
}

bool SampleHandler::wantsVideoAt(plat::MediaTime pts) {
    // Short-circuits, so no streamer is created while the environment is not ready.
    return BuildEnvironment::isReady() && streamer().takesFrameAt(pts);
}

bool SampleHandler::waitUntilStopped(std::chrono::milliseconds limit) {
    std::shared_ptr<CaptureStreamer> streamer;
    {
        std::lock_guard guard(mutex_);
        // Taken under the lock, then waited on without it, so other callbacks are not blocked
        // meanwhile.
        streamer = streamer_;
    }
    // Without a streamer nothing was started, so there is nothing to wait for.
    return !streamer || streamer->waitUntilStopped(limit);
}

void SampleHandler::flushStatus() {
    std::shared_ptr<CaptureStreamer> streamer;
    {
        std::lock_guard guard(mutex_);
        streamer = streamer_;
    }
    if (streamer) {
        streamer->flushStatus();
    }
}

}  // namespace tabloom
