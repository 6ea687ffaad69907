#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabloom::plat {

// This process's command line, the executable path first; empty when it
// cannot be read.
std::vector<std::string> processArguments();
// Arguments kept as /proc/self/cmdline keeps them, each ended by a NUL.
std::vector<std::string> splitArguments(std::string_view text);

// One option a program knows, under one or more names ("--name", or Qt's
// "-name"). One with a value is given as "--name VALUE" or "--name=VALUE".
struct KnownOption {
    std::vector<std::string> names;
    bool takesValue = false;
};

// One option as the command line gives it.
struct GivenOption {
    std::size_t option = 0;  // its index in the known options
    std::string name;        // the name as written
    std::string value;       // "" for an option without a value
};

struct ParsedCommandLine {
    // In command-line order; those before the problem when there is one.
    std::vector<GivenOption> options;
    // Why the line cannot be used, for the terminal; nullopt when it can.
    std::optional<std::string> problem;
};

// An argument that reads as an option ("-x", "--name"), never as a value;
// "-" alone is a value.
bool looksLikeOption(std::string_view argument);

// Reads every argument after the executable as one of `options`: an unknown
// option, a stray argument, an option without its value (last, empty, or
// followed by another option) or with one over `longest` bytes, and a value
// given to an option that takes none are problems.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments, const std::vector<KnownOption>& options,
                                   std::size_t longest);

// The value of the last of `names` on a command line that parseCommandLine
// accepts; other arguments are passed over. nullopt when none gives one.
std::optional<std::string> lastValue(const std::vector<std::string>& arguments, const std::vector<std::string>& names);

}  // namespace tabloom::plat
