#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <boost/url/url_view.hpp>

#include "core/AaSquidSettings.h"
#include "core/AdviceModelSetting.h"
#include "core/DiagLog.h"
#include "core/GameCatalog.h"
#include "core/PeerLog.h"
#include "core/PineappleSettings.h"
#include "core/SquidManualSettings.h"
#include "link/CaptureSettings.h"
#include "link/FrameReceiver.h"
#include "link/GatewayMessage.h"
#include "link/HelloContext.h"
#include "link/UplinkEvent.h"
#include "link/UplinkState.h"
#include "link/UplinkStats.h"
#include "overlay/HUDFrame.h"
#include "overlay/PipLayout.h"
#include "platform/base/ObserverToken.h"
#include "platform/base/Queue.h"
#include "session/AppModelServices.h"
#include "session/CaptureFailure.h"
#include "session/ExtensionHeartbeat.h"
#include "session/GatewayEventQueue.h"
#include "session/OpenPlatformGate.h"
#include "session/Published.h"
#include "session/X9Expiry.h"

namespace tabloom {

class DdzUplink;
class KeepAlive;
class StreamUplink;
struct SessionStatusInputs;

namespace plat {
class DeviceInfo;
}

// The application's one session controller: it owns the loopback receiver,
// both gateway clients and the account credentials, publishes the state every
// screen reads and carries the operations the screens call. Constructing it
// settles the stored settings, the machine identifier and the token, and
// starts nothing: no timer, no network, no listener. Main thread only.
class AppModel final : public std::enable_shared_from_this<AppModel> {
private:
    // First: the published values below are made with its main queue.
    AppModelServices services_;

public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr double loginMarginSec = 600;

    static std::shared_ptr<AppModel> make(AppModelServices services);
    // Use make(): installed callbacks hold the model weakly.
    explicit AppModel(AppModelServices services);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Published state, in declaration order. Screens write only the few
    // values their pages own; `platform` changes through the model's
    // operations, which run its change hook.
    Published<std::string> serverBase{queue(), ""};
    Published<PlatformSet> openPlatforms{queue(), {}};
    Published<std::string> platform{queue(), ""};
    Published<std::optional<std::string>> lastGameID{queue(), std::nullopt};
    Published<std::string> x9Endpoint{queue(), ""};
    Published<bool> loginRequired{queue(), true};
    Published<bool> loginBusy{queue(), false};
    Published<std::string> loginMessage{queue(), ""};
    Published<bool> verifyCodeSent{queue(), false};
    Published<int> verifyCodeCooldown{queue(), 0};
    Published<std::string> accountName{queue(), ""};
    Published<std::int64_t> gas{queue(), 0};
    Published<bool> gasKnown{queue(), false};
    Published<bool> profileRefreshing{queue(), false};
    Published<bool> profileRefreshFailed{queue(), false};
    Published<std::int64_t> handCost{queue(), 0};
    Published<std::optional<Date>> loginExpiry{queue(), std::nullopt};
    Published<bool> expiringSoon{queue(), false};
    Published<bool> broadcasting{queue(), false};
    // The last capture process this application started ended unasked or
    // failing; cleared by the next start and by a broadcast that comes on.
    Published<std::optional<CaptureFailure>> captureFailure{queue(), std::nullopt};
    Published<bool> pipActive{queue(), false};
    Published<bool> pipMinimized{queue(), false};
    Published<bool> pipGuideDone{queue(), storedFlag(PipGuide::guideDoneKey)};
    Published<bool> pipStripGuideDone{queue(), storedFlag(PipGuide::stripGuideDoneKey)};
    Published<bool> pipDdzGuideDone{queue(), storedFlag(PipGuide::ddzMiniGuideDoneKey)};
    Published<bool> pipMajsoulGuideDone{queue(), storedFlag(PipGuide::majsoulBlockGuideDoneKey)};
    Published<std::string> receiverError{queue(), ""};
    Published<UplinkState> uplinkState{queue(), UplinkState{}};
    Published<std::optional<std::string>> sessionID{queue(), std::nullopt};
    Published<std::optional<Welcome>> welcome{queue(), std::nullopt};
    Published<CaptureSettings> capture{queue(), CaptureSettings::defaults};
    Published<std::optional<WorkerStatus>> workerStatus{queue(), std::nullopt};
    Published<HUDFrame> hud{queue(), waitingFrame()};
    Published<std::string> advice{queue(), ""};
    Published<std::string> adviceTransport{queue(), ""};
    Published<std::optional<Guidance>> guidance{queue(), std::nullopt};
    Published<std::optional<GatewayError>> gatewayError{queue(), std::nullopt};
    Published<UplinkStats> uplinkStats{queue(), UplinkStats{}};
    Published<FrameReceiver::Counters> loopback{queue(), FrameReceiver::Counters{}};
    Published<std::optional<ExtensionHeartbeat>> extensionHeartbeat{queue(), std::nullopt};
    Published<SquidManualSettings> squidManual{queue(), storedSquidManual()};
    Published<AaSquidSettings> aaSquid{queue(), storedAaSquid()};
    Published<PineappleSettings> pineappleSettings{queue(), PineappleSettings{}};
    Published<std::string> pineappleAiLevelMessage{queue(), ""};
    Published<AdviceModelSetting> selectedAdviceModel{queue(), storedAdviceModel()};
    Published<AdviceModelSetting> activeAdviceModel{queue(), storedAdviceModel()};
    Published<bool> logReportBusy{queue(), false};
    Published<std::string> logReportMessage{queue(), ""};
    Published<bool> logReportOK{queue(), false};

    // Starts what runs for the life of the process: the keep-alive, the
    // loopback listener, the gateway wiring, the timers. Once, ready builds only.
    void bootstrap();

    // Broadcast and gateway sessions.
    void handleBroadcastChange(bool on);
    // The capture processes `launcher` starts: how each ends reaches
    // captureStarted and captureEnded on the main queue.
    void followCapture(plat::BroadcastLauncher& launcher);
    void captureStarted();
    void captureEnded(const plat::BroadcastLauncher::ChildEnd& end);
    void startSessionIfPossible();
    // No effect without a running session.
    void endSession(const std::string& reason, bool notifyServer);
    // What ends the running session with its goodbye from any thread, as the
    // program's end does: the clients end it on their own queues, so a main
    // thread stuck in the display does not hold it. The model's own end,
    // later, finds the session ended. It holds the clients weakly.
    std::function<void()> goodbyeFromAnyThread() const;
    // Why the session ended when the program ends, as the gateway is told.
    static constexpr const char* appExitReason = "App 退出";

    // Game, platform and settings commands.
    void selectAdviceModel(AdviceModelSetting model);
    // The selection waits for the gateway to take it.
    bool adviceModelPending() const;
    void updatePlatform(const std::string& key);
    // Whether the game's page may open; switches to the game's platform when free to.
    bool enterGame(const std::string& gameID);
    void setSquidManual(const SquidManualSettings& settings);
    void setAaSquid(const AaSquidSettings& settings);
    void setPineappleSettings(const PineappleSettings& settings);
    void finishPipGuide();
    void finishPipStripGuide();
    void finishPipDdzGuide();
    void finishPipMajsoulGuide();

    // Problem report of the chosen day's log (nullopt: the form has no day).
    void submitLogReport(const std::string& description, const std::optional<std::string>& day);

    // Computed state.
    PipLayout pipLayout() const;
    std::string majsoulStatus() const;
    bool canChangePlatform() const;
    // The device binding: the platform whose binding is in flight, and the
    // hint of the last failed one (empty when none). Not published on their
    // own: screens read them afresh when a published value changes.
    const std::optional<std::string>& bindingPlatform() const { return bindingPlatform_; }
    const std::string& bindingError() const { return bindingError_; }

    // Sign-in and account.
    void sendVerifyCode(const std::string& email);
    void login(const std::string& email, const std::string& code);
    // When a sign-in screen appears: whether the stored token still serves.
    void refreshLoginState();
    // Sign-out, forced or chosen; `message` goes under the sign-in form.
    void requireLogin(const std::string& message);
    // The expiry banners' action.
    void reloginForExpiry();
    void fetchProfile();
    std::string remainingHandsText() const;
    std::string loginExpiryText() const;
    std::string expiryNoticeText() const;

    // Open platforms: applies the set for the current server base, then asks
    // the server for its list. `reason` only goes into log lines.
    void refreshOpenPlatforms(const std::string& reason);

    // Hello of a general gateway session on the current platform.
    HelloContext helloContext(boost::urls::url_view streamURL, const std::string& token) const;
    static DeviceDescriptor deviceDescriptor(const plat::DeviceInfo& device);
    static PipLayout pipLayoutFor(const std::string& platform);
    // The capture process's status record in `appGroup` (nullptr: no app group).
    static std::optional<ExtensionHeartbeat> readExtensionHeartbeat(const std::shared_ptr<plat::Defaults>& appGroup,
                                                                    std::int64_t nowWallMs);

    // Kept after a session ends; problem reports carry it.
    std::string lastSessionID;
    std::shared_ptr<FrameReceiver> receiver;
    std::shared_ptr<StreamUplink> uplink;
    std::shared_ptr<DdzUplink> ddzUplink;
    std::shared_ptr<KeepAlive> keepAlive;

private:
    friend struct AppModelTestAccess;

    // Used by more than one of the model's units.
    static constexpr const char* adviceModelKey = "tabloom.adviceModel";
    static constexpr const char* loginExpiredMessage = "登录已过期，请重新登录";

    // Construction helpers, also used by the published values' initialisers.
    const plat::QueuePtr& queue() const { return services_.mainQueue; }
    bool storedFlag(std::string_view key) const;
    SquidManualSettings storedSquidManual() const;
    AaSquidSettings storedAaSquid() const;
    AdviceModelSetting storedAdviceModel() const;
    HUDFrame waitingFrame() const;
    double nowMs() const;

    // Account display cache in the standard defaults.
    std::string accountKey(const std::string& name) const;
    void restoreAccountDisplay();

    // Sign-in and account.
    std::optional<std::string> accountBase() const;
    void startVerifyCodeCountdown();
    void invalidateAuthenticationCallbacks();
    void refreshExpiryState();
    void startExpiryWatch();
    X9ExpiryNotice expiryNotice() const;
    std::string loginPlatformName() const;

    // Platform and game.
    void rememberCurrentGame();
    void finishGuide(Published<bool>& flag, std::string_view key, const std::string& line);
    void setPlatform(const std::string& key);
    void platformChanged();
    void reloadSettings();

    // Overlay content.
    SessionStatusInputs statusInputs() const;
    // A QV build starts sessions on an open "hh" only.
    bool refusesPlatform() const;
    void updateLocalHUD();
    void showLocal(const std::string& text, PipState state, const std::string& detail);
    void applyServerHUD(const HUDEvent& event);
    VideoUplink& activeUplink() const;

    // Sessions.
    void startBinding(const std::string& base);
    void bindingFinished(const std::string& boundPlatform, const std::optional<X9LoginError>& error);
    void startStreamSession(const std::string& url, const std::string& token);
    void startDdzSession(const std::string& url, const std::string& token);
    void resetGatewayView();

    // Gateway events.
    void route(const UplinkEvent& event);
    void deliverGatewayEvents();
    void handle(const UplinkEvent& event);
    void handle(const GatewayMessage& message);
    void applyPineappleAiLevel(const std::string& selected, const std::string& active, const std::string& message);

    // Statistics, once a second.
    void refreshStats();

    // Open-platform gate.
    PlatformSet effectiveOpenPlatforms(const std::string& base) const;
    void receiveOpenPlatforms(const PlatformSet& set);
    void settleOpenPlatforms();
    void applyOpenPlatformKeys(const PlatformSet& set);
    void openPlatformsFetched(const std::string& base, const std::string& reason, OpenPlatformSync::Outcome outcome);

    AppSettings* settings_ = nullptr;
    std::shared_ptr<AccountCredentials> credentials_;
    std::optional<std::string> bindingPlatform_;
    std::string bindingError_;
    // Lowest gateway HUD generation still shown.
    std::int64_t hudGen_ = 0;
    // Gateway HUD frames are shown; local status frames wait while true.
    bool acceptServerHUD_ = false;
    // The current or last session runs on ddzUplink.
    bool sessionIsDdz_ = false;
    std::optional<std::string> pineappleSessionPlatform_;
    bool bootstrapped_ = false;
    // Frames the link had delivered when the running capture process started.
    std::int64_t samplesAtCaptureStart_ = 0;
    std::uint64_t authGeneration_ = 0;
    plat::WorkItemPtr statsTimer_;
    plat::WorkItemPtr expiryTimer_;
    plat::WorkItemPtr cooldownTimer_;
    plat::ObserverToken foregroundObserver_;
    std::shared_ptr<OpenPlatformSync> openPlatformSync_;
    OpenPlatformGate openPlatformGate_;
    std::string openPlatformBase_;
    DiagLog log_;
    // Lines the gateways' events cause.
    PeerLog peerLog_;
    DiagLog keepAliveLog_;
    // Filled on the gateway clients' queues, drained on the main thread.
    GatewayEventQueue gatewayEvents_;
};

}  // namespace tabloom
