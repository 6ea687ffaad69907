/*
 * Maps the two advice-model cases to their stored raw strings and display title and detail.
 * fromRawValue goes the other way by scanning allCases.
 */
#include "core/AdviceModelSetting.h"

namespace tabloom {

std::optional<AdviceModelSetting> AdviceModelSetting::fromRawValue(std::string_view raw) {
    // This is a linear scan over both cases. Any text other than "vesko" or "veskox" gives
    // nullopt.
    for (AdviceModelSetting setting : allCases())
        if (setting.rawValue() == raw) return setting;
    return std::nullopt;
}

const std::vector<AdviceModelSetting>& AdviceModelSetting::allCases() {
    static const std::vector<AdviceModelSetting> cases{vesko, veskox};
    return cases;
}

// Anything that is not vesko maps to "veskox". title and detail use the same two-way split.
std::string_view AdviceModelSetting::rawValue() const { return value_ == vesko ? "vesko" : "veskox"; }

std::string_view AdviceModelSetting::title() const { return value_ == vesko ? "普通" : "强力"; }

std::string_view AdviceModelSetting::detail() const {
    return value_ == vesko ? "响应更快，适合日常对局" : "思考能力更强，需要更长思考时间";
}

}  // namespace tabloom
