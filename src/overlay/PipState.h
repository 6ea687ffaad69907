#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "overlay/Color.h"

namespace tabloom {

// What an overlay frame reports; its tint colours the state dot and the strip's side bar.
class PipState {
public:
    enum Case { idle, waiting, thinking, advice, out, adjustSettings, occluded, netDown };

    constexpr PipState(Case value) : value_(value) {}
    // Exact, case-sensitive match of a raw value.
    static std::optional<PipState> fromRawValue(std::string_view raw);
    static const std::vector<PipState>& allCases();

    constexpr operator Case() const { return value_; }
    std::string_view rawValue() const;
    Color tint() const;

private:
    Case value_;
};

}  // namespace tabloom
