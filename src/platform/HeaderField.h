#pragma once

#include <cstddef>
#include <string_view>

namespace tabloom::plat {

// The longest header value either network layer sends: room for an 8 KiB
// bearer token, far below the sizes at which Beast throws.
inline constexpr std::size_t kMaxHeaderValueBytes = 16 * 1024;

// A header field that can travel as given: a non-empty token name, and a
// value of at most kMaxHeaderValueBytes without control characters (tab
// aside), so that no CR or LF can start a line of its own.
bool isSendableHeader(std::string_view name, std::string_view value);

}  // namespace tabloom::plat
