// A gateway that floods the client and a window controller that notes what
// was painted, shared by the flood benchmarks; a header because every
// bench/*.cpp is its own program.
#pragma once

#include <QEventLoop>
#include <QGuiApplication>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "WelcomingGateway.h"
#include "shell/QtMainQueue.h"
#include "shell/QuitOnSignal.h"
#include "WindowedSession.h"

namespace tabloom::benchkit {

using FloodClock = std::chrono::steady_clock;

inline double residentMB() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    std::size_t resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1 << 20);
}

inline std::string hudMessage(std::int64_t gen, const std::string& text) {
    return nlohmann::json{{"type", "hud"}, {"gen", gen}, {"text", text}, {"state", "advice"}}.dump();
}

// A HUD message and when it was handed to the socket.
struct Probe {
    std::atomic<std::int64_t> gen{0};
    std::atomic<FloodClock::rep> sentAt{0};

    double msSinceSent(FloodClock::time_point now) const {
        return std::chrono::duration<double, std::milli>(now - FloodClock::time_point(FloodClock::duration(sentAt.load())))
            .count();
    }
};

// Welcomes the hello, then sends what the benchmark asks for on the server's
// thread; every HUD message takes the next generation.
class FloodGateway final : public WelcomingGateway {
public:
    // The n-th message of a flood (from 1), given the generation it may use.
    using MessageMaker = std::function<std::string(std::uint64_t n, std::int64_t gen)>;

    bool connected() const { return peer_.load() != nullptr; }

    // One HUD message a millisecond until stopped.
    void startBackground(int perSecond) {
        onServer([this, perSecond](standin::WsPeer& peer) { background(peer, perSecond); });
    }
    void stopBackground() { backgroundOn_ = false; }
    void probe(Probe& probe) {
        onServer([this, &probe](standin::WsPeer& peer) { sendProbe(peer, probe); });
    }
    // `count` messages as fast as the client reads them; then `after`, when
    // given, right behind the last.
    void flood(std::uint64_t count, MessageMaker make, Probe* after = nullptr) {
        onServer([this, count, make = std::move(make), after](standin::WsPeer& peer) {
            floodMore(peer, count, count, make, after);
        });
    }
    bool floodDone() const { return floodDone_.load(); }
    std::int64_t lastGen() const { return lastGen_.load(); }

private:
    void onServer(std::function<void(standin::WsPeer&)> work) {
        if (auto* peer = peer_.load()) peer->after(0, [this, work] {
                if (auto* p = peer_.load()) work(*p);
            });
    }
    void sendProbe(standin::WsPeer& peer, Probe& probe) {
        probe.gen = ++gen_;
        probe.sentAt = FloodClock::now().time_since_epoch().count();
        peer.sendText(hudMessage(gen_, "加注 " + std::to_string(gen_)));
    }
    void background(standin::WsPeer& peer, int perSecond) {
        if (!backgroundOn_) return;
        ++gen_;
        peer.sendText(hudMessage(gen_, "背景 " + std::to_string(gen_)));
        peer.after(1.0 / perSecond, [this, perSecond] {
            if (auto* p = peer_.load()) background(*p, perSecond);
        });
    }
    void floodMore(standin::WsPeer& peer, std::uint64_t count, std::uint64_t left, const MessageMaker& make,
                   Probe* after) {
        while (left > 0 && peer.queuedWrites() < 64) {
            peer.sendText(make(count - left + 1, ++gen_));
            --left;
        }
        lastGen_ = gen_;
        if (left == 0) {
            if (after) sendProbe(peer, *after);
            floodDone_ = true;
            return;
        }
        peer.after(0.001, [this, count, left, make, after] {
            if (auto* p = peer_.load()) floodMore(*p, count, left, make, after);
        });
    }

    std::int64_t gen_ = 0;  // server thread only
    std::atomic<bool> backgroundOn_{true};
    std::atomic<bool> floodDone_{false};
    std::atomic<std::int64_t> lastGen_{0};
};

// The window's controller, noting the newest gateway generation shown and
// how many paints the window had done before it.
class NotingOverlay final : public ForwardingOverlay {
public:
    using ForwardingOverlay::ForwardingOverlay;

    void show(const HUDFrame& frame) override {
        if (const auto* server = std::get_if<HUDFrame::Source::server>(&frame.source.value)) {
            newestGen = server->gen;
            paintsBefore = window_->paintCount();
        }
        ForwardingOverlay::show(frame);
    }

    // Whether a frame of generation `gen` or newer has been painted.
    bool painted(std::int64_t gen) const { return gen > 0 && newestGen >= gen && window_->paintCount() > paintsBefore; }

    std::int64_t newestGen = 0;
    int paintsBefore = 0;
};

// Runs Qt's loop until `done`, at most `limit`; false when it ran out.
inline bool runLoopUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    QEventLoop loop;
    const auto end = FloodClock::now() + limit;
    while (!done()) {
        if (FloodClock::now() > end) return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The flooding gateway, the real model and uplink and the floating window,
// recording on a session with that gateway. Members end in reverse order.
struct FloodSession {
    explicit FloodSession(QGuiApplication& app)
        : mainQueue(std::make_shared<QtMainQueue>(&app)),
          port(serveGateway(server, gateway)),
          session(port, mainQueue),
          overlay(std::make_shared<NotingOverlay>(session.hud, session.platformWindow->window())) {
        new QuitOnSignal(&app);
        session.startModel(overlay);
        overlay->start();
        session.fixture.model->handleBroadcastChange(true);
    }

    bool welcomed() {
        return runLoopUntil([&] { return gateway->connected() && session.fixture.model->welcome->has_value(); },
                            std::chrono::seconds(30));
    }

    std::shared_ptr<QtMainQueue> mainQueue;
    std::shared_ptr<FloodGateway> gateway = std::make_shared<FloodGateway>();
    standin::Server server{standin::Server::Options{}};
    std::uint16_t port;
    WindowedSession session;
    std::shared_ptr<NotingOverlay> overlay;
};

// SIGTERM at once; the main loop ends, then the shutdown main() runs after
// it. Returns the milliseconds from the signal to the end of that shutdown.
inline double terminateAndShutDown(WindowedSession& session, OverlayController& overlay) {
    const auto signalled = FloodClock::now();
    ::kill(::getpid(), SIGTERM);
    QGuiApplication::exec();
    session.fixture.model->endSession("退出", false);
    overlay.stop();
    session.fixture.model.reset();
    session.fixture.defaults->flush();
    return std::chrono::duration<double, std::milli>(FloodClock::now() - signalled).count();
}

}  // namespace tabloom::benchkit
