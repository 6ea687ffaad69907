#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace tabloom {

// Which advice model the recognition gateway uses.
class AdviceModelSetting {
public:
    enum Case { vesko, veskox };

    constexpr AdviceModelSetting(Case value) : value_(value) {}
    // Exact, case-sensitive match of a raw value.
    static std::optional<AdviceModelSetting> fromRawValue(std::string_view raw);
    static const std::vector<AdviceModelSetting>& allCases();

    constexpr operator Case() const { return value_; }
    std::string_view rawValue() const;
    std::string_view title() const;
    std::string_view detail() const;

private:
    Case value_;
};

}  // namespace tabloom
