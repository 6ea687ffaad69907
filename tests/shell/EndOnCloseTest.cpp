// Closing the main window asks for the end as an end signal does: the
// watchdog is armed by the close itself, so its bounds count from it and
// the goodbye starts off the main thread, however long the main thread then
// takes to leave its event loop.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <chrono>
#include <future>

#include "platform/process/EndWatchdog.h"
#include "shell/ProgramEnd.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using plat::EndWatchdog;

TEST(EndOnClose, TheCloseArmsTheWatchdogFromTheTimeOfTheClose) {
    static int argc = 1;
    static char name[] = "tabloom";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance()) GTEST_SKIP() << "needs an application of its own";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end: tearing Qt down among the static destructors crashes.
    new QGuiApplication(argc, argv);

    std::promise<EndWatchdog::Seen> saw;
    std::promise<void> armed;
    // Out of time at its first look: the last resort says when the end was asked for.
    EndWatchdog watchdog({.bounds = {.stillBound = 1h, .outerBound = 0ms}},
                         [&](const EndWatchdog::Seen& what) { saw.set_value(what); }, [&] { armed.set_value(); });
    EndWatchdog::install(&watchdog);
    QWindow window;
    ProgramEnd::watchClose(window);

    QEvent other(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &other);
    EXPECT_EQ(armed.get_future().wait_for(0ms), std::future_status::timeout) << "armed by another event";

    auto seen = saw.get_future();
    QCloseEvent close;
    const auto closedAt = std::chrono::steady_clock::now();
    QCoreApplication::sendEvent(&window, &close);
    ASSERT_EQ(seen.wait_for(30s), std::future_status::ready) << "the close did not arm the watchdog";
    EXPECT_LE(seen.get().sinceArmed, std::chrono::steady_clock::now() - closedAt);
    EndWatchdog::install(nullptr);
}

}  // namespace
}  // namespace tabloom
