// The real program on an X server that offers no shared memory, as a
// display forwarded by ssh or some remote desktops: 开始 records, and the
// gateway gets the screen.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "shell/ProgramPaths.h"
#include "shell/WindowProbe.h"
#include "support/AppBundle.h"
#include "support/SpawnedProgram.h"
#include "support/StandinProcess.h"
#include "support/StandinSignIn.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(RecordingWithoutSharedMemory, StartRecordsAndTheGatewayGetsVideo) {
    const test::XvfbServer server("800x900x24", false);
    // Without Xvfb or xdotool the test is skipped rather than failed.
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    ::setenv("DISPLAY", server.display().c_str(), 1);
    if (test::xdotool("version >/dev/null") != 0) GTEST_SKIP() << "no xdotool";

    const test::TempDir home;
    const fs::path probes = home.path() / "probes";
    for (const fs::path& folder : {probes, home.path() / "run"}) fs::create_directories(folder);
    // The run folder is narrowed to owner-only access before the program is started with it.
    fs::permissions(home.path() / "run", fs::perms::owner_all);
    test::SignedInStandins services(home.path(), "");
    ASSERT_TRUE(services.ready);
    auto& gateway = services.gateway;

    std::vector<std::string> arguments{"--probe", probes.string()};
    for (const auto& argument : services.arguments()) arguments.push_back(argument);
    test::SpawnedProgram app(test::program, arguments,
                             test::ownHomeEnvironment(home.path(), server.display()), home.path());
    test::Probe probe(app, probes);
    ASSERT_TRUE(probe.ready()) << app.errors();
    // pressRecordOnHoldem reports its failures through gtest assertions of its own, so
    // HasFatalFailure stops the test here when one of them fired.
    test::pressRecordOnHoldem(probe, app);
    if (HasFatalFailure()) return;

    // A gateway line starting with "video seq=" within 60 s is the evidence that the screen
    // reaches the gateway without shared memory.
    EXPECT_TRUE(gateway.sawLine("video seq=", 60s)) << app.errors();
    // Once recording has begun, the record button's item is expected to read 停止.
    auto items = test::takeWhen(probe, "recording", "gameRecord", "停止");
    EXPECT_EQ(items["gameRecord"].text, "停止");

    // After SIGTERM the program must exit with status 0 within 30 s, even in the middle of a
    // recording.
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.errors();
}

}  // namespace
}  // namespace tabloom
