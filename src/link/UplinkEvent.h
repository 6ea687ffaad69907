#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "link/CaptureSettings.h"
#include "link/GatewayMessage.h"
#include "link/UplinkState.h"

namespace tabloom {

// What a gateway client reports through its onEvent callback, on its own
// queue. Each case is a struct named after it.
struct UplinkEvent {
    struct state {
        UplinkState value;
        std::optional<std::string> sessionID;
        bool operator==(const state&) const = default;
    };
    struct welcome {
        Welcome value;
        // This session had been welcomed before: the welcome ends a reconnection.
        bool resumed = false;
        std::string sessionID;
        bool operator==(const welcome&) const = default;
    };
    struct message {
        GatewayMessage value;
        std::string sessionID;
        bool operator==(const message&) const = default;
    };
    struct needKeyframe {
        std::string reason;
        bool operator==(const needKeyframe&) const = default;
    };
    struct boostHeadroom {
        bool value = false;
        bool operator==(const boostHeadroom&) const = default;
    };
    struct ddzReady {
        CaptureSettings capture;
        std::int64_t generation = 0;
        bool resumed = false;
        std::string sessionID;
        bool operator==(const ddzReady&) const = default;
    };

    using Case = std::variant<state, welcome, message, needKeyframe, boostHeadroom, ddzReady>;
    Case value;

    bool operator==(const UplinkEvent&) const = default;
};

}  // namespace tabloom
