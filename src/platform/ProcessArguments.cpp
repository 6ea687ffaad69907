/*
 * Splits this process's command line and finds, removes or checks options that take a value. The
 * three option functions share occurrenceAt, which recognises a flag at one position either as a
 * separate argument followed by its value or joined with "=", and each skips the executable at
 * index 0. Every position is examined on its own, so an argument that is another flag's value is
 * still checked as a flag itself.
 */
#include "platform/ProcessArguments.h"

#include <algorithm>
#include <string_view>

#include "platform/Files.h"

namespace tabloom::plat {
namespace {

// One option at its place on the command line.
struct Occurrence {
    // Points into the caller's flags vector and is valid only while that vector lives.
    const std::string* flag = nullptr;
    bool joined = false;                // "--flag=VALUE"
    std::optional<std::string> value;   // nullopt: the last argument, without one
};

// Flags are tried in the given order and the first match wins. A prefix counts only when '='
// follows it: with flag "--out", "--outdir" does not match, "--out=" gives an empty value and a
// trailing "--out" gives nullopt.
std::optional<Occurrence> occurrenceAt(const std::vector<std::string>& arguments, std::size_t i,
                                       const std::vector<std::string>& flags) {
    const std::string& argument = arguments[i];
    for (const std::string& flag : flags) {
        if (argument == flag)
            return Occurrence{&flag, false,
                              i + 1 < arguments.size() ? std::optional(arguments[i + 1]) : std::nullopt};
        if (argument.size() > flag.size() && argument.starts_with(flag) && argument[flag.size()] == '=')
            return Occurrence{&flag, true, argument.substr(flag.size() + 1)};
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::string> processArguments() {
    std::vector<std::string> arguments;
    // The kernel ends each argument with a NUL byte: "a\0b\0" splits into "a" and "b" with no
    // empty piece after the last NUL, while "a\0\0b\0" keeps an empty middle argument.
    auto text = readFile("/proc/self/cmdline");
    if (!text) return arguments;
    std::size_t begin = 0;
    while (begin < text->size()) {
        std::size_t end = text->find('\0', begin);
        if (end == std::string::npos) end = text->size();
        arguments.push_back(text->substr(begin, end - begin));
        begin = end + 1;
    }
    return arguments;
}

std::vector<std::string> withoutValuedFlags(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& flags) {
    // Each flag is read at its own place, so a flag taken as another's value
    // still takes its own: both it and its value go.
    std::vector<bool> drop(arguments.size(), false);
    // With flags --a and --b, "prog --a --b x" first drops --a and --b as a's value, then --b
    // again together with x, leaving "prog".
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const auto occurrence = occurrenceAt(arguments, i, flags);
        if (!occurrence) continue;
        drop[i] = true;
        // A joined option, or a separate flag in last place, drops only itself.
        if (!occurrence->joined && i + 1 < arguments.size()) drop[i + 1] = true;
    }
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (!drop[i]) kept.push_back(arguments[i]);
    return kept;
}

std::optional<std::string> valuedFlagValue(const std::vector<std::string>& arguments, const std::string& flag) {
    const std::vector<std::string> one{flag};
    // Only the first occurrence counts; if it is the last argument, its nullopt value is returned
    // even when later text looks valid.
    for (std::size_t i = 1; i < arguments.size(); ++i)
        if (const auto occurrence = occurrenceAt(arguments, i, one)) return occurrence->value;
    return std::nullopt;
}

std::optional<std::string> valuedFlagsProblem(const std::vector<std::string>& arguments,
                                              const std::vector<std::string>& flags, std::size_t longest) {
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const auto occurrence = occurrenceAt(arguments, i, flags);
        if (!occurrence) continue;
        const std::string& flag = *occurrence->flag;
        // Empty covers "--flag=" and an empty next argument. Only the first problem found is
        // reported.
        if (!occurrence->value || occurrence->value->empty())
            return flag + " needs a value: " + flag + " VALUE or " + flag + "=VALUE";
        if (occurrence->value->size() > longest)
            return "the value of " + flag + " is too long (" + std::to_string(occurrence->value->size()) +
                   " bytes, at most " + std::to_string(longest) + ")";
    }
    return std::nullopt;
}

}  // namespace tabloom::plat
