// scripts/run reads its own options in both forms and refuses a bad one
// with its own message and status 2 before it installs or builds anything.
// Without a display, an accepted line ends at the display check (status 1)
// without building either, so each line here costs a fraction of a second.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/SpawnedProgram.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

struct Line {
    std::vector<std::string> args;
    int status;
    std::string says;  // on the terminal's error output, or the output for --help
};

TEST(RunScriptOptions, OwnOptionsAreCheckedBeforeAnythingIsBuilt) {
    const std::string accepted = "tabloom needs an X11 display";
    const std::string brandValue = "scripts/run: --brand needs a value: default, qv or zr.\nSee scripts/run --help.";
    const std::vector<Line> lines = {
        {{"--brand=zr"}, 1, accepted},
        {{"--brand", "qv"}, 1, accepted},
        {{"--brand=default", "--screenshot=shot.png", "--platform", "jj"}, 1, accepted},
        {{"--help"}, 0, "Usage: scripts/run [--brand default|qv|zr]"},
        {{"--brand"}, 2, brandValue},
        {{"--brand="}, 2, brandValue},
        {{"--brand", "--screenshot", "shot.png"}, 2, brandValue},
        {{"--brand", "--help"}, 2, brandValue},
        {{"--brand=pink"}, 2, "scripts/run: unknown brand 'pink' (default, qv or zr)."},
        {{"--brand", "ZR"}, 2, "scripts/run: unknown brand 'ZR' (default, qv or zr)."},
        {{"--screenshot"}, 2, "scripts/run: --screenshot needs a value: a file or folder name."},
        {{"--screenshot="}, 2, "scripts/run: --screenshot needs a value: a file or folder name."},
        {{"--probe", "--brand", "zr"}, 2, "scripts/run: --probe needs a value: a file or folder name."},
        {{"--screenshot", "shot.png"}, 1, accepted},
        {{"--probe=probes"}, 1, accepted},
        {{"--probe", "probes"}, 1, accepted},
        {{"--screenshot", "--brand", "zr"}, 2, "scripts/run: --screenshot needs a value: a file or folder name."},
        {{"--probe"}, 2, "scripts/run: --probe needs a value: a file or folder name."},
        {{"--probe="}, 2, "scripts/run: --probe needs a value: a file or folder name."},
        {{"--brand", "zr", "--brand"}, 2, brandValue},
    };
    const test::TempDir out;
    const test::Environment noDisplay = {{"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
    for (const Line& line : lines) {
        std::string shown;
        for (const auto& arg : line.args) shown += " " + arg;
        SCOPED_TRACE("scripts/run" + shown);
        test::SpawnedProgram run(TABLOOM_SOURCE_DIR "/scripts/run", line.args, noDisplay, out.path());
        EXPECT_EQ(run.wait(60s), line.status) << run.output() << run.errors();
        const std::string said = line.status == 0 ? run.output() : run.errors();
        EXPECT_NE(said.find(line.says), std::string::npos) << said;
        EXPECT_EQ(run.output().find("install-deps"), std::string::npos) << run.output();
    }
}

// The demo's folder is made anew at each start; the launch options a start
// beside the running demo kept still reach the next one, as that start said.
TEST(RunScriptOptions, LaunchOptionsKeptBesideTheRunningDemoTakeEffectAtItsNextStart) {
    const std::filesystem::path settings = TABLOOM_SOURCE_DIR "/build/run/config/tabloom";
    {
        // Never beside a demo someone runs in this tree.
        const int lock = ::open((settings / "instance.lock").c_str(), O_RDONLY | O_CLOEXEC);
        const bool held = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0;
        if (lock >= 0) ::close(lock);
        if (held) GTEST_SKIP() << "the demo runs in this tree";
    }
    const test::TempDir out;
    // Qt's offscreen platform: the script and the program need no display then.
    const test::Environment env = {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", std::nullopt},
                                   {"TABLOOM_SERVER_URL", std::nullopt}};
    const std::string script = TABLOOM_SOURCE_DIR "/scripts/run";
    test::SpawnedProgram demo(script, {}, env, out.path());
    const auto until = std::chrono::steady_clock::now() + 300s;
    while (!(demo.output().find("sign in with any e-mail") != std::string::npos &&
             std::filesystem::exists(settings / "instance.socket"))) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << demo.output() << demo.errors();
        ASSERT_EQ(demo.wait(0ms), std::nullopt) << demo.output() << demo.errors();
        std::this_thread::sleep_for(100ms);
    }

    test::SpawnedProgram second(script, {"--server-url", "ws://other.example"}, env, out.path());
    EXPECT_EQ(second.wait(60s), 3) << second.output() << second.errors();
    EXPECT_NE(second.errors().find("--server-url: kept, it takes effect at the next start"), std::string::npos)
        << second.errors();

    ASSERT_TRUE(demo.signal(SIGTERM));
    ASSERT_EQ(demo.wait(30s), 143) << demo.errors();
    test::SpawnedProgram next(script, {"--screenshot", (out.path() / "next.png").string()}, env, out.path());
    EXPECT_EQ(next.wait(300s), 0) << next.output() << next.errors();
    EXPECT_NE(next.errors().find("tabloom: --server-url ws://other.example, kept by an earlier start, is applied."),
              std::string::npos)
        << next.errors();
    EXPECT_FALSE(std::filesystem::exists(settings / "launch.kept"));
}

}  // namespace
}  // namespace tabloom
