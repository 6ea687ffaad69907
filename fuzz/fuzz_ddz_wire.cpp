// Feeds arbitrary downlink texts to the Dou Di Zhu wire parser, against a
// fresh, a resuming and a connected state, and checks that a refused or
// ignored message never moves the state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "link/DdzWire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const tabloom::DdzWireState states[] = {
        {},
        {false, "sess-1", 0, 0, 3},
        {true, "sess-1", 4, 2, 4},
    };
    for (const auto& initial : states) {
        tabloom::DdzWireState state = initial;
        auto result = tabloom::DdzWire::parse(text, state);
        const auto* inbound = std::get_if<tabloom::DdzInbound>(&result);
        bool accepted = inbound && !std::holds_alternative<tabloom::DdzInbound::ignored>(inbound->value);
        if (!accepted && !(state == initial)) std::abort();
        if (accepted && (!state.connected || state.sequence <= initial.sequence || state.generation < 1)) std::abort();
    }
    return 0;
}
