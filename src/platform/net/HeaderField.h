#pragma once

#include <cstddef>
#include <string_view>

namespace tabloom::plat {

// The longest header value either network layer sends: room for an 8 KiB
// bearer token, far below the sizes at which Beast throws.
inline constexpr std::size_t kMaxHeaderValueBytes = 16 * 1024;

// Whether `text` holds a control character: C0 (tab aside when
// `tabAllowed`), DEL, or a C1 control U+0080 to U+009F in UTF-8.
bool hasControlCharacter(std::string_view text, bool tabAllowed = false);

// A header field that can travel as given: a non-empty token name, and a
// value of at most kMaxHeaderValueBytes without control characters (tab
// aside), so that no CR or LF can start a line of its own.
bool isSendableHeader(std::string_view name, std::string_view value);

}  // namespace tabloom::plat
