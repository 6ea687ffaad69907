#include "shell/LaunchLine.h"

#include <unistd.h>

#include "platform/Defaults.h"
#include "platform/Files.h"
#include "platform/ProcessArguments.h"

namespace tabloom {
namespace {

const std::vector<std::string> helpNames{"--help", "-h", "-?", "--help-all"};
// Qt reads these itself, with a value of their own, and "-reverse" without.
const std::vector<std::string> toolkitValued{"-platform", "-platformpluginpath", "-platformtheme", "-plugin",
                                             "-qwindowgeometry", "-qwindowicon", "-qwindowtitle", "-session",
                                             "-display", "-geometry"};
const std::vector<std::string> toolkitSwitches{"-reverse"};

enum Known : std::size_t { help, screenshot, probe, toolkitValue, toolkitSwitch, firstLaunchOption };

std::vector<plat::KnownOption> knownOptions() {
    std::vector<plat::KnownOption> all{{helpNames, false},    {{"--screenshot"}, true},  {{"--probe"}, true},
                                       {toolkitValued, true}, {toolkitSwitches, false}};
    for (const AppSettings::LaunchOption& option : AppSettings::launchOptions()) all.push_back({option.flags, true});
    return all;
}

const std::string keptFileName = "launch.kept";
constexpr std::size_t keptMaxBytes = 64 * 1024;

}  // namespace

LaunchLine readLaunchLine(const std::vector<std::string>& arguments, const AppSettings::EnvironmentLookup& environment) {
    LaunchLine line;
    if (!arguments.empty()) line.toolkitArguments.push_back(arguments.front());
    const auto parsed = plat::parseCommandLine(arguments, knownOptions(), AppSettings::longestLaunchValue);
    if (parsed.problem) {
        line.problem = parsed.problem;
        return line;
    }
    const auto& options = AppSettings::launchOptions();
    std::vector<std::optional<std::string>> launchValue(options.size());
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
                break;
        }
    }
    if (line.help) line.toolkitArguments.push_back(*line.help);
    for (std::size_t i = 0; i < options.size(); ++i) {
        const AppSettings::LaunchOption& option = options[i];
        if (launchValue[i]) {
            if (auto problem = AppSettings::launchValueProblem(option, *launchValue[i])) {
                line.problem = "the value of " + option.flags.front() + " is " + *problem;
                return line;
            }
            line.launchValues.emplace_back(&option, *launchValue[i]);
            continue;
        }
        const auto variable = AppSettings::environmentValue(option, environment);
        if (!variable) continue;
        const auto problem = AppSettings::launchValueProblem(option, *variable);
        if (!problem) continue;
        // Too long to read at all is refused like on the command line; a
        // wrong value only goes unused, as a set variable is easily forgotten.
        if (variable->size() > AppSettings::longestLaunchValue) {
            line.problem = "the value of " + option.variable + " is " + *problem;
            return line;
        }
        line.warnings.push_back("the value of " + option.variable + " is " + *problem + ": it is not used");
    }
    return line;
}

std::vector<std::string> notAppliedBesideRunningCopy(const LaunchLine& line, const plat::Defaults& stored) {
    std::vector<std::string> lines;
    if (line.screenshot) lines.push_back("--screenshot " + *line.screenshot + ": only a starting copy writes its first frame");
    if (line.probe) lines.push_back("--probe " + *line.probe + ": only a starting copy probes its window");
    for (const auto& [option, value] : line.launchValues) {
        if (AppSettings::launchValueToStore(*option, value) == AppSettings::launchValueInEffect(*option, stored)) continue;
        lines.push_back(option->flags.front() + ": kept, it takes effect at the next start");
    }
    return lines;
}

bool keepForNextStart(const std::filesystem::path& settingsDir, const LaunchLine& line) {
    // Appended to what an earlier start kept: the later value wins, as on one command line.
    std::string kept = plat::readFile(settingsDir / keptFileName, keptMaxBytes).value_or("");
    for (const auto& [option, value] : line.launchValues) kept += option->flags.front() + "=" + value + '\0';
    return plat::writeFileAtomically(settingsDir / keptFileName, kept);
}

std::vector<std::string> takeKeptLaunchArguments(const std::filesystem::path& settingsDir) {
    const auto path = settingsDir / keptFileName;
    const auto text = plat::readFile(path, keptMaxBytes);
    std::vector<std::string> arguments{"tabloom"};
    if (!text) return arguments;
    ::unlink(path.c_str());
    for (std::string& argument : plat::splitArguments(*text)) arguments.push_back(std::move(argument));
    return arguments;
}

}  // namespace tabloom
