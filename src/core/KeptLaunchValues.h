#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/AppSettings.h"

namespace tabloom {

// Launch options kept for the next start, as the settings folder holds
// them: "--flag=VALUE" entries, each ended by a NUL, at most one per option
// (the latest), so the text is small by construction.
using KeptValues = std::map<std::string, std::string>;  // main flag -> value

// Every option at its longest fits well within this.
inline constexpr std::size_t keptMaxBytes = 16 * 1024;
static_assert(keptMaxBytes > 4 * (AppSettings::longestLaunchValue + 64));

// The values that serve, each checked as on the command line, and why
// each other entry does not ("the value of --platform is no game platform
// (...)"), for the terminal.
struct KeptParse {
    KeptValues values;
    std::vector<std::string> problems;
};
KeptParse parseKeptValues(std::string_view text);

std::string keptText(const KeptValues& values);

}  // namespace tabloom
