/*
 * Reads a view's loosely typed arguments as whole numbers or text, giving none or empty instead of
 * failing. It also holds the base page's default no-op actions and its change signal. A page calls
 * notifyChanged after its state moves so that the shell mirrors a fresh snapshot.
 */
#include "ui/common/PageModel.h"

#include <cmath>

namespace tabloom {

std::optional<std::int64_t> integerValue(const ViewValue& value) {
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
    // A double counts only with no fraction and a magnitude under 9e15, below 2^53 where every
    // integer is exact: 3.0 gives 3, while 2.5 or 1e16 give none.
    if (const auto* real = std::get_if<double>(&value)) {
        const double whole = std::trunc(*real);
        if (whole == *real && std::fabs(whole) < 9.0e15) return static_cast<std::int64_t>(whole);
    }
    return std::nullopt;
}

std::optional<std::int64_t> integerArgument(const std::vector<ViewValue>& arguments, std::size_t index) {
    if (index >= arguments.size()) return std::nullopt;
    return integerValue(arguments[index]);
}

std::string textArgument(const std::vector<ViewValue>& arguments) {
    if (arguments.empty()) return "";
    const auto* text = std::get_if<std::string>(&arguments.front());
    return text ? *text : "";
}

std::string textNamed(const ViewState& values, const std::string& name) {
    const auto found = values.find(name);
    const auto* text = found == values.end() ? nullptr : std::get_if<std::string>(&found->second);
    return text ? *text : "";
}

void PageModel::perform(const std::string&, const std::vector<ViewValue>&) {}

void PageModel::updateArguments(const ViewState&) {}

void PageModel::notifyChanged() const {
    if (onChange_) onChange_();
}

}  // namespace tabloom
