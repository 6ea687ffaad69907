// The floating window on a virtual X server and the session model behind
// it, shared by the window's benchmarks; a header because every bench/*.cpp
// is its own program.
#pragma once

#include <QGuiApplication>
#include <stdlib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/PipGuide.h"
#include "overlay/RemoteHUD.h"
#include "platform/base/Clock.h"
#include "platform/files/Defaults.h"
#include "platform/net/WebSocketTask.h"
#include "session/ModelFixture.h"
#include "shell/QtMainQueue.h"
#include "shell/QtPipPlatform.h"
#include "shell/QtTextMeasurer.h"
#include "support/XvfbServer.h"

namespace tabloom::benchkit {

// A Qt application on its own virtual X server; no app when Xvfb is missing.
class XvfbApp {
public:
    explicit XvfbApp(std::string name) : name_(std::move(name)) {
        if (xvfb_.display().empty()) return;
        ::setenv("DISPLAY", xvfb_.display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        argv_[0] = name_.data();
        app.emplace(argc_, argv_);
    }

private:
    test::XvfbServer xvfb_{"1280x800x24"};
    std::string name_;
    // Qt keeps references to these for the application's life.
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};

public:
    std::optional<QGuiApplication> app;
};

// Seen guides stay hidden, so nothing but the HUD is painted.
inline void skipGuides(plat::Defaults& defaults) {
    for (auto key : {PipGuide::guideDoneKey, PipGuide::majsoulBlockGuideDoneKey, PipGuide::stripGuideDoneKey,
                     PipGuide::ddzMiniGuideDoneKey})
        defaults.set(std::string(key), true);
}

struct InWindowSource final : PipSourceView {
    bool isInWindow() const override { return true; }
};

// Hands everything to the window's HUD; benchmarks override show() to note
// what they measure before passing the frame on.
class ForwardingOverlay : public OverlayController {
public:
    ForwardingOverlay(std::shared_ptr<RemoteHUD> hud, const FloatingWindow* window)
        : hud_(std::move(hud)), window_(window) {}

    void show(const HUDFrame& frame) override { hud_->show(frame); }
    void setLayout(PipLayout layout) override { hud_->setLayout(layout); }
    void refreshContent() override { hud_->refreshContent(); }
    void start() override { hud_->start(); }
    void stop() override { hud_->stop(); }
    bool isActive() const override { return hud_->isActive(); }

protected:
    std::shared_ptr<RemoteHUD> hud_;
    const FloatingWindow* window_;
};

// The model against the gateway on `gatewayPort` and the real floating
// window with its HUD; the benchmark puts its own controller in front of
// the HUD, then starts the model.
struct WindowedSession {
    WindowedSession(std::uint16_t gatewayPort, std::shared_ptr<QtMainQueue> queue)
        : mainQueue(std::move(queue)), fixture(buildFor(gatewayPort)) {
        fixture.defaults->set("tabloom.platform", std::string("wpk"));
        skipGuides(*fixture.defaults);
        platformWindow = std::make_shared<QtPipPlatform>(fixture.defaults, measurer);
        hud = RemoteHUD::make({.platform = platformWindow,
                               .lifecycle = fixture.lifecycle,
                               .mainQueue = mainQueue,
                               .defaults = fixture.defaults,
                               .brand = "mx",
                               .measurer = &measurer,
                               .diagFile = fixture.diag.get()});
        hud->configure(std::make_shared<InWindowSource>());
    }

    // Makes and bootstraps the model with real queues, sockets and a frame
    // receiver on any free port; `adjust` changes the services before that.
    void startModel(std::shared_ptr<OverlayController> overlay,
                    const std::function<void(AppModelServices&)>& adjust = {}) {
        auto services = fixture.services();
        services.mainQueue = mainQueue;
        services.queues = &plat::QueueFactory::system();
        services.clock = &plat::Clock::system();
        services.overlay = std::move(overlay);
        services.sockets = std::make_shared<plat::WebSocketSession>();
        services.makeReceiver = [mainQueue = mainQueue] {
            FrameReceiver::Dependencies deps;
            deps.mainQueue = [mainQueue] { return mainQueue; };
            deps.port = []() -> std::optional<std::uint16_t> { return 0; };
            return FrameReceiver::make(std::move(deps));
        };
        services.launchArguments = [] { return std::vector<std::string>{"tabloom"}; };
        services.environment = [](const std::string&) { return std::optional<std::string>(); };
        if (adjust) adjust(services);
        fixture.model = AppModel::make(services);
        fixture.model->bootstrap();
    }

    std::shared_ptr<QtMainQueue> mainQueue;
    test::ModelFixture fixture;
    QtTextMeasurer measurer;
    std::shared_ptr<QtPipPlatform> platformWindow;
    std::shared_ptr<RemoteHUD> hud;

private:
    static plat::Bundle::Dictionary buildFor(std::uint16_t gatewayPort) {
        auto build = test::readyBuild();
        build["TabloomDefaultServerURL"] = "ws://127.0.0.1:" + std::to_string(gatewayPort);
        return build;
    }
};

}  // namespace tabloom::benchkit
