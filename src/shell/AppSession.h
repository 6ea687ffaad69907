#pragma once

#include <memory>
#include <string>

namespace tabloom {

class AppModel;
class PipPlatform;
class QtAppLifecycle;
class RemoteHUD;
class RootHooks;
class TextMeasurer;

// The process's session as the program wires it: the floating window's
// controller (made the shared one), the one session model, and the root's
// hooks over both.
struct AppSession {
    std::shared_ptr<RemoteHUD> hud;
    std::shared_ptr<AppModel> model;
    // Null for an unready build: no start-up, no overlay, nothing on termination.
    std::shared_ptr<RootHooks> hooks;

    // `measurer` must outlive the session. Runs on the main queue.
    static AppSession make(std::shared_ptr<PipPlatform> pip, const TextMeasurer& measurer, QtAppLifecycle& lifecycle,
                           const std::string& brand, bool withHooks);
};

}  // namespace tabloom
