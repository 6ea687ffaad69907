/*
 * Maps each state to a raw string and a tint colour; fromRawValue scans allCases comparing raw
 * strings, so a case left out of allCases could never be parsed back.
 */
#include "overlay/PipState.h"

namespace tabloom {

std::optional<PipState> PipState::fromRawValue(std::string_view raw) {
    for (PipState state : allCases())
        if (state.rawValue() == raw) return state;
    return std::nullopt;
}

const std::vector<PipState>& PipState::allCases() {
    static const std::vector<PipState> cases{idle, waiting, thinking, advice, out, adjustSettings, occluded, netDown};
    return cases;
}

std::string_view PipState::rawValue() const {
    switch (value_) {
        case idle: return "idle";
        case waiting: return "waiting";
        case thinking: return "thinking";
        case advice: return "advice";
        case out: return "out";
        case adjustSettings: return "adjustSettings";
        case occluded: return "occluded";
        case netDown: return "netDown";
    }
    // Reached only by a value outside the enum, which then reads as idle; tint falls back to
    // idle's grey the same way.
    return "idle";
}

Color PipState::tint() const {
    switch (value_) {
        // Idle and waiting share one grey, and adjustSettings and occluded share one colour.
        case idle:
        case waiting: return Color::white(0.62);
        case thinking: return {0.95, 0.62, 0.11, 1};
        case advice: return {0.10, 0.72, 0.42, 1};
        case out: return {0.85, 0.28, 0.28, 1};
        case adjustSettings:
        case occluded: return {1.0, 0.76, 0.20, 1};
        case netDown: return {0.95, 0.70, 0.20, 1};
    }
    return Color::white(0.62);
}

}  // namespace tabloom
