#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/AppSettings.h"

namespace tabloom {

// One launch option this start gives, from its command line or, when the
// line gives none, from its variable.
struct LaunchValue {
    const AppSettings::LaunchOption* option;
    std::string value;
    // The flag or the variable as the user wrote it, for the terminal.
    std::string givenAs;
};

// The program's command line, read whole before anything starts, so a first
// and a second start refuse the same lines the same way.
struct LaunchLine {
    // The help option as given.
    std::optional<std::string> help;
    std::optional<std::string> screenshot;
    std::optional<std::string> probe;
    // Each launch option given, once, with its last value; a valid value of
    // its variable when the line gives none.
    std::vector<LaunchValue> launchValues;
    // The executable and Qt's own options, for the toolkit.
    std::vector<std::string> toolkitArguments;
    // Variables of launch options whose value goes unused, and why.
    std::vector<std::string> warnings;
    // Why the line cannot be used; nullopt when it can.
    std::optional<std::string> problem;
};

// `arguments` starts with the executable.
LaunchLine readLaunchLine(const std::vector<std::string>& arguments, const AppSettings::EnvironmentLookup& environment);

// What a start says of a value that this copy would not take, now or at a
// later start (a platform that is not open here): "--platform jj is not
// applied: ...". nullopt when it takes it. A first and a second start say
// the same.
std::optional<std::string> notTakenHere(const LaunchValue& given);

}  // namespace tabloom
