#include "platform/EndWatchdog.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

namespace tabloom {
namespace {

using namespace std::chrono_literals;

// The last resort of these watchdogs only says it ran; the process goes on.
struct Watched {
    explicit Watched(std::chrono::milliseconds bound) { watchdog.emplace(bound, [this] { ran.set_value(); }); }
    bool lastResortRan(std::chrono::milliseconds wait) { return happened.wait_for(wait) == std::future_status::ready; }
    // Going joins its thread: a last resort still to come has run by then.
    bool ranBeforeGoing() {
        watchdog.reset();
        return lastResortRan(0ms);
    }

    std::promise<void> ran;
    std::future<void> happened = ran.get_future();
    std::optional<plat::EndWatchdog> watchdog;
};

TEST(EndWatchdog, AnArmedWatchdogRunsItsLastResortOnceItsBoundHasPassed) {
    Watched watched(0ms);
    watched.watchdog->arm();
    EXPECT_TRUE(watched.lastResortRan(30s));
}

TEST(EndWatchdog, NothingRunsUnlessArmedOrOnceTheOrdinaryEndIsDone) {
    Watched idle(0ms);
    EXPECT_FALSE(idle.ranBeforeGoing());

    Watched ended(0ms);
    ended.watchdog->disarm();
    ended.watchdog->arm();
    EXPECT_FALSE(ended.ranBeforeGoing());

    Watched inTime(1h);
    inTime.watchdog->arm();
    inTime.watchdog->disarm();
    EXPECT_FALSE(inTime.ranBeforeGoing());
}

TEST(EndWatchdog, ASignalBeforeTheWatchdogIsInstalledArmsItWhenItIs) {
    Watched watched(0ms);
    plat::EndWatchdog::armProcess();
    plat::EndWatchdog::install(&*watched.watchdog);
    EXPECT_TRUE(watched.lastResortRan(30s));
    plat::EndWatchdog::install(nullptr);
}

}  // namespace
}  // namespace tabloom
