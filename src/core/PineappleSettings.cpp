/*
 * Maps the two setting enums to stored raw strings and display titles through tables indexed by
 * the enum value, builds gateway JSON and log text from a PineappleSettings, and loads and saves
 * it in Defaults. Early action and operation speed sit under fixed keys. The AI level key appends
 * the platform name and is read or written only for platforms that AppSettings lists as pineapple.
 */
#include "core/PineappleSettings.h"

#include "core/AppSettings.h"
#include "platform/files/Defaults.h"

namespace tabloom {
namespace {

const std::string earlyActionKey = "tabloom.pineapple.earlyAction";
const std::string opSpeedKey = "tabloom.pineapple.opSpeed";
const std::string aiLevelPrefix = "tabloom.pineapple.aiLevel.";

struct Names {
    std::string_view raw;
    std::string_view title;
};

// Indexed by the Case value, so the entries must stay in the enum's order: quick at 0 through slow
// at 4.
constexpr Names opSpeedNames[] = {
    {"quick", "快"}, {"quick_slower", "较快"}, {"mid", "中"}, {"slow_slower", "较慢"}, {"slow", "慢"},
};
constexpr Names aiLevelNames[] = {{"high", "高"}, {"mid", "中"}, {"low", "低"}};

// A linear search over allCases comparing raw strings exactly; an unknown string or one in a
// different case gives nullopt.
template <class Enum>
std::optional<Enum> fromRaw(std::string_view raw) {
    for (Enum value : Enum::allCases())
        if (value.rawValue() == raw) return value;
    return std::nullopt;
}

}  // namespace

std::optional<PineappleOpSpeed> PineappleOpSpeed::fromRawValue(std::string_view raw) {
    return fromRaw<PineappleOpSpeed>(raw);
}

const std::vector<PineappleOpSpeed>& PineappleOpSpeed::allCases() {
    static const std::vector<PineappleOpSpeed> cases{quick, quickSlower, mid, slowSlower, slow};
    return cases;
}

std::string_view PineappleOpSpeed::rawValue() const { return opSpeedNames[value_].raw; }
std::string_view PineappleOpSpeed::title() const { return opSpeedNames[value_].title; }

std::optional<PineappleAiLevel> PineappleAiLevel::fromRawValue(std::string_view raw) {
    return fromRaw<PineappleAiLevel>(raw);
}

const std::vector<PineappleAiLevel>& PineappleAiLevel::allCases() {
    static const std::vector<PineappleAiLevel> cases{high, mid, low};
    return cases;
}

std::string_view PineappleAiLevel::rawValue() const { return aiLevelNames[value_].raw; }
std::string_view PineappleAiLevel::title() const { return aiLevelNames[value_].title; }

nlohmann::json PineappleSettings::wireFields(const std::string& platform) const {
    nlohmann::json fields = nlohmann::json::object();
    // A non-pineapple platform gets no fields at all, not even early_action.
    if (!AppSettings::pineapplePlatforms().contains(platform)) return fields;
    fields["early_action"] = earlyAction;
    fields["op_speed"] = opSpeed.rawValue();
    fields["ai_level"] = aiLevel.rawValue();
    return fields;
}

// Unlike wireFields this does not check the platform; equal settings give an empty object.
nlohmann::json PineappleSettings::changedFields(const PineappleSettings& older) const {
    nlohmann::json fields = nlohmann::json::object();
    if (earlyAction != older.earlyAction) fields["early_action"] = earlyAction;
    if (opSpeed != older.opSpeed) fields["op_speed"] = opSpeed.rawValue();
    if (aiLevel != older.aiLevel) fields["ai_level"] = aiLevel.rawValue();
    return fields;
}

std::string PineappleSettings::logText() const {
    std::string text = "提前行动=";
    text += earlyAction ? "开" : "关";
    text += " 操作时间=";
    text += opSpeed.title();
    text += "(";
    text += opSpeed.rawValue();
    text += ") 算力=";
    text += aiLevel.title();
    text += "(";
    text += aiLevel.rawValue();
    text += ")";
    return text;
}

namespace PineappleSettingsStore {

PineappleSettings load(const std::string& platform, const plat::Defaults& defaults) {
    PineappleSettings settings;
    // A missing key reads as off.
    settings.earlyAction = defaults.boolean(earlyActionKey).value_or(false);
    // A missing key keeps the default mid; a stored string that matches no raw value also falls
    // back to mid.
    if (auto raw = defaults.string(opSpeedKey))
        settings.opSpeed = PineappleOpSpeed::fromRawValue(*raw).value_or(PineappleOpSpeed::mid);
    settings.aiLevel = loadAiLevel(platform, defaults);
    return settings;
}

PineappleAiLevel loadAiLevel(const std::string& platform, const plat::Defaults& defaults) {
    // A platform outside the pineapple list, a missing key and an unrecognised value all give
    // high.
    if (!AppSettings::pineapplePlatforms().contains(platform)) return PineappleAiLevel::high;
    auto raw = defaults.string(aiLevelPrefix + platform);
    if (!raw) return PineappleAiLevel::high;
    return PineappleAiLevel::fromRawValue(*raw).value_or(PineappleAiLevel::high);
}

void save(const PineappleSettings& settings, const std::string& platform, plat::Defaults& defaults) {
    defaults.set(earlyActionKey, settings.earlyAction);
    defaults.set(opSpeedKey, std::string(settings.opSpeed.rawValue()));
    saveAiLevel(settings.aiLevel, platform, defaults);
}

void saveAiLevel(PineappleAiLevel level, const std::string& platform, plat::Defaults& defaults) {
    // Non-pineapple platforms store nothing here, while save still writes the two shared keys for
    // them.
    if (!AppSettings::pineapplePlatforms().contains(platform)) return;
    defaults.set(aiLevelPrefix + platform, std::string(level.rawValue()));
}

}  // namespace PineappleSettingsStore
}  // namespace tabloom
