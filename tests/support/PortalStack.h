#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/SpawnedProgram.h"

namespace tabloom::test {

// A desktop's screen sharing without a compositor: a private session bus
// (dbus-daemon) on which the real xdg-desktop-portal and its permission store
// start on demand, a real pipewire and wireplumber, and the stand-in
// ScreenCast backend (tabloom_screencast_standin) that the portal finds
// through XDG_DESKTOP_PORTAL_DIR. Everything keeps its files under `dir`,
// its runtime folder a private one there; everything stops with the object.
class PortalStack {
public:
    struct Setup {
        // The session bus starts the portal when asked.
        bool portal = true;
        // The portal finds a ScreenCast backend; without it, the backend names another interface.
        bool screenCast = true;
        // For the stand-in: --format, --remove-after, ...
        std::vector<std::string> standinArguments;
    };

    // The binaries the stack needs that this machine lacks; empty when it has them all.
    static std::vector<std::string> missingPrograms();

    PortalStack(const std::filesystem::path& dir, Setup setup);
    ~PortalStack();
    PortalStack(const PortalStack&) = delete;
    PortalStack& operator=(const PortalStack&) = delete;

    // Why the stack did not start; empty when it did.
    const std::string& problem() const { return problem_; }
    // The environment a program on this desktop gets (bus, runtime folder, a Wayland session).
    Environment environment() const;
    // Whether the stand-in says a line starting with `prefix` (from its line `from` on) within `limit`.
    bool standinSaid(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(30),
                     std::size_t from = 0);
    std::vector<std::string> standinLines() const;
    // What the stack's programs said, for a failure's message.
    std::string logs() const;
    // Signals the stand-in: SIGUSR1 resizes its screen, SIGUSR2 removes its node.
    void signalStandin(int number);
    // Ends pipewire (and wireplumber), as a crash would.
    void stopPipeWire();
    // Ends the session bus, as the end of a desktop session does; what
    // lives by it (the portal, the stand-in backend) goes with it.
    void stopBus();

private:
    std::unique_ptr<ChildProcess> start(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::string& logName);
    std::string environmentWords() const;

    std::filesystem::path dir_;
    std::string problem_;
    std::unique_ptr<ChildProcess> bus_;
    std::unique_ptr<ChildProcess> pipewire_;
    std::unique_ptr<ChildProcess> wireplumber_;
    std::unique_ptr<ChildProcess> standin_;
};

}  // namespace tabloom::test
