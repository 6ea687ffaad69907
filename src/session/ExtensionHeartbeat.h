#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/files/Defaults.h"

namespace tabloom {

// The application's reading of the capture process's "ext.status" record.
struct ExtensionHeartbeat {
    static constexpr const char* recordKey = "ext.status";

    // Whole seconds since the record was written; never negative.
    std::int64_t ageSec = 0;
    std::string event;
    bool connected = false;
    bool encoding = false;
    // The capture counters on one line.
    std::string summary;

    // A record without a usable "at_ms" reads as absent; a missing or
    // mistyped field takes its default. An age beyond the integer range is
    // clamped.
    static std::optional<ExtensionHeartbeat> read(const std::optional<plat::DefaultsValue>& record,
                                                  std::int64_t nowWallMs);

    bool operator==(const ExtensionHeartbeat&) const = default;
};

}  // namespace tabloom
