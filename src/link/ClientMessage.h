#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "link/CaptureSettings.h"
#include "link/HelloContext.h"
#include "link/UplinkStats.h"

namespace tabloom::ClientMessage {

// Uplink JSON messages to the recognition gateway.

// {"type":"bye"}, built once per process.
const nlohmann::json& bye();
// "type": "settings" followed by every key of `changed`.
nlohmann::json settings(const GatewaySettings& changed);

// The hello of a session. `screenWidth`/`screenHeight` are 0 while no sample
// size is known; `settings` is left out when empty.
nlohmann::json hello(const HelloContext& context, const std::string& sessionID, std::int64_t screenWidth,
                     std::int64_t screenHeight, const CaptureSettings& capture, bool resume,
                     const GatewaySettings& settings);
nlohmann::json broadcast(bool on);
nlohmann::json screen(std::int64_t width, std::int64_t height);
// `wallMs`: milliseconds since 1970.
nlohmann::json ping(std::int64_t wallMs);
// `queueBytes`: the live count of video bytes in flight.
nlohmann::json stats(const UplinkStats& stats, std::int64_t queueBytes);

// The wire text: compact, keys of every object sorted. nullopt when the
// message is not an object or cannot be written (invalid UTF-8); such a
// message is not sent.
std::optional<std::string> serialize(const nlohmann::json& message);

}  // namespace tabloom::ClientMessage
