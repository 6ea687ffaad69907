#include "support/WestonSession.h"

#include <signal.h>

#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include "support/Slurp.h"

namespace tabloom::test {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path weston = "/usr/bin/weston";
const std::filesystem::path xwayland = "/usr/bin/Xwayland";
const std::string socketName = "wayland-test";

}  // namespace

bool WestonSession::installed() { return std::filesystem::exists(weston) && std::filesystem::exists(xwayland); }

WestonSession::WestonSession(const std::string& size) {
    if (!installed()) return;
    std::filesystem::permissions(runtime_.path(), std::filesystem::perms::owner_all);
    const auto x = size.find('x');
    // No configuration of the user's; pixman draws without a GPU.
    weston_ = std::make_unique<SpawnedProgram>(
        weston,
        std::vector<std::string>{"--backend=headless-backend.so", "--use-pixman", "--width=" + size.substr(0, x),
                                 "--height=" + size.substr(x + 1), "--xwayland", "--no-config", "--idle-time=0",
                                 "--socket=" + socketName, "--log=" + (runtime_.path() / "weston.log").string()},
        Environment{{"XDG_RUNTIME_DIR", runtime_.path().string()},
                    {"WAYLAND_DISPLAY", std::nullopt},
                    {"WAYLAND_SOCKET", std::nullopt},
                    {"DISPLAY", std::nullopt}},
        runtime_.path());
    // It says which X11 display its XWayland takes once it listens there
    // (XWayland itself starts with the first X11 client).
    const std::regex listening("xserver listening on display (:[0-9]+)");
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until && !weston_->wait(0ms)) {
        std::smatch found;
        const std::string said = log();
        if (std::regex_search(said, found, listening)) {
            display_ = found[1];
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

WestonSession::~WestonSession() {
    // Its clients, XWayland among them, end with it.
    if (weston_ && weston_->signal(SIGTERM)) weston_->wait(10s);
}

Environment WestonSession::environment() const {
    return {{"XDG_SESSION_TYPE", "wayland"},
            // A path: the program keeps a runtime folder of its own.
            {"WAYLAND_DISPLAY", (runtime_.path() / socketName).string()},
            {"DISPLAY", display_}};
}

std::string WestonSession::log() const {
    const auto file = runtime_.path() / "weston.log";
    return std::filesystem::exists(file) ? slurp(file) : "";
}

}  // namespace tabloom::test
