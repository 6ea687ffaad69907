// Downlink gateway texts from arbitrary bytes: decoding never crashes, and a
// decoded welcome's capture values stay inside their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "link/GatewayMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Text that does not decode returns early, and only a welcome is checked further.
    auto message = tabloom::GatewayMessage::parse(text);
    if (!message) return 0;
    if (auto* welcome = std::get_if<tabloom::GatewayMessage::welcome>(&message->value)) {
        if (const auto& capture = welcome->value.capture) {
            // The boost percent must lie in 100 through 500, and the rate window in 2000 through
            // 60000 ms in steps of 100, so 2050 aborts.
            if (capture->boost.percent < 100 || capture->boost.percent > 500) std::abort();
            if (capture->rate.windowMs < 2000 || capture->rate.windowMs > 60000 || capture->rate.windowMs % 100)
                std::abort();
        }
        // The ping interval must lie in 250 through 60000 ms. A welcome without capture or uplink
        // passes.
        if (const auto& uplink = welcome->value.uplink) {
            if (uplink->pingIntervalMs < 250 || uplink->pingIntervalMs > 60000) std::abort();
        }
    }
    return 0;
}
