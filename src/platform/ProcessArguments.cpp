#include "platform/ProcessArguments.h"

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

}  // namespace tabloom::plat
