#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "shared/LoopbackProtocol.h"

namespace tabloom {

// Decides, encoded frame by frame, when the encoder's average bitrate is
// raised above its base for a while (a burst of P-frame bytes, or a keyframe
// starved of bits) and when it goes back. Plain value; the encoder feeds it
// under its state lock. Times are uptime milliseconds.
struct BurstBoost {
    struct Boost {
        int bitrate = 0;
        bool keyframe = false;
        std::string reason;
        bool operator==(const Boost&) const = default;
    };
    struct Restore {
        int bitrate = 0;
        std::string reason;
        bool operator==(const Restore&) const = default;
    };
    struct Skip {
        std::string reason;
        bool operator==(const Skip&) const = default;
    };
    using Action = std::variant<Boost, Restore, Skip>;

    struct WindowEntry {
        std::uint64_t ms = 0;
        int bytes = 0;
    };

    int baseBitrate = 0;
    int maxBitrate = 12'000'000;
    BurstBoostSettings settings;
    std::deque<WindowEntry> window;
    std::int64_t windowBytes = 0;
    std::vector<int> keyframes;
    std::optional<std::uint64_t> boostUntilMs;
    std::optional<std::uint64_t> lastSkipMs;

    BurstBoost(int baseBitrate, int maxBitrate, BurstBoostSettings settings);

    std::optional<Action> onFrame(std::uint64_t nowMs, int bytes, bool keyframe, bool headroom);

    // Only called with at least two values.
    static std::int64_t median(std::vector<int> values);
};

}  // namespace tabloom
