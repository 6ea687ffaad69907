// The model's one-time start-up: launch overrides, keep-alive, overlay and
// gateway wiring, the loopback listener, timers and the first updates.
#include <exception>

#include "core/AppInfo.h"
#include "core/AppSettings.h"
#include "core/KeepAlive.h"
#include "link/DdzUplink.h"
#include "link/StreamUplink.h"
#include "overlay/OverlayController.h"
#include "platform/desktop/AppLifecycle.h"
#include "session/AppModel.h"
#include "shared/BuildEnvironment.h"

namespace tabloom {
namespace {

// Stats refresh every second, with the first refresh one second after start-up.
constexpr double statsIntervalSec = 1.0;

// Below this width (and at least this height) the window is pinched to its smallest size.
constexpr double minimizedWidth = 170;
constexpr double minimizedHeight = 20;

}  // namespace

void AppModel::bootstrap() {
    // An unready build does nothing; bootstrapped_ makes every later call a no-op.
    if (!BuildEnvironment::isReady()) return;
    if (bootstrapped_) return;
    bootstrapped_ = true;

    // Overrides are imported before reloadSettings, so the first log line and the model state
    // already reflect them.
    settings_->importLaunchOverrides(services_.launchArguments(), services_.environment);
    reloadSettings();
    log_.logShared("启动 v" + AppInfo::version() + "(" + AppInfo::build() + ") 环境=" +
                   BuildEnvironment::string("TabloomEnvironment") + " 服务器=" +
                   (serverBase->empty() ? std::string("未设置") : DiagLog::excerpt(*serverBase)) + " 平台=" + *platform +
                   " 开放平台=[" + GameCatalog::joined(*openPlatforms) + "] 登录=" + (*loginRequired ? "需要" : "有效") +
                   " 手动设置 " + squidManual->logText() + " " + aaSquid->logText() + " AI档位=" +
                   std::string(selectedAdviceModel->rawValue()));

    keepAlive->setLog([log = keepAliveLog_](const std::string& message) { log.log(message); });
    if (!keepAlive->isRunning()) keepAlive->start();

    std::weak_ptr<AppModel> weak = weak_from_this();
    OverlayController& overlay = *services_.overlay;
    // Overlay callbacks hop onto the model's queue and re-lock the weak pointer there before
    // writing published state.
    overlay.onActiveChange = [weak](bool active) {
        auto self = weak.lock();
        if (!self) return;
        self->queue()->async([weak, active] {
            if (auto model = weak.lock()) model->pipActive = active;
        });
    };
    overlay.onSizeChange = [weak](Size size) {
        auto self = weak.lock();
        if (!self) return;
        self->queue()->async([weak, size] {
            if (auto model = weak.lock())
                model->pipMinimized = size.width < minimizedWidth && size.height >= minimizedHeight;
        });
    };
    overlay.setLayout(pipLayout());

    receiver->onBroadcastChange = [weak](bool on) {
        if (auto self = weak.lock()) self->handleBroadcastChange(on);
    };
    // The stream client is the default video target; startDdzSession retargets it to the ddz
    // client.
    receiver->setVideoTarget(uplink);

    auto route = [weak](const UplinkEvent& event) {
        if (auto self = weak.lock()) self->route(event);
    };
    uplink->onEvent = route;
    // Both clients read through gates taken from the same gatewayEvents_, and both route events to
    // route.
    uplink->readGate = gatewayEvents_.readGate();
    ddzUplink->setOnEvent(route, gatewayEvents_.readGate());

    // A failed loopback start is recorded in receiverError and logged, and the rest of start-up
    // still runs.
    try {
        receiver->start();
        receiverError = "";
    } catch (const std::exception& error) {
        receiverError = std::string("回环监听启动失败:") + error.what();
        log_.error(*receiverError);
    }

    startExpiryWatch();
    // The profile is fetched only when a login is already valid.
    if (!*loginRequired) fetchProfile();
    statsTimer_ = queue()->repeating(statsIntervalSec, statsIntervalSec, [weak] {
        if (auto self = weak.lock()) self->refreshStats();
    });
    foregroundObserver_ = services_.lifecycle->observe(plat::AppLifecycle::Notification::willEnterForeground, [weak] {
        if (auto self = weak.lock()) self->refreshOpenPlatforms("回到前台");
    });
    // The open platforms are refreshed once at start and again on each return to the foreground.
    refreshOpenPlatforms("启动");
    updateLocalHUD();
}

}  // namespace tabloom
