// What a first scripts/run shows while CMake configures: each package found,
// with its version, and the end; never a heading with nothing under it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

const std::string progressScript = TABLOOM_SOURCE_DIR "/scripts/configure-progress";

// The progress lines the script makes of CMake's output in `log`.
std::string progressOf(const std::filesystem::path& log, const std::filesystem::path& outputDir) {
    test::SpawnedProgram filter("/bin/sh", {"-c", "exec \"$0\" < \"$1\"", progressScript, log.string()}, {},
                                outputDir);
    EXPECT_EQ(filter.wait(30s), 0) << filter.errors();
    return filter.output();
}

TEST(ConfigureProgress, EachLineOfCMakeIsShownAsAPackageFoundOrNotAtAll) {
    struct Row {
        const char* cmake;
        const char* shown;
    };
    const std::vector<Row> rows = {
        {"-- Found PkgConfig: /usr/bin/pkg-config (found version \"1.8.1\") ", "  Found PkgConfig 1.8.1\n"},
        {"-- Found ICU: /usr/include (found version \"72.1\") ", "  Found ICU 72.1\n"},
        {"-- Found OpenGL: /usr/lib/x86_64-linux-gnu/libOpenGL.so   ", "  Found OpenGL\n"},
        {"--   Found x264, version 0.164.3095", "  Found x264 0.164.3095\n"},
        {"-- Configuring done", "  Configuring done\n"},
        {"-- Generating done", "  Generating done\n"},
        // A find module's list, under a heading of its own.
        {"-- Found the following ICU libraries:", ""},
        {"--   uc (required): /usr/lib/x86_64-linux-gnu/libicuuc.so", ""},
        // No package a user installs.
        {"-- Found Threads: TRUE  ", ""},
        {"-- Found WrapAtomic: TRUE  ", ""},
        {"-- Found WrapVulkanHeaders: /usr/include  ", ""},
        // The steps between.
        {"-- Checking for module 'x264'", ""},
        {"-- Performing Test HAVE_STDATOMIC - Success", ""},
        {"-- Could NOT find XKB (missing: XKB_LIBRARY XKB_INCLUDE_DIR)", ""},
        {"-- Build files have been written to: /tmp/build", ""},
    };
    const test::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.cmake);
        const auto log = dir.path() / "cmake.log";
        std::ofstream(log) << row.cmake << "\n";
        EXPECT_EQ(progressOf(log, dir.path()), row.shown);
    }
}

// The project configured afresh, as a first scripts/run does, in a folder of
// the test's own.
TEST(ConfigureProgress, AFreshConfigurationShowsEachPackageOnceAndNoBareHeading) {
    const test::TempDir dir;
    const auto log = dir.path() / "configure.log";
    test::SpawnedProgram cmake("/bin/sh",
                               {"-c", "cd \"$0\" && exec cmake --preset dev -B \"$1\" > \"$2\" 2>&1",
                                TABLOOM_SOURCE_DIR, (dir.path() / "build").string(), log.string()},
                               {}, dir.path());
    ASSERT_EQ(cmake.wait(240s), 0) << test::slurp(log);

    const std::string progress = progressOf(log, dir.path());
    const std::regex shape("  (Found [^ ]+( [0-9][^ ]*)?|Configuring done|Generating done)");
    std::set<std::string> seen;
    std::istringstream lines(progress);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
        EXPECT_TRUE(seen.insert(line).second) << "twice: " << line;
    }
    for (const char* expected : {"  Found ICU ", "  Found x264 ", "  Generating done"})
        EXPECT_NE(progress.find(expected), std::string::npos) << expected << " in\n" << progress;
}

}  // namespace
}  // namespace tabloom
