// The launch options kept in the settings folder, as any bytes there may
// read: never a crash; what is taken is one value per option, each one the
// command line would take, and written back it reads the same and stays
// within the file's bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/AppSettings.h"
#include "core/KeptLaunchValues.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tabloom;
    const KeptParse parsed = parseKeptValues(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [flag, value] : parsed.values) {
        const AppSettings::LaunchOption* option = nullptr;
        for (const AppSettings::LaunchOption& known : AppSettings::launchOptions())
            if (known.flags.front() == flag) option = &known;
        if (!option || AppSettings::launchValueProblem(*option, value)) std::abort();
    }
    const std::string text = keptText(parsed.values);
    if (text.size() > keptMaxBytes) std::abort();
    const KeptParse again = parseKeptValues(text);
    if (again.values != parsed.values || !again.problems.empty()) std::abort();
    return 0;
}
