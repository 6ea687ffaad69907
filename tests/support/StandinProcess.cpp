/*
 * Runs tabloom_standin from TABLOOM_STANDIN_PATH with the stdin watch arguments appended, and
 * reads its port from its first all-digit line of output. Lines are read through the ChildProcess
 * member.
 */
#include "support/StandinProcess.h"

#include <stdexcept>

namespace tabloom::test {

StandinProcess::StandinProcess(std::vector<std::string> arguments)
    : process_(TABLOOM_STANDIN_PATH, withStdinWatch(std::move(arguments))) {
    // Only a non-empty, all-digit line such as "41237" counts as the port.
    auto line = process_.waitForLine(
        [](const std::string& l) { return !l.empty() && l.find_first_not_of("0123456789") == std::string::npos; });
    if (!line) throw std::runtime_error("tabloom_standin did not start");
    port = static_cast<std::uint16_t>(std::stoi(*line));
}

bool StandinProcess::sawLine(const std::string& prefix, std::chrono::milliseconds limit) {
    // rfind with position 0 tests whether the line starts with `prefix`.
    return process_.waitForLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, limit).has_value();
}

// Static because the initializer of process_ calls it before the constructor's body runs.
std::vector<std::string> StandinProcess::withStdinWatch(std::vector<std::string> arguments) {
    arguments.insert(arguments.end(), {"--exit-with-stdin", "yes"});
    return arguments;
}

}  // namespace tabloom::test
