#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "link/CaptureSettings.h"
#include "link/GatewayMessage.h"
#include "platform/net/PathMonitor.h"

namespace tabloom {

// What the Dou Di Zhu client knows of its connection; only DdzWire::parse
// moves it forward, and only when it accepts a message.
struct DdzWireState {
    bool connected = false;
    // Empty when a new session is wanted.
    std::string sessionID;
    std::int64_t generation = 0;
    std::int64_t sequence = 0;
    // A resumed welcome must carry a generation above this.
    std::int64_t minimumGeneration = 0;

    bool operator==(const DdzWireState&) const = default;
};

struct DdzVideoState {
    std::string status;  // "idle", "capturing" or "error"
    std::string text;
    bool needKeyframe = false;
    bool operator==(const DdzVideoState&) const = default;
};

struct DdzWelcome {
    std::string sessionID;
    std::int64_t generation = 0;
    bool resumed = false;
    std::int64_t sequence = 0;
    CaptureSettings capture;
    std::optional<HUDEvent> hud;
    DdzVideoState video;
    bool operator==(const DdzWelcome&) const = default;
};

struct DdzUpdate {
    std::int64_t sequence = 0;
    std::optional<HUDEvent> hud;
    DdzVideoState video;
    bool operator==(const DdzUpdate&) const = default;
};

// The result of a parse. Each case is a struct named after it.
struct DdzInbound {
    struct welcome {
        DdzWelcome value;
        bool operator==(const welcome&) const = default;
    };
    struct update {
        DdzUpdate value;
        bool operator==(const update&) const = default;
    };
    // Valid, but nothing to act on.
    struct ignored {
        bool operator==(const ignored&) const = default;
    };

    using Case = std::variant<welcome, update, ignored>;
    Case value;
    bool operator==(const DdzInbound&) const = default;
};

// Why a downlink text was refused; logged, never shown.
struct DdzWireError {
    std::string reason;
    bool operator==(const DdzWireError&) const = default;
};

// What a close code means for the client. Each case is a struct named after it.
struct DdzCloseDecision {
    struct retry {
        bool operator==(const retry&) const = default;
    };
    // Forget the stored resume point and reconnect as a new session.
    struct resetResume {
        bool operator==(const resetResume&) const = default;
    };
    // Stop for good and show the message.
    struct fatal {
        std::string message;
        bool operator==(const fatal&) const = default;
    };

    using Case = std::variant<retry, resetResume, fatal>;
    Case value;
    bool operator==(const DdzCloseDecision&) const = default;
};

// The Dou Di Zhu gateway's message format: pure functions, no state.
namespace DdzWire {

inline constexpr std::size_t maxTextBytes = 262144;
// Reconnect delays in seconds, in order.
inline constexpr std::array<double, 6> retryLadder = {0.5, 1, 2, 4, 8, 10};

// The hello, first message on a new socket; an empty session id asks for a
// new session.
nlohmann::json hello(const std::string& sessionID);
const nlohmann::json& videoStart();
const nlohmann::json& bye();

// Validates one downlink text against the connection's state; `state`
// changes only when the result is a welcome or an update.
std::variant<DdzInbound, DdzWireError> parse(std::string_view text, DdzWireState& state);

std::optional<CaptureSettings> captureSettings(const nlohmann::json& object);
std::optional<DdzVideoState> videoState(const nlohmann::json& object);
HUDEvent hudEvent(const nlohmann::json& object, std::int64_t gen);
// A number that is an exact integer (3 and 3.0), never a boolean or a string.
std::optional<std::int64_t> integer(const nlohmann::json* value);
// Only a JSON true or false.
std::optional<bool> boolean(const nlohmann::json* value);

DdzCloseDecision closeDecision(int code, std::string_view reason, bool resumingStoredSession);

// A short text naming the path, compared between updates to notice a change
// of network.
std::string pathSignature(const plat::NetworkPath& path);

}  // namespace DdzWire

}  // namespace tabloom
