// The open-platform answer and the gateway base are outside input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ClientConfig.h"
#include "core/LogReport.h"

// One input goes to three readers: the open-platform list read as a status-200 answer, the log
// report's business code, and the gateway base read as text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tabloom::Bytes body(data, data + size);
    // Any listed key that is empty stops the run.
    if (auto list = tabloom::ClientConfig::openPlatforms(200, body))
        for (const auto& key : *list)
            if (key.empty()) __builtin_trap();
    tabloom::LogReport::businessCode(body);
    auto base = tabloom::ClientConfig::httpBase(std::string(body.begin(), body.end()));
    // A base that is taken must start with "http".
    if (base && base->rfind("http", 0) != 0) __builtin_trap();
    return 0;
}
