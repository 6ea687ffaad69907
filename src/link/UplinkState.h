#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tabloom {

// A gateway client's connection state. Each case is a struct named after it.
struct UplinkState {
    struct connecting {
        // Attempts since the session started or since its last welcome; 1 for the first.
        std::int64_t attempt = 1;
        bool operator==(const connecting&) const = default;
    };
    struct retrying {
        // 0 when a welcomed connection was lost.
        std::int64_t attempt = 0;
        double delay = 0;
        std::string reason;
        bool operator==(const retrying&) const = default;
    };
    struct failed {
        std::string reason;
        bool operator==(const failed&) const = default;
    };
    struct idle {
        bool operator==(const idle&) const = default;
    };
    struct handshaking {
        bool operator==(const handshaking&) const = default;
    };
    struct streaming {
        bool operator==(const streaming&) const = default;
    };

    using Case = std::variant<connecting, retrying, failed, idle, handshaking, streaming>;
    Case value = idle{};

    // The status text the user sees.
    std::string label() const;

    bool operator==(const UplinkState&) const = default;
};

}  // namespace tabloom
