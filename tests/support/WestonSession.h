#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/SpawnedProgram.h"
#include "support/TempDir.h"

namespace tabloom::test {

// A Wayland session without a screen: weston's headless back end and the
// XWayland it starts for X11 programs, in a runtime folder of its own;
// stopped by its process id when the object goes. display() names the X11
// display, empty when the session could not start.
class WestonSession {
public:
    explicit WestonSession(const std::string& size = "1280x800");
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    // Whether weston and XWayland are installed.
    static bool installed();

    const std::string& display() const { return display_; }
    // What a Wayland desktop sets for the programs of its session.
    Environment environment() const;
    // What weston said so far.
    std::string log() const;

private:
    TempDir runtime_;
    std::unique_ptr<SpawnedProgram> weston_;
    std::string display_;
};

}  // namespace tabloom::test
