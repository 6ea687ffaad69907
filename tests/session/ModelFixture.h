/*
 * Lets the session model's tests reach its private steps and fields, and builds a model over fakes
 * that only record or hold what it asks for. A test constructs ModelFixture, may change members
 * such as storedToken, defaults or appGroup, then calls makeModel, which keeps the model alive in
 * the fixture. The fakes append each call, in order, to `events`. HTTP requests wait in `config`
 * until the test answers or fails them, oldest first, and queued work runs only when the test
 * drives `scheduler`.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/AppSettings.h"
#include "core/ClientConfig.h"
#include "core/DiagFile.h"
#include "core/KeepAlive.h"
#include "core/LogFiles.h"
#include "link/FrameReceiver.h"
#include "overlay/OverlayController.h"
#include "platform/base/ManualScheduler.h"
#include "platform/desktop/AppLifecycle.h"
#include "platform/files/Defaults.h"
#include "session/AppModel.h"
#include "support/FakeWebSocket.h"
#include "support/FixedDeviceInfo.h"
#include "support/ScopedBundle.h"
#include "support/TempDir.h"

namespace tabloom {

// The model's private steps, for its tests.
struct AppModelTestAccess {
    static void updateLocalHUD(AppModel& model) { model.updateLocalHUD(); }
    static void showLocal(AppModel& model, const std::string& text, PipState state) { model.showLocal(text, state, ""); }
    static void applyServerHUD(AppModel& model, const HUDEvent& event) { model.applyServerHUD(event); }
    static void refreshStats(AppModel& model) { model.refreshStats(); }
    static void settleOpenPlatforms(AppModel& model) { model.settleOpenPlatforms(); }
    // These accessors return references, so a test can set the model's state before a step as well
    // as read it.
    static std::int64_t& hudGen(AppModel& model) { return model.hudGen_; }
    static bool& acceptServerHUD(AppModel& model) { return model.acceptServerHUD_; }
    static bool& sessionIsDdz(AppModel& model) { return model.sessionIsDdz_; }
    static std::optional<std::string>& bindingPlatform(AppModel& model) { return model.bindingPlatform_; }
    static std::string& bindingError(AppModel& model) { return model.bindingError_; }
    static const OpenPlatformGate& gate(const AppModel& model) { return model.openPlatformGate_; }
    static void startExpiryWatch(AppModel& model) { model.startExpiryWatch(); }
    static std::string loginPlatformName(const AppModel& model) { return model.loginPlatformName(); }
    static void handle(AppModel& model, const UplinkEvent& event) { model.handle(event); }
    static void route(AppModel& model, const UplinkEvent& event) { model.route(event); }
    static std::size_t waitingGatewayEvents(const AppModel& model) { return model.gatewayEvents_.size(); }
    static void setPlatform(AppModel& model, const std::string& key) { model.setPlatform(key); }
    static std::int64_t& samplesAtCaptureStart(AppModel& model) { return model.samplesAtCaptureStart_; }
};

namespace test {

// Records every frame and layout and counts content refreshes; start and stop only move `wish`,
// while isActive reports `active`, which only a test sets, so being asked to run and actually
// running can differ.
struct FakeOverlay final : OverlayController {
    void show(const HUDFrame& frame) override { shown.push_back(frame); }
    void setLayout(PipLayout layout) override { layouts.push_back(layout); }
    void refreshContent() override { ++refreshes; }
    void start() override { wish = true; }
    void stop() override { wish = false; }
    bool isActive() const override { return active; }

    std::vector<HUDFrame> shown;
    std::vector<PipLayout> layouts;
    int refreshes = 0;
    bool wish = false;
    bool active = false;
};

// A token store that notes each read in the fixture's event list.
struct FakeCredentials final : AccountCredentials {
    // Keeps references to the fixture's token and event list, which must outlive it; changing the
    // fixture's storedToken later changes what token() returns.
    FakeCredentials(std::string id, const std::string& storedToken, std::vector<std::string>& noted)
        : identifier(std::move(id)), stored(storedToken), events(noted) {}
    std::string machineID() const override { return identifier; }
    std::string token() override {
        events.push_back("token");
        return stored;
    }
    // sendCode, login and fetchAccount only note the call and drop their completions, so those
    // requests never finish.
    void sendCode(const std::string&, const std::string&, ErrorCompletion) override { events.push_back("sendCode"); }
    void login(const std::string&, const std::string&, const std::string&, ErrorCompletion) override {
        events.push_back("login");
    }
    void fetchAccount(const std::string&, AccountCompletion) override { events.push_back("fetchAccount"); }
    void bindPlatform(const std::string& base, const std::string& platformName, const std::string& deviceName,
                      ErrorCompletion completion) override {
        events.push_back("bindPlatform " + base + " " + platformName + " " + deviceName);
        // Only the latest completion is kept: a test calls bindCompletion to finish the binding,
        // and a second bind replaces the first.
        bindCompletion = std::move(completion);
    }
    bool isBound(const std::string&, const std::string&) const override { return bound; }
    void invalidate() override { events.push_back("invalidate"); }

    std::string identifier;
    bool bound = true;
    ErrorCompletion bindCompletion;
    const std::string& stored;
    std::vector<std::string>& events;
};

// Holds each request until the test answers it.
struct FakeConfigTransport {
    struct Pending {
        plat::HttpRequest request;
        plat::HttpCompletion completion;
    };
    std::vector<Pending> pending;

    // The returned transport captures this object, so it must outlive every copy the model keeps;
    // requests queue in the order sent.
    OpenPlatformSync::Transport transport() {
        return [this](const plat::HttpRequest& request, plat::HttpCompletion completion) {
            pending.push_back({request, std::move(completion)});
        };
    }
    void answer(const std::string& body, int status = 200) {
        // The oldest request is taken out before its completion runs, so a completion that sends
        // another request only appends to `pending`. At least one request must be waiting.
        auto next = std::move(pending.front());
        pending.erase(pending.begin());
        // Succeeds with the body as bytes and the given status, 200 unless a test passes another.
        next.completion(Bytes(body.begin(), body.end()), plat::HttpResponse{status}, std::nullopt);
    }
    void fail() {
        auto next = std::move(pending.front());
        pending.erase(pending.begin());
        // Ends the oldest request with no body, no response and a timedOut error.
        next.completion(std::nullopt, std::nullopt, plat::HttpError::make(plat::HttpErrorCode::timedOut));
    }
};

// Accepts connections, reports an empty format and starts without error while reporting it is not
// running.
struct SilentEngine final : plat::AudioEngine {
    plat::AudioFormat mainMixerOutputFormat() const override { return {}; }
    void connect(std::shared_ptr<plat::AudioPlayerNode>, plat::AudioFormat) override {}
    std::optional<plat::AudioError> start() override { return std::nullopt; }
    bool isRunning() const override { return false; }
};

// The default build settings: a ready test environment whose supported and open platform lists
// name the same six keys, with the default server at the loopback address cacheOpenList uses.
inline plat::Bundle::Dictionary readyBuild() {
    return {{"TabloomEnvironmentReady", std::string("YES")},
            {"TabloomEnvironment", std::string("tabloom-test")},
            {"TabloomBrand", std::string("mx")},
            {"TabloomSupportedPlatforms", std::string("wpk,aa,ypk,hh,jj,majsoul")},
            {"TabloomOpenPlatforms", std::string("wpk,aa,ypk,hh,jj,majsoul")},
            {"TabloomDefaultServerURL", std::string("ws://127.0.0.1:9000")},
            {"TabloomX9Endpoint", std::string("ws://127.0.0.1:9100/ws")},
            {"CFBundleShortVersionString", std::string("2.4.0")},
            {"CFBundleVersion", std::string("118")}};
}

// A model over a private defaults suite, virtual time and fakes of the
// overlay, the credentials and the open-platform server. Nothing reaches
// the network or the desktop.
class ModelFixture {
public:
    // Clears the process-wide open-platform list on construction and destruction, so keys set by
    // one test never reach the next.
    explicit ModelFixture(plat::Bundle::Dictionary build = readyBuild()) : bundle_(std::move(build)) {
        GameCatalog::openPlatformKeys() = {};
    }
    ~ModelFixture() { GameCatalog::openPlatformKeys() = {}; }

    // Each call builds a fresh set of services over the same fakes; a test may change a member of
    // the result before passing it to AppModel::make.
    AppModelServices services() {
        AppModelServices s;
        s.mainQueue = main;
        s.queues = &scheduler;
        s.clock = &scheduler.clock();
        s.defaults = defaults;
        // Settings are created on first use over the fixture's defaults, and each request notes
        // "settings", so a test can see how early and how often the model asks.
        s.settings = [this]() -> AppSettings& {
            events.push_back("settings");
            if (!settings) settings = std::make_unique<AppSettings>(defaults, [](std::string_view) {});
            return *settings;
        };
        s.openPlatformKeys = &GameCatalog::openPlatformKeys();
        s.blockGame = &blockGame;
        s.overlay = overlay;
        s.lifecycle = lifecycle;
        s.device = device;
        s.diagFile = diag.get();
        s.appGroupDefaults = [this] { return appGroup; };
        // Each call makes a new receiver on the fixture's scheduler and main queue, with its log
        // discarded.
        s.makeReceiver = [this] {
            FrameReceiver::Dependencies deps;
            deps.queues = &scheduler;
            deps.mainQueue = [this] { return main; };
            deps.log = [](const std::string&) {};
            return FrameReceiver::make(std::move(deps));
        };
        s.sockets = sockets;
        s.pathMonitors = [] { return std::shared_ptr<plat::PathMonitor>(); };
        s.makeKeepAlive = [this] {
            return KeepAlive::make(std::make_shared<plat::AudioSession>(scheduler.makeQueue("audio")),
                                   std::make_shared<SilentEngine>(), [](plat::LogLevel, const std::string&) {});
        };
        s.openPlatformTransport = config.transport();
        s.machineID = [this] {
            events.push_back("machineID");
            return std::string("MID-1");
        };
        // Notes the id, the legacy platform and the open keys joined at that moment, so keys aa
        // and jj give "open=aa,jj" and none gives "open=", then replaces `credentials` with a new
        // fake.
        s.makeCredentials = [this](const std::string& id, const std::string& legacyPlatform) {
            std::string open;
            for (const auto& key : GameCatalog::openPlatformKeys()) open += (open.empty() ? "" : ",") + key;
            events.push_back("credentials " + id + " legacy=" + legacyPlatform + " open=" + open);
            credentials = std::make_shared<FakeCredentials>(id, storedToken, events);
            return credentials;
        };
        // Notes the margin cut to whole seconds, so 90.7 gives "check margin=90", keeps nowSec in
        // checkedAt, and asks for a refresh only for an empty token or the token "expiring".
        s.tokenNeedsRefresh = [this](const std::string& token, double nowSec, double marginSec) {
            events.push_back("check margin=" + std::to_string(static_cast<int>(marginSec)));
            checkedAt = nowSec;
            return token.empty() || token == "expiring";
        };
        return s;
    }

    std::shared_ptr<AppModel> makeModel() {
        model = AppModel::make(services());
        return model;
    }

    // The day log's lines so far, without their stamps.
    std::vector<std::string> logLines() {
        // Runs the log's own scheduler first, so queued lines are in the file before it is read.
        logScheduler.runUntilIdle();
        return unstampedLines(dir.path() / "logs" / "diag.log");
    }

    // Puts `keys` in the open-platform cache of the built-in server.
    void cacheOpenList(const std::vector<std::string>& keys) {
        plat::Defaults::Array array(keys.begin(), keys.end());
        // The cache key is kCachePrefix followed by the HTTP base of the default server; httpBase
        // must give a value for that URL, since it is dereferenced.
        defaults->set(OpenPlatformSync::kCachePrefix + *ClientConfig::httpBase("ws://127.0.0.1:9000"), array);
    }

    // Members start in the order written: dir comes before defaults and diag, which use its path,
    // and scheduler before main, which it makes; model, written last, is destroyed first.
    TempDir dir{true};
    ScopedBundle bundle_;
    std::shared_ptr<plat::Defaults> defaults = std::make_shared<plat::Defaults>(dir.path() / "standard.json");
    std::unique_ptr<AppSettings> settings;
    plat::ManualScheduler scheduler;
    plat::QueuePtr main = scheduler.makeQueue("main");
    // A separate scheduler for the log file, so lines reach the file only when a test runs it.
    plat::ManualScheduler logScheduler;
    std::unique_ptr<DiagFile> diag = std::make_unique<DiagFile>(dir.path() / "logs", logScheduler);
    FakeConfigTransport config;
    std::shared_ptr<FakeOverlay> overlay = std::make_shared<FakeOverlay>();
    std::shared_ptr<plat::DrivenAppLifecycle> lifecycle = std::make_shared<plat::DrivenAppLifecycle>();
    std::shared_ptr<FixedDeviceInfo> device = std::make_shared<FixedDeviceInfo>();
    std::shared_ptr<FakeWebSocketFactory> sockets = std::make_shared<FakeWebSocketFactory>();
    std::shared_ptr<plat::Defaults> appGroup;
    PipGuide::BlockGame blockGame = PipGuide::BlockGame::texas;
    std::string storedToken = "token-1";
    std::vector<std::string> events;
    double checkedAt = 0;
    std::shared_ptr<FakeCredentials> credentials;
    std::shared_ptr<AppModel> model;
};

}  // namespace test
}  // namespace tabloom
