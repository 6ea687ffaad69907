// scripts/run reads its own options in both forms and refuses a bad one
// with its own message and status 2 before it installs or builds anything.
// Without a display, an accepted line ends at the display check (status 1)
// without building either, so each line here costs a fraction of a second.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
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

}  // namespace
}  // namespace tabloom
