/*
 * Keeps the floating window shown or hidden as the app wants and feeds it frames. configure binds
 * the platform to a source view and the content; start and stop record the wish in desiredActive
 * and call applyDesired, which issues a start only in the foreground once the platform reports it
 * possible, and otherwise waits for app activation or that report. Requests are spaced out and
 * scheduleReconcile re-checks on a timer up to twelve times, while the delegate callbacks track
 * the actual state. show, setLayout and refreshContent hop to the main queue, where redraws within
 * one turn are merged.
 */
#include "overlay/RemoteHUD.h"

#include <cmath>
#include <stdexcept>

#include "overlay/PipGuide.h"
#include "platform/base/Clock.h"
#include "platform/desktop/AppLifecycle.h"

namespace tabloom {
namespace {

// Requests closer together than this are dropped; the retries pick them up.
constexpr double issueSpacing = 1.2;
// Tries 0 through 11 are scheduled, twelve in all; the next attempt gives up and resets the count.
constexpr int lastReconcile = 11;

// Function-local static, so the slot exists from first use and setShared may replace or clear it.
std::shared_ptr<RemoteHUD>& sharedSlot() {
    static std::shared_ptr<RemoteHUD> hud;
    return hud;
}

const char* boolText(bool value) { return value ? "true" : "false"; }

std::string sourceText(const HUDFrame::Source& source) {
    if (const auto* server = std::get_if<HUDFrame::Source::server>(&source.value))
        return "服务器 gen=" + std::to_string(server->gen);
    return "本机";
}

std::string layoutLabel(PipLayout layout) {
    switch (layout) {
        case PipLayout::strip: return "菠萝顶部长条 12:1";
        case PipLayout::ddz: return "斗地主小卡片 2.8:1";
        case PipLayout::block: break;
    }
    return PipGuide::blockGame == PipGuide::BlockGame::mahjong ? "雀魂方块 4:3" : "德州方块 4:3";
}

// The advice trace: a frame every few seconds is written whole, a flood of them is counted.
constexpr PeerLineKind serverFrameKind{"悬浮窗 advice", 30};
// Connecting, retrying and ended: a gateway that flaps repeats them.
constexpr PeerLineKind localFrameKind{"悬浮窗 本机", 10};

}  // namespace

// Callbacks capture weak_from_this and shared_from_this, so an instance must be owned by a
// shared_ptr, which make provides.
std::shared_ptr<RemoteHUD> RemoteHUD::make(Dependencies dependencies) {
    return std::make_shared<RemoteHUD>(Token{}, std::move(dependencies));
}

std::shared_ptr<RemoteHUD> RemoteHUD::shared() { return sharedSlot(); }
void RemoteHUD::setShared(std::shared_ptr<RemoteHUD> hud) { sharedSlot() = std::move(hud); }

RemoteHUD::RemoteHUD(Token, Dependencies d)
    : platform_(std::move(d.platform)),
      lifecycle_(std::move(d.lifecycle)),
      main_(std::move(d.mainQueue)),
      contentVC(std::move(d.defaults), std::move(d.brand), *d.measurer),
      log("pip", d.diagFile),
      frameLog(log, [queue = main_] { return queue->clock().uptime(); }) {
    if (!platform_ || !lifecycle_ || !main_) throw std::invalid_argument("RemoteHUD needs its platform, lifecycle and queue");
}

// Tries 0 to 4 use the table and later ones 0.7 s, so twelve tries span 1.5 + 7·0.7 = 6.4 s.
double RemoteHUD::reconcileDelay(int n) {
    static constexpr double delays[] = {0.15, 0.15, 0.25, 0.4, 0.55};
    return n < 5 ? delays[n] : 0.7;
}

void RemoteHUD::configure(const std::shared_ptr<PipSourceView>& sourceView) {
    // Configuring again with the same view already bound does nothing; otherwise the binding is
    // redone.
    if (configured && platform_->isBound() && boundSourceView.lock() == sourceView) return;
    if (!platform_->isSupported()) {
        log.log("设备不支持画中画");
        return;
    }
    if (platform_->isBound()) {
        // The delegate is cleared before the old window is stopped, so the teardown has no
        // delegate to report to; isActive_ and onActiveChange are reset by hand instead.
        platform_->setDelegate({});
        platform_->setAutoStart(false);
        if (platform_->isActive()) platform_->stop();
        platform_->unbind();
        if (isActive_) {
            isActive_ = false;
            if (onActiveChange) onActiveChange(false);
        }
        log.log("源视图已更换 → 重新绑定");
    }
    // The desktop sound server mixes every client: the window needs no audio
    // category, so there is nothing to set up for it here.
    contentVC.loadView();
    platform_->bind(sourceView, contentVC);
    platform_->setAutoStart(false);
    platform_->setDelegate(weak_from_this());
    boundSourceView = sourceView;
    configured = true;
    log.log("已配置");
    // A start asked for before any source view was bound is carried out now.
    if (desiredActive) applyDesired("源视图配置完成");
}

void RemoteHUD::start() {
    desiredActive = true;
    applyDesired("打开悬浮窗");
}

void RemoteHUD::stop() {
    desiredActive = false;
    activeObserver.reset();
    possibleObservation.reset();
    reconcileTries = 0;
    applyDesired("关闭悬浮窗");
}

void RemoteHUD::applyDesired(const std::string& reason) {
    if (!hasController()) {
        log.log("未配置(" + reason + ")");
        return;
    }
    // autoStart always mirrors the wish, even when no request is issued.
    platform_->setAutoStart(desiredActive);
    if (platform_->isActive() == desiredActive) {
        reconcileTries = 0;
        return;
    }
    if (desiredActive) {
        // Any lifecycle state other than 0 defers the start until the app becomes active.
        if (appState() != 0) {
            log.log("暂不启动(应用状态=" + std::to_string(appState()) + ",AVKit 会拒)→ 等回到前台");
            waitForActive();
        } else if (platform_->isPossible()) {
            logDiag("start 前(" + reason + ")");
            // A request dropped by the spacing rule is still covered: the activation wait and the
            // reconcile timer below call applyDesired again.
            if (issueAllowed()) platform_->start();
            waitForActive();
        } else {
            log.log("possible=false(AVKit 还没准备好)→ KVO 等它翻 true");
            if (!possibleObservation) observePossible();
        }
    } else {
        log.log("stop 尝试(" + reason + ") 应用状态=" + std::to_string(appState()));
        if (issueAllowed()) platform_->stop();
        waitForActive();
    }
    scheduleReconcile();
}

bool RemoteHUD::issueAllowed() {
    const double now = main_->clock().uptime();
    // Calls within 1.2 s of the last issued one are dropped: after one at 10.0, one at 11.2 is
    // dropped and one at 11.3 goes out.
    if (now - lastIssueUptime <= issueSpacing) return false;
    lastIssueUptime = now;
    return true;
}

int RemoteHUD::appState() const { return static_cast<int>(lifecycle_->state()); }

void RemoteHUD::waitForActive() {
    // Only one activation observer at a time; it clears itself before calling applyDesired, so
    // that call may arm a new one.
    if (activeObserver) return;
    activeObserver = lifecycle_->observe(plat::AppLifecycle::Notification::didBecomeActive,
                                         [weak = weak_from_this()] {
                                             auto self = weak.lock();
                                             if (!self) return;
                                             self->activeObserver.reset();
                                             self->applyDesired("回前台补启动");
                                         });
}

void RemoteHUD::observePossible() {
    // The observer may run on any thread, so only a true value hops to the main queue; clearing
    // lastIssueUptime keeps a recent request from holding that start back.
    possibleObservation = platform_->observePossible([weak = weak_from_this(), main = main_](bool possible) {
        if (!possible) return;
        main->async([weak] {
            auto self = weak.lock();
            if (!self) return;
            self->possibleObservation.reset();
            self->lastIssueUptime = 0;
            self->applyDesired("possible就绪");
        });
    });
}

void RemoteHUD::scheduleReconcile() {
    const int n = reconcileTries;
    if (n > lastReconcile) {
        logDiag(std::string("追平放弃(意图=") + boolText(desiredActive) + ")");
        reconcileTries = 0;
        return;
    }
    reconcileTries = n + 1;
    // The timer reads reconcileTries when it fires: a mismatch calls applyDesired, which schedules
    // the next try, and a match resets the count.
    main_->asyncAfter(reconcileDelay(n), [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->hasController()) return;
        if (self->platform_->isActive() != self->desiredActive)
            self->applyDesired("追平" + std::to_string(self->reconcileTries));
        else
            self->reconcileTries = 0;
    });
}

void RemoteHUD::logDiag(const std::string& prefix) {
    // When unbound, possible and active are reported false without asking the platform.
    const bool bound = hasController();
    const auto source = boundSourceView.lock();
    std::string line = prefix;
    line += ": possible=";
    line += boolText(bound && platform_->isPossible());
    line += " active=";
    line += boolText(bound && platform_->isActive());
    line += " 源视图在窗口=";
    line += boolText(source && source->isInWindow());
    line += " 应用状态=" + std::to_string(appState());
    // The sound server mixes every client; ours always plays alongside.
    line += " 音频类别=playback";
    line += " 其他音频在放=false";
    log.log(line);
}

void RemoteHUD::didStart() {
    isActive_ = true;
    if (onActiveChange) onActiveChange(true);
    // A stop that arrived while the window was starting is issued now.
    if (!desiredActive) applyDesired("启动期间已关闭");
    log.log("已开始悬浮");
}

void RemoteHUD::didStop() {
    isActive_ = false;
    if (onActiveChange) onActiveChange(false);
    log.log("已关闭悬浮");
}

void RemoteHUD::failedToStart(const PipError& error) {
    log.log("启动失败: " + error.description + " domain=" + error.domain + " code=" + std::to_string(error.code));
    logDiag("失败时");
    // A failed start is retried only through the reconcile timer.
    scheduleReconcile();
}

void RemoteHUD::didLayout(Size size) { noteContentSize(size); }

void RemoteHUD::onMain(std::function<void()> work) {
    if (main_->isCurrent())
        work();
    else
        main_->async(std::move(work));
}

void RemoteHUD::redraw() {
    // Clearing the flag here also cancels a redraw queued by redrawThisTurn, whose task checks it.
    redrawQueued_ = false;
    if (!contentVC.isViewLoaded()) return;
    contentVC.apply(contentVC.current);
    contentVC.layoutContent();
    // Nothing is painted before loadView; the platform is told only while bound.
    if (platform_->isBound()) platform_->contentChanged();
}

// Frames shown within one main-queue turn share one paint, which shows the
// last of them: laying out each of them would only be thrown away.
void RemoteHUD::redrawThisTurn() {
    if (redrawQueued_) return;
    redrawQueued_ = true;
    main_->async([weak = weak_from_this()] {
        if (auto self = weak.lock(); self && self->redrawQueued_) self->redraw();
    });
}

void RemoteHUD::show(const HUDFrame& frame) {
    onMain([self = shared_from_this(), frame] {
        self->contentVC.current = frame;
        self->redrawThisTurn();
        // The log key leaves out the timestamp and source, so the same state, text and detail
        // repeated is painted each time but logged once.
        std::string key = std::string(frame.state.rawValue()) + "|" + frame.text + "|" + frame.detail;
        if (key == self->lastLogged) return;
        self->lastLogged = std::move(key);
        std::string line =
            "悬浮窗 " + std::string(frame.state.rawValue()) + " 「" + DiagLog::excerpt(frame.text) + "」";
        if (!frame.detail.empty()) line += " 副=" + DiagLog::excerpt(frame.detail);
        line += "(" + sourceText(frame.source) + ")";
        const bool fromServer = std::holds_alternative<HUDFrame::Source::server>(frame.source.value);
        self->frameLog.log(fromServer ? serverFrameKind : localFrameKind, std::move(line));
    });
}

void RemoteHUD::setLayout(PipLayout layout) {
    onMain([self = shared_from_this(), layout] {
        if (self->contentVC.layoutMode() == layout) return;
        self->contentVC.setLayoutMode(layout);
        if (self->platform_->isBound()) self->platform_->contentChanged();
        self->log.log("悬浮窗版式 → " + layoutLabel(layout));
    });
}

void RemoteHUD::refreshContent() {
    onMain([self = shared_from_this()] { self->redraw(); });
}

void RemoteHUD::noteContentSize(Size size) {
    // Heights under 20, below every layout's least height, and unchanged sizes are neither logged
    // nor passed on.
    if (size.height < 20) return;
    if (size == contentSize_) return;
    contentSize_ = size;
    std::string line = "悬浮窗实际尺寸 " + std::to_string(static_cast<long>(std::round(size.width))) + "×" +
                       std::to_string(static_cast<long>(std::round(size.height))) + " pt";
    // Widths under 170 are tagged as the smallest tier, the same width below which the block guide
    // waits.
    if (size.width < 170) line += "(最小档)";
    log.log(line);
    if (onSizeChange) onSizeChange(size);
}

}  // namespace tabloom
