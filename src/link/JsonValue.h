#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tabloom::JsonValue {

// Readers of one gateway JSON value; nullptr stands for a missing key. They
// keep strings, numbers and booleans apart as the gateway messages need.

// A string as is; a number as its decimal text; a boolean as "1" or "0";
// anything else empty.
std::string readString(const nlohmann::json* value);
// A number; a boolean as 1 or 0; a string that is wholly a C-locale
// floating-point literal (no white space around it).
std::optional<double> readDouble(const nlohmann::json* value);
// As readDouble, then truncated toward zero; nothing when not finite.
// Values beyond the 64-bit range are clamped to it.
std::optional<std::int64_t> readInt(const nlohmann::json* value);
// A string as is; an array or object as compact JSON text with sorted keys;
// anything else empty.
std::string readCompact(const nlohmann::json* value);
// A JSON boolean, or the number 1 or 0; anything else is nothing.
std::optional<bool> readFlag(const nlohmann::json* value);
// A JSON number (a boolean as 1 or 0) truncated toward zero and clamped to
// the 64-bit range; strings give nothing.
std::optional<std::int64_t> readNumberOnly(const nlohmann::json* value);

// Truncates toward zero, clamping to the 64-bit range; nothing when not finite.
std::optional<std::int64_t> truncatedInt64(double value);

// The member `key` of an object, or nullptr.
const nlohmann::json* member(const nlohmann::json& object, const char* key);

}  // namespace tabloom::JsonValue
