/*
 * Readers that turn a possibly missing nlohmann::json value into a string, double, integer or
 * flag, with a fixed rule for each mix of types. Values stored as integers are taken exactly;
 * other values go through readDouble and truncatedInt64, which truncate and clamp. Numeric strings
 * are parsed by strtod_l under a C locale created once, so the process locale's decimal separator
 * does not matter. readCompact runs an iterative depth check before dump().
 */
#include "link/JsonValue.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tabloom::JsonValue {
namespace {

using nlohmann::json;

locale_t cLocale() {
    // Created on first use, with thread-safe initialization as a function-local static, and kept
    // for the life of the process.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::optional<double> parseDouble(const std::string& text) {
    // strtod would skip leading white space, so white space is rejected here at both ends. strtod
    // also accepts forms such as "inf", "nan" and hex literals; readInt later drops the non-finite
    // ones.
    if (text.empty() || isSpace(text.front()) || isSpace(text.back())) return std::nullopt;
    // strtod stops at an embedded NUL; such a text is not a literal.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, cLocale());
    // Trailing text makes the whole string invalid: "12abc" stops at 'a' and gives nothing, while
    // "1e3" gives 1000.
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

// An unsigned value above the int64 maximum clamps to it, so 18446744073709551615 gives
// 9223372036854775807. Floats give nothing, so callers fall through to truncation.
std::optional<std::int64_t> integerOf(const json& value) {
    if (value.is_number_unsigned()) {
        auto raw = value.get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(raw);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

// Writing JSON text recurses once per level; deeper values are not written.
constexpr std::size_t maxWrittenDepth = 512;

// The walk uses an explicit stack, so the check itself cannot recurse too deeply. The root is
// depth 1 and only arrays and objects count, so [[1]] reaches depth 2.
bool deeperThan(const json& root, std::size_t limit) {
    std::vector<std::pair<const json*, std::size_t>> pending{{&root, 1}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        if (depth > limit) return true;
        for (const json& child : *value) pending.emplace_back(&child, depth + 1);
    }
    return false;
}

}  // namespace

std::optional<std::int64_t> truncatedInt64(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    double truncated = std::trunc(value);
    // 2^63 is exact as a double; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    // -2^63 is exactly the int64 minimum, so it passes the second test; for example, 1e19 gives
    // the maximum and -2.7 gives -2.
    if (truncated >= limit) return std::numeric_limits<std::int64_t>::max();
    if (truncated < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(truncated);
}

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string readString(const json* value) {
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    if (value->is_boolean()) return value->get<bool>() ? "1" : "0";
    if (value->is_number_unsigned()) return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
    if (value->is_number_float()) {
        double number = value->get<double>();
        if (std::trunc(number) == number && std::fabs(number) < 9223372036854775808.0)
            return std::to_string(static_cast<std::int64_t>(number));
        return value->dump();
    }
    return {};
}

std::optional<double> readDouble(const json* value) {
    if (!value) return std::nullopt;
    if (value->is_string()) return parseDouble(value->get_ref<const std::string&>());
    if (value->is_boolean()) return value->get<bool>() ? 1.0 : 0.0;
    // Integers are converted to double here, which can lose precision above 2^53.
    if (value->is_number()) return value->get<double>();
    return std::nullopt;
}

std::optional<std::int64_t> readInt(const json* value) {
    if (!value) return std::nullopt;
    // Exact integers are tried first so that a value like 9007199254740993 does not lose precision
    // through a double.
    if (auto exact = integerOf(*value)) return exact;
    auto number = readDouble(value);
    return number ? truncatedInt64(*number) : std::nullopt;
}

std::string readCompact(const json* value) {
    if (!value) return {};
    if (value->is_string()) return value->get<std::string>();
    // A number, boolean, null, or value nested deeper than 512 levels gives an empty string;
    // dump() throws on a string that is not valid UTF-8, and that is caught below as empty.
    if (!value->is_structured() || deeperThan(*value, maxWrittenDepth)) return {};
    try {
        // Objects keep their keys in sorted order, so dump() is the wire form.
        return value->dump();
    } catch (const json::exception&) {
        return {};
    }
}

std::optional<bool> readFlag(const json* value) {
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) {
        // Any other number, such as 2 or 0.5, and any string, including "true", give nothing.
        double number = value->get<double>();
        if (number == 1) return true;
        if (number == 0) return false;
    }
    return std::nullopt;
}

// Unlike readInt, strings give nothing here.
std::optional<std::int64_t> readNumberOnly(const json* value) {
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (auto exact = integerOf(*value)) return exact;
    if (value->is_number_float()) return truncatedInt64(value->get<double>());
    return std::nullopt;
}

}  // namespace tabloom::JsonValue
