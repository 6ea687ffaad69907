#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/AppSettings.h"

namespace tabloom {

namespace plat {
class Defaults;
}

// The program's command line, read whole before anything starts, so a first
// and a second start refuse the same lines the same way.
struct LaunchLine {
    // The help option as given.
    std::optional<std::string> help;
    std::optional<std::string> screenshot;
    std::optional<std::string> probe;
    // Each launch option given, once, with its last value.
    std::vector<std::pair<const AppSettings::LaunchOption*, std::string>> launchValues;
    // The executable and Qt's own options, for the toolkit.
    std::vector<std::string> toolkitArguments;
    // Variables of launch options whose value goes unused, and why.
    std::vector<std::string> warnings;
    // Why the line cannot be used; nullopt when it can.
    std::optional<std::string> problem;
};

// `arguments` starts with the executable.
LaunchLine readLaunchLine(const std::vector<std::string>& arguments, const AppSettings::EnvironmentLookup& environment);

// What a start handed over to a running copy did not do, one line per
// option with why; `stored` holds the settings that copy runs with. Empty
// when nothing was left undone.
std::vector<std::string> notAppliedBesideRunningCopy(const LaunchLine& line, const plat::Defaults& stored);

// Launch options a second start could not apply, kept in the settings
// folder until the next start there applies them.
bool keepForNextStart(const std::filesystem::path& settingsDir, const LaunchLine& line);
// The kept options as command-line arguments (the executable first); the
// file is removed.
std::vector<std::string> takeKeptLaunchArguments(const std::filesystem::path& settingsDir);

}  // namespace tabloom
