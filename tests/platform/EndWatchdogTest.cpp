#include "platform/EndWatchdog.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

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

// The goodbye starts as the end is asked for, on the watchdog's thread, long
// before the bound: a main thread stuck in the display does not hold it.
TEST(EndWatchdog, ArmingRunsTheArmedWorkAtOnceOnTheWatchdogsThread) {
    std::promise<std::thread::id> armedOn;
    auto ran = armedOn.get_future();
    int lastResorts = 0;
    {
        plat::EndWatchdog watchdog(1h, [&] { ++lastResorts; }, [&] { armedOn.set_value(std::this_thread::get_id()); });
        EXPECT_EQ(ran.wait_for(0ms), std::future_status::timeout) << "not before it is armed";
        watchdog.arm();
        ASSERT_EQ(ran.wait_for(30s), std::future_status::ready);
        EXPECT_NE(ran.get(), std::this_thread::get_id());
        watchdog.disarm();
    }
    EXPECT_EQ(lastResorts, 0);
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
