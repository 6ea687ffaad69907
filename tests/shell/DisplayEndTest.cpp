// The real program on a virtual X server that goes away as its end runs, as
// a terminal's Ctrl-C under xvfb-run ends both at once: the program ends its
// own way whatever step of its end the display breaks in, never through the
// display plug-in's exit that skips the settings, the log and the goodbye.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "support/AppBundle.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"
#include "support/XWindows.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

TEST(DisplayEnd, AnEndThatMeetsTheDisplayGoingIsTheProgramsOwn) {
    // The display breaks at a different step of the end each time.
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        test::TempDir home;
        test::writeAppBundle(home.path() / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}});
        std::filesystem::create_directories(home.path() / "out");
        std::filesystem::create_directories(home.path() / "run");
        auto xvfb = std::make_unique<test::XvfbServer>("800x600x24");
        ASSERT_FALSE(xvfb->display().empty()) << "no virtual X server";
        test::SpawnedProgram app(test::program, {}, test::ownHomeEnvironment(home.path(), xvfb->display()),
                                 home.path() / "out");
        ASSERT_NE(test::waitForWindowOf(xvfb->display(), app.pid(), 60s), 0u) << app.errors();
        // Settled: the start-up's last step, the open platforms' fetch, has failed (no server here).
        const auto dayLog = home.path() / "data" / "tabloom" / "Documents" / "diag.log";
        ASSERT_TRUE(test::eventually([&] { return test::slurp(dayLog).find("开放平台(启动)") != std::string::npos; }, 60s))
            << test::slurp(dayLog);
        // A write to the closing display raises SIGPIPE; it must not end the program.
        ASSERT_TRUE(app.signal(SIGPIPE));

        ::kill(xvfb->pid(), SIGINT);
        ASSERT_TRUE(app.signal(SIGINT));
        const auto status = app.wait(30s);
        ASSERT_TRUE(status.has_value()) << app.errors();
        EXPECT_TRUE(*status == 0 || *status == 1) << *status << "\n" << app.errors();
        EXPECT_EQ(app.errors().find("The X11 connection broke"), std::string::npos)
            << "ended by the display plug-in\n" << app.errors();
        // The end wrote the settings.
        EXPECT_TRUE(std::filesystem::exists(home.path() / "config" / "tabloom" / "defaults")) << app.errors();
        xvfb.reset();
    }
}

}  // namespace
}  // namespace tabloom
