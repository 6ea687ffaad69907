#include "platform/ProcessArguments.h"

#include <algorithm>

#include "platform/Files.h"

namespace tabloom::plat {

std::vector<std::string> processArguments() {
    std::vector<std::string> arguments;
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
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (std::find(flags.begin(), flags.end(), arguments[i]) == flags.end()) continue;
        drop[i] = true;
        if (i + 1 < arguments.size()) drop[i + 1] = true;
    }
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < arguments.size(); ++i)
        if (!drop[i]) kept.push_back(arguments[i]);
    return kept;
}

}  // namespace tabloom::plat
