#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/DiagLog.h"
#include "core/PeerLog.h"
#include "overlay/OverlayController.h"
#include "overlay/OverlayViewState.h"
#include "overlay/PipPlatform.h"
#include "platform/base/ObserverToken.h"
#include "platform/base/Queue.h"

namespace tabloom {

class DiagFile;
class TextMeasurer;

namespace plat {
class AppLifecycle;
class Defaults;
}  // namespace plat

// The floating advice window's controller: turns the wish (window up or
// down) into requests to the window system and keeps at them until the
// window matches, forwards frames and layouts to the content, and reports
// the window's state and size. Main thread only, unless noted.
class RemoteHUD final : public OverlayController,
                        public PipDelegate,
                        public std::enable_shared_from_this<RemoteHUD> {
public:
    struct Dependencies {
        std::shared_ptr<PipPlatform> platform;
        std::shared_ptr<plat::AppLifecycle> lifecycle;
        plat::QueuePtr mainQueue;
        // Holds the guide flags the content reads.
        std::shared_ptr<const plat::Defaults> defaults;
        std::string brand;
        // Must outlive the controller.
        const TextMeasurer* measurer = nullptr;
        // nullptr: DiagFile::shared().
        DiagFile* diagFile = nullptr;
    };

    static std::shared_ptr<RemoteHUD> make(Dependencies dependencies);

    // The process's one controller, once the program made it.
    static std::shared_ptr<RemoteHUD> shared();
    static void setShared(std::shared_ptr<RemoteHUD> hud);

    // Binds the window to a source view; binding the same view again does nothing.
    void configure(const std::shared_ptr<PipSourceView>& sourceView);

    void start() override;
    void stop() override;
    void show(const HUDFrame& frame) override;
    void setLayout(PipLayout layout) override;
    void refreshContent() override;
    void noteContentSize(Size size);
    bool isActive() const override { return isActive_; }

    const OverlayViewState& content() const { return contentVC; }
    Size contentSize() const { return contentSize_; }

    // Window events.
    void didStart() override;
    void didStop() override;
    void failedToStart(const PipError& error) override;
    void didLayout(Size contentSize) override;

    // Delay before check number `n` (from 0) of a series.
    static double reconcileDelay(int n);

    // Hidden: made through make().
    struct Token {};
    RemoteHUD(Token, Dependencies dependencies);

private:
    bool hasController() const { return configured && platform_->isBound(); }
    void applyDesired(const std::string& reason);
    void waitForActive();
    void observePossible();
    void scheduleReconcile();
    void logDiag(const std::string& prefix);
    bool issueAllowed();
    int appState() const;
    void redraw();
    void redrawThisTurn();
    void onMain(std::function<void()> work);

    std::shared_ptr<PipPlatform> platform_;
    std::shared_ptr<plat::AppLifecycle> lifecycle_;
    plat::QueuePtr main_;

    OverlayViewState contentVC;
    bool configured = false;
    std::weak_ptr<PipSourceView> boundSourceView;
    DiagLog log;
    // The frames' lines: the gateway's advice, and status that its connection drives.
    PeerLog frameLog;
    std::string lastLogged;
    bool isActive_ = false;
    // A redraw of the newest frame waits on the main queue.
    bool redrawQueued_ = false;
    Size contentSize_;
    bool desiredActive = false;
    std::optional<plat::ObserverToken> activeObserver;
    double lastIssueUptime = 0;
    std::optional<plat::ObserverToken> possibleObservation;
    int reconcileTries = 0;
};

}  // namespace tabloom
