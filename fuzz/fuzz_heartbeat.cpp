// The capture process's status record as the application reads it from the
// app group's settings file: arbitrary file bytes never crash the read, at
// any clock, and a heartbeat is never younger than zero.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "platform/files/Defaults.h"
#include "session/ExtensionHeartbeat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto values = tabloom::plat::DefaultsCodec::decode(text);
    if (!values) return 0;
    std::optional<tabloom::plat::DefaultsValue> record;
    if (auto found = values->find(tabloom::ExtensionHeartbeat::recordKey); found != values->end())
        record = found->second;
    for (std::int64_t now : {std::int64_t{1'767'225'600'000}, std::int64_t{0}, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max()}) {
        auto heartbeat = tabloom::ExtensionHeartbeat::read(record, now);
        if (heartbeat && heartbeat->ageSec < 0) std::abort();
    }
    return 0;
}
