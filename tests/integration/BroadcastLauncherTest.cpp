#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/BroadcastLauncher.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

bool endsWithin(plat::BroadcastLauncher& launcher, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (launcher.runningPid()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(BroadcastLauncher, PressStartsTheCaptureProcessAndTheNextPressStopsIt) {
    plat::BroadcastLauncher launcher(TABLOOM_BROADCAST_PATH, {"--source", "pattern", "--size", "64x64"});
    ASSERT_EQ(launcher.press(), std::nullopt);
    const auto pid = launcher.runningPid();
    ASSERT_TRUE(pid);
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe"),
              std::filesystem::canonical(TABLOOM_BROADCAST_PATH));
    // It keeps running while no application listens on the loopback port.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(launcher.runningPid(), pid);

    EXPECT_EQ(launcher.press(), std::nullopt);
    EXPECT_TRUE(endsWithin(launcher, 10s));
    EXPECT_NE(::kill(*pid, 0), 0);
}

TEST(BroadcastLauncher, AProcessThatEndedByItselfIsStartedAgainByTheNextPress) {
    plat::BroadcastLauncher launcher("/bin/true", {});
    ASSERT_EQ(launcher.press(), std::nullopt);
    ASSERT_TRUE(endsWithin(launcher, 10s));
    ASSERT_EQ(launcher.press(), std::nullopt);
    EXPECT_TRUE(endsWithin(launcher, 10s));
}

TEST(BroadcastLauncher, AMissingProgramIsReportedAsAFailure) {
    plat::BroadcastLauncher launcher("/nonexistent/tabloom_broadcast", {});
    const auto error = launcher.press();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "BroadcastLauncher");
    EXPECT_EQ(error->code, ENOENT);
    EXPECT_FALSE(launcher.runningPid());
}

TEST(BroadcastLauncher, DestroyingItEndsTheRunningCaptureProcess) {
    pid_t pid = -1;
    {
        plat::BroadcastLauncher launcher(TABLOOM_BROADCAST_PATH, {"--source", "pattern", "--size", "64x64"});
        ASSERT_EQ(launcher.press(), std::nullopt);
        pid = launcher.runningPid().value_or(-1);
    }
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST(BroadcastLauncher, TheCaptureProgramSitsInItsOwnFolderOfTheAppDirectory) {
    EXPECT_EQ(plat::BroadcastLauncher::besideApplication("/opt/app/tabloom/tabloom"),
              "/opt/app/tabloom_broadcast/tabloom_broadcast");
}

}  // namespace
}  // namespace tabloom
