/*
 * Tests a queue that hands work to the Qt application thread. Every test builds the queue on the
 * one process-wide QCoreApplication. Each test then pumps that thread's events with runUntil,
 * because posted work only runs while events are processed. The cases cover the order of work
 * posted from another thread, sync called both on and off the loop's thread, cancelled delayed
 * work, and a repeating item that cancels itself.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "shell/QtMainQueue.h"

namespace tabloom {
namespace {

// Qt allows only one QCoreApplication per process, and it must outlive every test, so it is a
// static made on first use; argc and argv are static too, because Qt needs them valid for the
// application's whole life.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "tabloom_shell_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until `done` or 10 s.
bool runUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(QtMainQueue, WorkFromAnyThreadRunsInOrderOnTheApplicationThread) {
    QtMainQueue queue(&application());
    std::vector<int> order;
    std::atomic<int> offMain{0};
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            queue.async([&, i] {
                if (!queue.isCurrent() || QThread::currentThread() != application().thread()) ++offMain;
                order.push_back(i);
            });
        }
    });
    // Joining first means all 100 items are posted before the loop runs, so the order check tests
    // the queue's own ordering, not a race with the poster.
    poster.join();
    ASSERT_TRUE(runUntil([&] { return order.size() == 100; }));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_EQ(offMain, 0);
    EXPECT_TRUE(queue.isCurrent());
}

TEST(QtMainQueue, SyncWaitsForTheEventLoopAndRunsInlineOnIt) {
    QtMainQueue queue(&application());
    int inlineRuns = 0;
    queue.sync([&] { ++inlineRuns; });
    EXPECT_EQ(inlineRuns, 1);

    std::atomic<bool> ran{false};
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        queue.sync([&] { ran = true; });
        returned = ran.load();
    });
    // The caller thread stays blocked in sync until this thread processes events, so runUntil must
    // come before join or the two would wait on each other.
    EXPECT_TRUE(runUntil([&] { return returned.load(); }));
    caller.join();
}

TEST(QtMainQueue, CancelledDelayedWorkNeverRuns) {
    QtMainQueue queue(&application());
    bool cancelledRan = false;
    bool laterRan = false;
    queue.asyncAfter(0.01, [&] { cancelledRan = true; })->cancel();
    queue.asyncAfter(0.02, [&] { laterRan = true; });
    ASSERT_TRUE(runUntil([&] { return laterRan; }));
    EXPECT_FALSE(cancelledRan);
}

TEST(QtMainQueue, RepeatingWorkRunsUntilCancelled) {
    QtMainQueue queue(&application());
    int runs = 0;
    plat::WorkItemPtr item;
    item = queue.repeating(0, 0.005, [&] {
        if (++runs == 3) item->cancel();
    });
    ASSERT_TRUE(runUntil([&] { return runs >= 3; }));
    // The fence runs 0.03 s later, six repeat periods of 0.005 s, so any run that slipped past the
    // cancel would have pushed runs above 3 by then.
    bool fence = false;
    queue.asyncAfter(0.03, [&] { fence = true; });
    ASSERT_TRUE(runUntil([&] { return fence; }));
    EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace tabloom
