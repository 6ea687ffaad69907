/*
 * Splits this process's NUL-separated command line into arguments and checks them against a table
 * of known options. parseCommandLine walks the arguments from index 1. matchAt finds the option
 * each argument names, either alone or with "=VALUE" joined. valueAt takes a joined value or the
 * next argument, advancing the shared index past it. Parsing stops at the first problem. lastValue
 * reuses the same matching with one value-taking option and keeps the last value it sees.
 */
#include "platform/process/ProcessArguments.h"

#include <algorithm>

#include "platform/files/Files.h"

namespace tabloom::plat {
namespace {

// The name of a known option that `argument` is, alone or with "=VALUE" joined.
struct Match {
    std::size_t option = 0;
    const std::string* name = nullptr;
    std::optional<std::string> joined;
};

// The first match in table order wins. With name "--out", "--out=a" matches with joined value "a",
// while "--output" fails because the character after the name is 'u', not '='.
std::optional<Match> matchAt(const std::string& argument, const std::vector<KnownOption>& options) {
    for (std::size_t o = 0; o < options.size(); ++o) {
        for (const std::string& name : options[o].names) {
            if (argument == name) return Match{o, &name, std::nullopt};
            if (argument.size() > name.size() && argument.starts_with(name) && argument[name.size()] == '=')
                return Match{o, &name, argument.substr(name.size() + 1)};
        }
    }
    return std::nullopt;
}

std::string needsValue(const std::string& name) {
    return name + " needs a value: " + name + " VALUE or " + name + "=VALUE";
}

// The value `match` at `i` gives: joined, else the next argument unless that
// is an option (then `i` moves onto it).
std::optional<std::string> valueAt(const Match& match, const std::vector<std::string>& arguments, std::size_t& i) {
    if (match.joined) return match.joined;
    // Incrementing `i` here makes the caller's loop skip the argument consumed as a value.
    if (i + 1 < arguments.size() && !looksLikeOption(arguments[i + 1])) return arguments[++i];
    return std::nullopt;
}

}  // namespace

std::vector<std::string> processArguments() {
    const auto text = readFile("/proc/self/cmdline");
    return text ? splitArguments(*text) : std::vector<std::string>{};
}

std::vector<std::string> splitArguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\0', begin);
        // A final argument with no trailing NUL is still taken. For example, "a\0b" gives
        // {"a","b"}, "a\0" gives {"a"}, "a\0\0b" gives {"a","","b"}, and empty text gives no
        // arguments.
        if (end == std::string_view::npos) end = text.size();
        arguments.emplace_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return arguments;
}

// A lone "-" is a single character, so it stays a value.
bool looksLikeOption(std::string_view argument) { return argument.size() > 1 && argument.front() == '-'; }

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments, const std::vector<KnownOption>& options,
                                   std::size_t longest) {
    ParsedCommandLine parsed;
    // Index 0 is the executable and is never matched.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto match = matchAt(argument, options);
        if (!match) {
            parsed.problem = looksLikeOption(argument)
                                 ? "unknown option " + argument.substr(0, argument.find('='))
                                 : "unexpected argument \"" + argument + "\"";
            return parsed;
        }
        const std::string& name = *match->name;
        GivenOption given{match->option, name, ""};
        if (!options[match->option].takesValue) {
            if (match->joined) {
                parsed.problem = name + " takes no value";
                return parsed;
            }
            parsed.options.push_back(std::move(given));
            continue;
        }
        // A missing value and an empty joined one ("--name=") both become "" here and get the same
        // message.
        given.value = valueAt(*match, arguments, i).value_or("");
        if (given.value.empty()) {
            parsed.problem = needsValue(name);
            return parsed;
        }
        if (given.value.size() > longest) {
            parsed.problem = "the value of " + name + " is too long (" + std::to_string(given.value.size()) +
                             " bytes, at most " + std::to_string(longest) + ")";
            return parsed;
        }
        parsed.options.push_back(std::move(given));
    }
    return parsed;
}

std::optional<std::string> lastValue(const std::vector<std::string>& arguments, const std::vector<std::string>& names) {
    const std::vector<KnownOption> options{{names, true}};
    std::optional<std::string> value;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const auto match = matchAt(arguments[i], options);
        // Arguments that name none of `names` are passed over without any check.
        if (!match) continue;
        if (auto given = valueAt(*match, arguments, i)) value = std::move(given);
    }
    return value;
}

}  // namespace tabloom::plat
