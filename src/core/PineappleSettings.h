#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tabloom {

namespace plat {
class Defaults;
}

class PineappleOpSpeed {
public:
    enum Case { quick, quickSlower, mid, slowSlower, slow };

    constexpr PineappleOpSpeed(Case value) : value_(value) {}
    // Exact, case-sensitive match of a raw value.
    static std::optional<PineappleOpSpeed> fromRawValue(std::string_view raw);
    static const std::vector<PineappleOpSpeed>& allCases();

    constexpr operator Case() const { return value_; }
    std::string_view rawValue() const;
    std::string_view title() const;

private:
    Case value_;
};

class PineappleAiLevel {
public:
    enum Case { high, mid, low };

    constexpr PineappleAiLevel(Case value) : value_(value) {}
    static std::optional<PineappleAiLevel> fromRawValue(std::string_view raw);
    static const std::vector<PineappleAiLevel>& allCases();

    constexpr operator Case() const { return value_; }
    std::string_view rawValue() const;
    std::string_view title() const;

private:
    Case value_;
};

// The pineapple platforms' settings that travel to the gateway.
struct PineappleSettings {
    bool earlyAction = false;
    PineappleOpSpeed opSpeed = PineappleOpSpeed::mid;
    PineappleAiLevel aiLevel = PineappleAiLevel::high;

    // The three gateway fields on a pineapple platform, else an empty object.
    nlohmann::json wireFields(const std::string& platform) const;
    // The fields in which this value differs from `older`, with this value's values.
    nlohmann::json changedFields(const PineappleSettings& older) const;
    std::string logText() const;

    bool operator==(const PineappleSettings& other) const {
        return earlyAction == other.earlyAction && opSpeed == other.opSpeed && aiLevel == other.aiLevel;
    }
};

// Early action and operation speed are shared by the pineapple platforms;
// the AI level is kept per platform.
namespace PineappleSettingsStore {

PineappleSettings load(const std::string& platform, const plat::Defaults& defaults);
PineappleAiLevel loadAiLevel(const std::string& platform, const plat::Defaults& defaults);
void save(const PineappleSettings& settings, const std::string& platform, plat::Defaults& defaults);
void saveAiLevel(PineappleAiLevel level, const std::string& platform, plat::Defaults& defaults);

}  // namespace PineappleSettingsStore
}  // namespace tabloom
