/*
 * Builds and configures the application's session controller. withDefaults fills each service the
 * caller left unset with the process-wide one. The constructor then creates the receiver, both
 * uplinks, the keep-alive and the open-platform sync. It settles the open platform set for the
 * server base and resolves the stored platform against that set. It then makes credentials whose
 * legacy accounts follow that platform and decides from the token whether sign-in is needed.
 * Platform changes go through setPlatform, whose platformChanged hook retargets the diagnostic
 * route, the blocked game, the overlay and the pineapple settings.
 */
#include "session/AppModel.h"

#include <stdexcept>

#include "core/AppSettings.h"
#include "core/DiagFile.h"
#include "core/KeepAlive.h"
#include "core/LogReport.h"
#include "core/MachineID.h"
#include "link/DdzResumeStore.h"
#include "link/DdzUplink.h"
#include "link/StreamUplink.h"
#include "overlay/OverlayController.h"
#include "platform/base/Clock.h"
#include "platform/desktop/AppLifecycle.h"
#include "platform/desktop/DeviceInfo.h"
#include "platform/files/Defaults.h"
#include "platform/process/ProcessArguments.h"
#include "session/X9Credentials.h"
#include "shared/AppGroup.h"

namespace tabloom {
namespace {

// Standard-defaults key holding the chosen platform; read at construction and again by
// reloadSettings.
const std::string platformKey = "tabloom.platform";

// Takes the services by value and returns them with every empty slot filled; the overlay has no
// default, so a missing one throws invalid_argument instead.
AppModelServices withDefaults(AppModelServices s) {
    if (!s.overlay) throw std::invalid_argument("AppModel needs an overlay controller");
    if (!s.makeCredentials) s.makeCredentials = &X9Credentials::forApplication;
    if (!s.tokenNeedsRefresh) s.tokenNeedsRefresh = &x9ShouldRefresh;
    if (!s.mainQueue) s.mainQueue = plat::mainQueue();
    if (!s.queues) s.queues = &plat::QueueFactory::system();
    if (!s.clock) s.clock = &plat::Clock::system();
    if (!s.defaults) s.defaults = plat::Defaults::standard();
    if (!s.settings) s.settings = &AppSettings::shared;
    if (!s.openPlatformKeys) s.openPlatformKeys = &GameCatalog::openPlatformKeys();
    if (!s.blockGame) s.blockGame = &PipGuide::blockGame;
    if (!s.lifecycle) s.lifecycle = std::make_shared<plat::DrivenAppLifecycle>();
    if (!s.device) s.device = std::make_shared<plat::SystemDeviceInfo>();
    if (!s.diagFile) s.diagFile = &DiagFile::shared();
    if (!s.appGroupDefaults) s.appGroupDefaults = &AppGroup::defaults;
    if (!s.makeReceiver) s.makeReceiver = [] { return FrameReceiver::make(); };
    if (!s.sockets) s.sockets = std::make_shared<plat::WebSocketSession>();
    if (!s.pathMonitors) s.pathMonitors = &plat::PathMonitor::make;
    if (!s.makeKeepAlive) s.makeKeepAlive = [] { return KeepAlive::make(); };
    if (!s.openPlatformTransport) s.openPlatformTransport = &OpenPlatformSync::sessionTransport;
    if (!s.machineID) s.machineID = [] { return MachineID::current(); };
    if (!s.submitLogReport)
        s.submitLogReport = [](const std::string& base, const std::string& token, const std::string& platformName,
                               const std::string& gameType, const std::string& description,
                               const std::optional<std::string>& day, const std::string& sessionID,
                               std::function<void(std::optional<std::string>)> completion) {
            LogReport::submit(base, token, platformName, gameType, description, day, sessionID, std::move(completion));
        };
    if (!s.launchArguments) s.launchArguments = &plat::processArguments;
    if (!s.environment) s.environment = &AppSettings::processEnvironment;
    return s;
}

}  // namespace

std::shared_ptr<AppModel> AppModel::make(AppModelServices services) {
    return std::make_shared<AppModel>(std::move(services));
}

// services_ is initialised first, so the logs below can use its diag file and clock and the
// published members can use its main queue.
AppModel::AppModel(AppModelServices services)
    : services_(withDefaults(std::move(services))),
      log_("app", *services_.diagFile),
      peerLog_(log_, [clock = services_.clock] { return clock->uptime(); }),
      keepAliveLog_("keepalive", *services_.diagFile) {
    // The published values hold their defaults; what follows depends on the
    // settings store, whose first use wipes the caches of another scope, so
    // it comes before anything reads a server base or the open set.
    lastSessionID.clear();
    receiver = services_.makeReceiver();
    uplink = std::make_shared<StreamUplink>(*services_.queues, services_.sockets, services_.diagFile);
    ddzUplink = DdzUplink::make(std::make_shared<DdzResumeStore>(services_.defaults), *services_.queues,
                                services_.sockets, services_.pathMonitors, services_.diagFile);
    keepAlive = services_.makeKeepAlive();
    settings_ = &services_.settings();
    openPlatformSync_ = OpenPlatformSync::make(services_.defaults, services_.mainQueue, services_.openPlatformTransport);

    // The open set is written to the shared open-platform keys before resolvePlatform reads them,
    // so the stored platform is checked against the set for this server base.
    const std::string base = settings_->serverBase();
    const PlatformSet open = effectiveOpenPlatforms(base);
    *services_.openPlatformKeys = open;
    openPlatformGate_ = {open, std::nullopt};
    openPlatformBase_ = base;
    openPlatforms = open;

    serverBase = settings_->activeServerBase();
    platform = GameCatalog::resolvePlatform(settings_->defaults()->string(platformKey), *services_.openPlatformKeys);
    x9Endpoint = settings_->x9Endpoint();

    // The token store's legacy accounts follow the platform just resolved.
    credentials_ = services_.makeCredentials(services_.machineID(), *platform);
    // Wall milliseconds become seconds; sign-in is needed when the token is empty or expires
    // within loginMarginSec (600 s).
    const bool needsLogin = services_.tokenNeedsRefresh(credentials_->token(), nowMs() / 1000, loginMarginSec);
    // Runs before lastGameID is read, so the published value reflects whatever adoptLastGameOnce
    // settled.
    settings_->adoptLastGameOnce(!needsLogin);
    lastGameID = settings_->lastGameID();
    loginRequired = needsLogin;
    // Shows "sign in to your account" when sign-in is needed, else "sign-in credentials valid".
    loginMessage = needsLogin ? "登录你的账号" : "登录凭证有效";

    // Runs after the platform and credentials are set; platformChanged then pushes the platform to
    // the diag route, the blocked game and the overlay for the first time.
    restoreAccountDisplay();
    refreshExpiryState();
    platformChanged();
}

AppModel::~AppModel() = default;

bool AppModel::storedFlag(std::string_view key) const {
    return services_.defaults->boolean(std::string(key)).value_or(false);
}

SquidManualSettings AppModel::storedSquidManual() const { return SquidManualStore::load(*services_.defaults); }

AaSquidSettings AppModel::storedAaSquid() const { return AaSquidStore::load(*services_.defaults); }

AdviceModelSetting AppModel::storedAdviceModel() const {
    // Any stored value other than "veskox", including none at all, gives vesko.
    return services_.defaults->string(adviceModelKey) == "veskox" ? AdviceModelSetting::veskox
                                                                   : AdviceModelSetting::vesko;
}

double AppModel::nowMs() const { return static_cast<double>(services_.clock->wallMs()); }

HUDFrame AppModel::waitingFrame() const {
    HUDFrame frame;
    frame.text = "等待开始录屏";
    frame.state = PipState::idle;
    frame.atMs = nowMs();
    frame.source = {HUDFrame::Source::local{}};
    // The waiting frame is tagged "wpk" whatever the current platform is.
    frame.platform = "wpk";
    return frame;
}

std::string AppModel::accountKey(const std::string& name) const {
    // Only handCost is kept per platform. For example, on platform "wpk", "handCost" gives
    // "tabloom.account.wpk.handCost", while "gas" gives "tabloom.account.shared.gas".
    return "tabloom.account." + (name == "handCost" ? *platform : std::string("shared")) + "." + name;
}

void AppModel::setPlatform(const std::string& key) {
    platform = key;
    platformChanged();
}

void AppModel::platformChanged() {
    // Mahjong platforms block the mahjong game; every other platform blocks texas.
    const bool mahjong = GameCatalog::mahjongPlatforms().contains(*platform);
    services_.diagFile->setCurrentRoute(DiagFile::routeForPlatform(*platform));
    *services_.blockGame = mahjong ? PipGuide::BlockGame::mahjong : PipGuide::BlockGame::texas;
    services_.overlay->refreshContent();
    // Pineapple settings are loaded for the new platform, and the AI-level message is emptied.
    pineappleSettings = PineappleSettingsStore::load(*platform, *services_.defaults);
    pineappleAiLevelMessage = "";
}

void AppModel::reloadSettings() {
    serverBase = settings_->activeServerBase();
    x9Endpoint = settings_->x9Endpoint();
    std::string resolved =
        GameCatalog::resolvePlatform(settings_->defaults()->string(platformKey), *services_.openPlatformKeys);
    // When the platform is unchanged, handCost and the overlay layout are left as they are.
    if (resolved == *platform) return;
    setPlatform(resolved);
    // Read after setPlatform, so accountKey builds the key for the new platform. A missing value
    // becomes 0.
    handCost = services_.defaults->integer(accountKey("handCost")).value_or(0);
    services_.overlay->setLayout(pipLayout());
}

}  // namespace tabloom
