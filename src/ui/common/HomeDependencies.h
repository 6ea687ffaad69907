#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Queue.h"

namespace tabloom {

class AppModel;
class BroadcastStarter;
struct PageEnvironment;

// What a home screen needs of the session, whichever skin draws it.
struct HomeDependencies {
    std::shared_ptr<AppModel> model;
    std::shared_ptr<BroadcastStarter> starter;
    // Where the screen's delayed work (a copy mark's reset, a scroll) runs.
    plat::QueuePtr mainQueue;
    // Opens a game: true when it is now the current platform's game.
    std::function<bool(const std::string& gameID)> enterGame;
    // The days holding a diagnostics log, newest first.
    std::function<std::vector<std::string>()> logDays;
    // Sends the problem report.
    std::function<void(const std::string& description, const std::optional<std::string>& day)> submitLogReport;

    // The program's: the environment's model and starter, the process's main queue and log folder.
    static HomeDependencies of(const PageEnvironment& environment);
};

}  // namespace tabloom
