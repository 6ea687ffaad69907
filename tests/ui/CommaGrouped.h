#pragma once

#include <cstdint>
#include <string>

namespace tabloom::test {

// Groups thousands with commas, as an English locale does: fixed, so that
// expectations do not follow the machine's locale.
inline std::string commaGrouped(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), ",");
    return value < 0 ? "-" + digits : digits;
}

}  // namespace tabloom::test
