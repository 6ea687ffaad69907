#pragma once

#include <string_view>

#include "platform/base/Bytes.h"

namespace tabloom::test {

// A text's bytes, as a peer would send them.
inline Bytes textBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace tabloom::test
