/*
 * Each frame either joins the history of the last four keyframe sizes or a one-second sliding
 * window of non-key bytes. If no boost is running, a burst or a starved keyframe yields a Boost
 * when headroom allows, or otherwise a Skip reported at most once per durationMs. While a boost
 * runs, its expiry or lost headroom yields a Restore and empties the window.
 */
#include "broadcast/BurstBoost.h"

#include <algorithm>

namespace tabloom {

BurstBoost::BurstBoost(int baseBitrate_, int maxBitrate_, BurstBoostSettings settings_)
    : baseBitrate(baseBitrate_), maxBitrate(maxBitrate_), settings(settings_) {}

std::int64_t BurstBoost::median(std::vector<int> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    // The sum is widened to 64 bits so two large ints cannot overflow; for example {100, 300}
    // gives 200.
    return (static_cast<std::int64_t>(values[n / 2 - 1]) + values[n / 2]) / 2;
}

std::optional<BurstBoost::Action> BurstBoost::onFrame(std::uint64_t nowMs, int bytes, bool keyframe, bool headroom) {
    if (settings.percent <= 100) return std::nullopt;
    const std::int64_t boosted =
        std::min<std::int64_t>(maxBitrate, static_cast<std::int64_t>(baseBitrate) * settings.percent / 100);
    if (boosted <= baseBitrate || bytes <= 0) return std::nullopt;

    bool starved = false;
    if (keyframe) {
        // This compares against the median of earlier keyframes, before this one is pushed. With
        // starvedKeyPercent 50 and a median of 80000, a 30000-byte keyframe is starved (3,000,000
        // < 4,000,000).
        starved = keyframes.size() >= 2 && settings.starvedKeyPercent >= 1 &&
                  static_cast<std::int64_t>(bytes) * 100 < settings.starvedKeyPercent * median(keyframes);
        keyframes.push_back(bytes);
        if (keyframes.size() > 4) keyframes.erase(keyframes.begin(), keyframes.end() - 4);
    } else {
        window.push_back({nowMs, bytes});
        windowBytes += bytes;
    }

    while (!window.empty() && window.front().ms + 1000 <= nowMs) {
        windowBytes -= window.front().bytes;
        window.pop_front();
    }

    if (!boostUntilMs) {
        // Window bytes times 800 are bits per second scaled by 100, to match triggerPercent. With
        // base 4,000,000 and triggerPercent 150, a burst needs more than 750,000 bytes in the
        // window.
        const bool burst = static_cast<std::int64_t>(baseBitrate) * settings.triggerPercent < windowBytes * 800;
        if (!burst && !starved) return std::nullopt;
        std::string reason = starved ? "starvedKeyframe bytes=" + std::to_string(bytes)
                                     : "burst windowBytes=" + std::to_string(windowBytes);
        if (headroom) {
            boostUntilMs = nowMs + static_cast<std::uint64_t>(std::max(0, settings.durationMs));
            return Boost{static_cast<int>(boosted), starved, std::move(reason)};
        }
        // A clock earlier than lastSkipMs, or a durationMs of zero or less, never suppresses a
        // Skip.
        if (lastSkipMs && nowMs >= *lastSkipMs && settings.durationMs > 0 &&
            nowMs - *lastSkipMs < static_cast<std::uint64_t>(settings.durationMs))
            return std::nullopt;
        lastSkipMs = nowMs;
        return Skip{reason + " uplinkBusy"};
    }

    if (nowMs >= *boostUntilMs || !headroom) {
        boostUntilMs.reset();
        window.clear();
        windowBytes = 0;
        return Restore{baseBitrate, headroom ? "expired" : "uplinkBusy"};
    }
    return std::nullopt;
}

}  // namespace tabloom
