#pragma once

#include <string>
#include <vector>

#include "ui/common/PageModel.h"

namespace tabloom {

// The first argument of a view's action as text; empty when it is not text.
inline std::string qvTextArgument(const std::vector<ViewValue>& arguments) {
    if (arguments.empty()) return "";
    const auto* text = std::get_if<std::string>(&arguments.front());
    return text ? *text : "";
}

}  // namespace tabloom
