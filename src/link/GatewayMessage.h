#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "link/CaptureSettings.h"
#include "link/UplinkPolicy.h"

namespace tabloom {

// The gateway's acceptance of a hello.
struct Welcome {
    std::string sessionID;
    std::string serverVersion;
    std::string pipelineFingerprint;
    std::optional<CaptureSettings> capture;
    bool requestKeyframe = false;
    std::optional<std::int64_t> gen;
    std::optional<bool> resumed;
    // Absent: the gateway takes no "stats" messages.
    std::optional<UplinkPolicy> uplink;

    bool operator==(const Welcome&) const = default;
};

// One HUD update for the overlay.
struct HUDEvent {
    std::string text;
    std::string main;
    std::string mode;
    std::string state;
    std::string detail;
    std::string hand;
    std::string board;
    double atMs = 0;
    std::int64_t gen = 0;
    std::string headline;
    std::vector<std::string> rows;

    bool operator==(const HUDEvent&) const = default;
};

// Something the gateway asks the user to do; shown as a banner.
struct Guidance {
    std::string title;
    std::string detail;
    bool operator==(const Guidance&) const = default;
};

// The state of the gateway's recognition worker.
struct WorkerStatus {
    std::string worker;
    std::string stage;
    std::string message;
    bool operator==(const WorkerStatus&) const = default;
};

struct GatewayError {
    std::string code;
    std::string message;
    // Ends the client without retry.
    bool fatal = false;
    bool operator==(const GatewayError&) const = default;
};

// One downlink text message. Each case is a struct named after it.
struct GatewayMessage {
    struct welcome {
        Welcome value;
        bool operator==(const welcome&) const = default;
    };
    struct hud {
        HUDEvent value;
        bool operator==(const hud&) const = default;
    };
    struct advice {
        std::string text;
        std::string transport;
        bool operator==(const advice&) const = default;
    };
    struct gas {
        std::int64_t value = 0;
        bool operator==(const gas&) const = default;
    };
    struct handCost {
        std::int64_t value = 0;
        bool operator==(const handCost&) const = default;
    };
    struct adviceModel {
        std::string selected;
        std::string active;
        bool operator==(const adviceModel&) const = default;
    };
    struct pineappleAiLevel {
        std::string selected;
        std::string active;
        std::string message;
        bool operator==(const pineappleAiLevel&) const = default;
    };
    struct authRequired {
        std::string message;
        bool operator==(const authRequired&) const = default;
    };
    struct guidance {
        // Absent when the title was empty.
        std::optional<Guidance> value;
        bool operator==(const guidance&) const = default;
    };
    struct status {
        WorkerStatus value;
        bool operator==(const status&) const = default;
    };
    struct error {
        GatewayError value;
        bool operator==(const error&) const = default;
    };
    struct pong {
        double t = 0;
        bool operator==(const pong&) const = default;
    };
    struct requestKeyframe {
        bool operator==(const requestKeyframe&) const = default;
    };
    struct unknown {
        std::string type;
        bool operator==(const unknown&) const = default;
    };

    using Case = std::variant<welcome, hud, advice, gas, handCost, adviceModel, pineappleAiLevel, authRequired,
                              guidance, status, error, pong, requestKeyframe, unknown>;
    Case value;

    // nullopt when the text is not a JSON object with a string "type".
    static std::optional<GatewayMessage> parse(std::string_view text);

    bool operator==(const GatewayMessage&) const = default;
};

}  // namespace tabloom
