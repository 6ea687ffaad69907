#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/GameCatalog.h"
#include "core/OpenPlatformSync.h"
#include "overlay/PipGuide.h"
#include "platform/base/Queue.h"
#include "platform/net/PathMonitor.h"
#include "platform/net/WebSocketTask.h"
#include "session/AccountCredentials.h"

namespace tabloom {

class AppSettings;
class DiagFile;
class FrameReceiver;
class KeepAlive;
class OverlayController;

namespace plat {
class AppLifecycle;
class Clock;
class Defaults;
class DeviceInfo;
}  // namespace plat

// Everything the session model runs on. Members left empty take the process's
// own; the overlay must be given.
struct AppModelServices {
    // Where published changes are announced and completions arrive.
    plat::QueuePtr mainQueue;
    // Queues of the loopback receiver and the gateway clients.
    plat::QueueFactory* queues = nullptr;
    const plat::Clock* clock = nullptr;
    // The standard defaults suite.
    std::shared_ptr<plat::Defaults> defaults;
    // The settings store over the same suite; its first use runs the scope reset.
    std::function<AppSettings&()> settings;
    // The process-wide open platform set that the catalog's lookups read.
    PlatformSet* openPlatformKeys = nullptr;
    // The overlay's choice of block guide.
    PipGuide::BlockGame* blockGame = nullptr;
    std::shared_ptr<OverlayController> overlay;
    std::shared_ptr<plat::AppLifecycle> lifecycle;
    std::shared_ptr<const plat::DeviceInfo> device;
    DiagFile* diagFile = nullptr;
    // The app group's defaults suite, nullptr without an app group.
    std::function<std::shared_ptr<plat::Defaults>()> appGroupDefaults;
    std::function<std::shared_ptr<FrameReceiver>()> makeReceiver;
    std::shared_ptr<plat::WebSocketFactory> sockets;
    plat::PathMonitorFactory pathMonitors;
    std::function<std::shared_ptr<KeepAlive>()> makeKeepAlive;
    OpenPlatformSync::Transport openPlatformTransport;
    // Creates and stores an identifier when none exists.
    std::function<std::string()> machineID;
    MakeAccountCredentials makeCredentials;
    TokenNeedsRefresh tokenNeedsRefresh;
    // The problem-report uploader; answers once, on any thread.
    std::function<void(const std::string& base, const std::string& token, const std::string& platformName,
                       const std::string& gameType, const std::string& description,
                       const std::optional<std::string>& day, const std::string& sessionID,
                       std::function<void(std::optional<std::string> error)> completion)>
        submitLogReport;
    // The process's command line and environment, read by the launch overrides.
    std::function<std::vector<std::string>()> launchArguments;
    std::function<std::optional<std::string>(const std::string&)> environment;
};

}  // namespace tabloom
