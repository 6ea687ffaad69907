/*
 * Turns the program's arguments and environment into one LaunchLine before anything starts.
 * knownOptions builds the table the parser matches against, and each parsed option comes back with
 * its index in that table, which the Known enum names; launch options follow from
 * firstLaunchOption in the order AppSettings::launchOptions gives them. Each launch option then
 * takes its last command-line value or, failing that, its variable. A bad command-line value, or a
 * variable too long to read, ends the reading with a problem. notTakenHere words a value the
 * settings will not take.
 */
#include "shell/LaunchLine.h"

#include "platform/process/ProcessArguments.h"

namespace tabloom {
namespace {

// None of these takes a value; the name given is also passed on to the toolkit.
const std::vector<std::string> helpNames{"--help", "-h", "-?", "--help-all"};
// Qt reads these itself, with a value of their own, and "-reverse" without.
const std::vector<std::string> toolkitValued{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                             "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-session",
                                             "-display", "-geometry"};
const std::vector<std::string> toolkitSwitches{"-reverse"};

// The order must match the table in knownOptions: with two launch options, the second one's index
// is 6, and it is stored at 6 - firstLaunchOption = 1.
enum Known : std::size_t { help, screenshot, probe, toolkitValue, toolkitSwitch, firstLaunchOption };

std::vector<plat::KnownOption> knownOptions() {
    std::vector<plat::KnownOption> all{{helpNames, false},    {{"--screenshot"}, true},  {{"--probe"}, true},
                                       {toolkitValued, true}, {toolkitSwitches, false}};
    for (const AppSettings::LaunchOption& option : AppSettings::launchOptions()) all.push_back({option.flags, true});
    return all;
}

}  // namespace

LaunchLine readLaunchLine(const std::vector<std::string>& arguments, const AppSettings::EnvironmentLookup& environment) {
    LaunchLine line;
    // The executable goes first, even when the parse then fails.
    if (!arguments.empty()) line.toolkitArguments.push_back(arguments.front());
    // Values longer than longestLaunchValue are left to the parser to refuse.
    const auto parsed = plat::parseCommandLine(arguments, knownOptions(), AppSettings::longestLaunchValue);
    if (parsed.problem) {
        line.problem = parsed.problem;
        return line;
    }
    const auto& options = AppSettings::launchOptions();
    // Indexed like launchOptions(), so each option is reported once, in that order, however often
    // it was given.
    std::vector<std::optional<std::string>> launchValue(options.size());
    std::vector<std::string> launchName(options.size());
    for (const plat::GivenOption& given : parsed.options) {
        switch (given.option) {
            case help:
                line.help = given.name;
                break;
            case screenshot:
                line.screenshot = given.value;
                break;
            case probe:
                line.probe = given.value;
                break;
            case toolkitValue:
                line.toolkitArguments.insert(line.toolkitArguments.end(), {given.name, given.value});
                break;
            case toolkitSwitch:
                line.toolkitArguments.push_back(given.name);
                break;
            default:
                // The last one given counts, as on most command lines.
                launchValue[given.option - firstLaunchOption] = given.value;
                launchName[given.option - firstLaunchOption] = given.name;
                break;
        }
    }
    // The help name goes after the toolkit's own options.
    if (line.help) line.toolkitArguments.push_back(*line.help);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const AppSettings::LaunchOption& option = options[i];
        if (launchValue[i]) {
            // Options are checked in launchOptions() order, so the first one with a bad value is
            // the one reported, and no later one is read.
            if (auto problem = AppSettings::launchValueProblem(option, *launchValue[i])) {
                line.problem = "the value of " + option.flags.front() + " is " + *problem;
                return line;
            }
            line.launchValues.push_back({&option, *launchValue[i], launchName[i]});
            continue;
        }
        // Reached only when the command line did not give this option.
        const auto variable = AppSettings::environmentValue(option, environment);
        if (!variable) continue;
        const auto problem = AppSettings::launchValueProblem(option, *variable);
        if (!problem) {
            line.launchValues.push_back({&option, *variable, option.variable});
            continue;
        }
        // Too long to read at all is refused like on the command line; a
        // wrong value only goes unused, as a set variable is easily forgotten.
        if (variable->size() > AppSettings::longestLaunchValue) {
            line.problem = "the value of " + option.variable + " is " + *problem;
            return line;
        }
        // The line stays usable; the option is simply left out of launchValues.
        line.warnings.push_back("the value of " + option.variable + " is " + *problem + ": it is not used");
    }
    return line;
}

// Joins the option as given, its value and the reason from AppSettings::launchValueNotTaken.
std::optional<std::string> notTakenHere(const LaunchValue& given) {
    const auto why = AppSettings::launchValueNotTaken(*given.option, given.value);
    if (!why) return std::nullopt;
    return given.givenAs + " " + given.value + " is not applied: " + *why;
}

}  // namespace tabloom
