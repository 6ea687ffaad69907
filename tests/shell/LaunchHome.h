#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "shell/Eventually.h"
#include "support/AppBundle.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"

namespace tabloom::test {

// A settings folder of its own for starts of the real program, on Qt's
// offscreen platform; every launch variable of the test's environment is
// cleared so that only what a test sets reaches the program. The settings
// folder itself is left for the program to make.
class LaunchHome {
public:
    LaunchHome() {
        writeAppBundle(dir.path() / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}});
        std::filesystem::create_directories(out());
        std::filesystem::create_directories(dir.path() / "run");
        std::filesystem::permissions(dir.path() / "run", std::filesystem::perms::owner_all);
    }
    Environment environment() const {
        return {{"TABLOOM_BUNDLE_DIR", (dir.path() / "bundle").string()},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"TABLOOM_SERVER_URL", std::nullopt},
                {"TABLOOM_PINEAPPLE_SERVER_URL", std::nullopt},
                {"TABLOOM_X9_ENDPOINT", std::nullopt},
                {"TABLOOM_PLATFORM", std::nullopt},
                {"DESKTOP_STARTUP_ID", std::nullopt},
                {"XDG_RUNTIME_DIR", (dir.path() / "run").string()},
                {"XDG_DATA_HOME", (dir.path() / "data").string()},
                {"XDG_CONFIG_HOME", (dir.path() / "config").string()}};
    }
    std::filesystem::path settings() const { return dir.path() / "config" / "tabloom"; }
    std::filesystem::path out() const { return dir.path() / "out"; }
    std::string dayLog() const { return everyFileUnder(dir.path() / "data"); }
    std::filesystem::path defaultsFile() const { return settings() / "defaults" / "com.quorvel.tabloom.json"; }

    // Started and whole: its start-up line is in the day log.
    bool running(SpawnedProgram& copy) const {
        using namespace std::chrono_literals;
        return eventually([&] { return dayLog().find("启动 v") != std::string::npos; }, 60s) &&
               std::filesystem::exists(settings() / "instance.socket") && !copy.wait(0ms);
    }

    TempDir dir;
};

}  // namespace tabloom::test
