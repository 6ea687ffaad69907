/*
 * Holds plain counters of a gateway client, compared field by field through the defaulted
 * equality.
 */
#pragma once

#include <cstdint>
#include <optional>

namespace tabloom {

// A gateway client's counters; reset when a session starts.
struct UplinkStats {
    std::int64_t framesIn = 0;
    std::int64_t framesSent = 0;
    std::int64_t keyframesSent = 0;
    std::int64_t bytesSent = 0;
    std::int64_t droppedNotStreaming = 0;
    std::int64_t droppedBacklog = 0;
    std::int64_t droppedWaitingKeyframe = 0;
    std::int64_t droppedDelay = 0;
    std::int64_t droppedInvalid = 0;
    // Unsigned like the video header's fields: seq is 32 bits and ptsMs 64.
    std::uint32_t lastSeq = 0;
    std::uint64_t lastPtsMs = 0;
    std::int64_t inflightBytes = 0;
    std::int64_t sendKbps = 0;
    // Empty by default, unlike the zeroed counters.
    std::optional<std::int64_t> rttMs;
    std::int64_t reconnects = 0;
    std::int64_t staleHUD = 0;

    bool operator==(const UplinkStats&) const = default;
};

}  // namespace tabloom
