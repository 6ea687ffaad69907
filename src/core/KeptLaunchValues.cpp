/*
 * Reads and writes the kept launch-option text. Parsing checks each entry against AppSettings'
 * option table as the command line would, files it under the option's first flag and collects a
 * problem text for each rejected entry. Writing joins the map back as flag=value entries, each
 * ended by a NUL, in the map's sorted order.
 */
#include "core/KeptLaunchValues.h"

#include <algorithm>

#include "platform/process/ProcessArguments.h"

namespace tabloom {
namespace {

const AppSettings::LaunchOption* optionByFlag(std::string_view flag) {
    for (const AppSettings::LaunchOption& option : AppSettings::launchOptions())
        if (std::find(option.flags.begin(), option.flags.end(), flag) != option.flags.end()) return &option;
    return nullptr;
}

}  // namespace

KeptParse parseKeptValues(std::string_view text) {
    KeptParse parsed;
    for (const std::string& entry : plat::splitArguments(text)) {
        const auto equals = entry.find('=');
        // An entry without "=" is rejected like an unknown flag. Any of an option's flags is
        // accepted, and all of them map to the first, so an alias and the main flag overwrite one
        // another.
        const AppSettings::LaunchOption* option =
            equals == std::string::npos ? nullptr : optionByFlag(std::string_view(entry).substr(0, equals));
        if (!option) {
            // Its bytes are not shown: they may be anything.
            parsed.problems.push_back("an entry is no launch option");
            continue;
        }
        const std::string value = entry.substr(equals + 1);
        if (auto problem = AppSettings::launchValueProblem(*option, value)) {
            parsed.problems.push_back("the value of " + option->flags.front() + " is " + *problem);
            continue;
        }
        // A later entry for the same option wins, as on one command line.
        parsed.values[option->flags.front()] = value;
    }
    return parsed;
}

std::string keptText(const KeptValues& values) {
    std::string text;
    for (const auto& [flag, value] : values) text += flag + "=" + value + '\0';
    return text;
}

}  // namespace tabloom
