#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/WindowProbe.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"
#include "support/WindowManager.h"
#include "support/XWindows.h"
#include "support/XvfbServer.h"

namespace tabloom::test {

// The unsigned program, its probe on, on a virtual screen of `screen` of its
// own with openbox, and its window once the server has it: where the tests
// of what a user does with the main window under a window manager start.
class ProgramUnderManager {
public:
    // Called under ASSERT_NO_FATAL_FAILURE; the caller returns when IsSkipped()
    // (no Xvfb). `display` is set for the tools the test runs when asked.
    void startUnderManager(const std::string& screen, bool setDisplay = false) {
        using namespace std::chrono_literals;
        xvfb_ = std::make_unique<XvfbServer>(screen);
        if (xvfb_->display().empty()) GTEST_SKIP() << "no Xvfb";
        if (setDisplay) ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
        manager_ = std::make_unique<WindowManager>(xvfb_->display());
        ASSERT_TRUE(manager_->ready()) << "openbox did not start";
        app_ = startProbed(home_.path(), xvfb_->display(), "");
        probe_ = std::make_unique<Probe>(*app_, home_.path() / "probe");
        ASSERT_TRUE(probe_->ready()) << app_->errors();
        window_ = waitForWindowOf(xvfb_->display(), app_->pid(), 60s);
        ASSERT_NE(window_, 0u) << app_->errors();
    }

    TempDir home_;
    std::unique_ptr<XvfbServer> xvfb_;
    std::unique_ptr<WindowManager> manager_;
    std::unique_ptr<SpawnedProgram> app_;
    std::unique_ptr<Probe> probe_;
    std::uint32_t window_ = 0;
};

}  // namespace tabloom::test
