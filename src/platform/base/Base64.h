#pragma once

#include <optional>
#include <string>

#include "platform/base/Bytes.h"

namespace tabloom::plat {

// Standard Base64 with "=" padding.
std::string base64Encode(const Bytes& bytes);
// Nothing unless the text is whole groups of four characters of the standard
// alphabet, with at most two "=" and only at the end.
std::optional<Bytes> base64Decode(const std::string& text);

}  // namespace tabloom::plat
