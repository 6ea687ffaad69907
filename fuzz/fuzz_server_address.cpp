// Gateway addresses and compute-platform endpoints as typed or passed at
// launch: never a crash, and every accepted value has the promised shape.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/AppSettings.h"
#include "core/MachineID.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto normalized = tabloom::AppSettings::normalizeServer(text);
    if (normalized.value && normalized.error) std::abort();
    if (normalized.value) {
        const std::string& value = *normalized.value;
        if (!value.starts_with("ws://") && !value.starts_with("wss://")) std::abort();
        if (value.find_first_of("?#") != std::string::npos || value.ends_with('/')) std::abort();
        std::string authority = value.substr(value.find("://") + 3);
        authority = authority.substr(0, authority.find('/'));
        if (authority.find('@') != std::string::npos) std::abort();  // user and password are dropped
    }
    if (auto base = tabloom::x9HTTPBase(text)) {
        if (!base->starts_with("http://") && !base->starts_with("https://")) std::abort();
        if (base->find_first_of("?#") != std::string::npos) std::abort();
    }
    return 0;
}
