#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/base/Bytes.h"

namespace tabloom {

// The open-platform configuration that the gateway's host serves at
// "/client/config".
namespace ClientConfig {

// The "http"/"https" base of a "ws"/"wss" (or "http"/"https") gateway base:
// trailing slashes of the path, query, fragment and user info removed, port
// kept. nullopt when none can be formed.
std::optional<std::string> httpBase(const std::string& serverBase);

// The cleaned list of a 200 answer whose body is {"schema": 1,
// "open_platforms": [strings]}: entries trimmed, empty ones and repeats
// dropped, server order kept. nullopt for any other answer.
std::optional<std::vector<std::string>> openPlatforms(int status, const Bytes& data);

}  // namespace ClientConfig
}  // namespace tabloom
