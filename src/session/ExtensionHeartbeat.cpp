/*
 * Reads the capture process's status record, a dictionary from the defaults store, into an
 * ExtensionHeartbeat. read() requires a dictionary holding an "at_ms" stamp and turns that stamp
 * into an age in whole seconds against the caller's wall clock. It fills every other field through
 * small lookup helpers, which find the key with member() and fall back to a default (0, a given
 * text, or false) when it is missing or holds another type. So only the stamp can make the whole
 * record read as absent.
 */
#include "session/ExtensionHeartbeat.h"

#include <cmath>
#include <limits>

namespace tabloom {
namespace {

using Dictionary = plat::Defaults::Dictionary;
// The saturation bounds shared by truncated() and ageOf().
constexpr std::int64_t maxInt = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minInt = std::numeric_limits<std::int64_t>::min();

// The pointer points into `record` and stays valid only while the record lives unchanged; a
// missing key gives nullptr.
const plat::DefaultsValue* member(const Dictionary& record, const char* key) {
    auto found = record.find(key);
    return found == record.end() ? nullptr : &found->second;
}

// Truncated toward zero, saturated at the ends of the range; NaN is none.
std::optional<std::int64_t> truncated(double value) {
    if (std::isnan(value)) return std::nullopt;
    // The double literal rounds to 2^63, one past maxInt, so >= catches every value whose cast
    // would overflow; -2^63 is exact and equals minInt.
    if (value >= 9223372036854775807.0) return maxInt;
    if (value <= -9223372036854775808.0) return minInt;
    return static_cast<std::int64_t>(value);
}

std::int64_t count(const Dictionary& record, const char* key) {
    const plat::DefaultsValue* value = member(record, key);
    if (!value) return 0;
    if (auto integer = value->get<std::int64_t>()) return *integer;
    // A real counter such as 12.9 counts as 12, and a NaN counts as 0.
    if (auto real = value->get<double>()) return truncated(*real).value_or(0);
    return 0;
}

std::string text(const Dictionary& record, const char* key, const char* absent) {
    const plat::DefaultsValue* value = member(record, key);
    const std::string* string = value ? value->get<std::string>() : nullptr;
    // A missing key or a value that get<std::string>() does not yield both give `absent`.
    return string ? *string : absent;
}

bool flag(const Dictionary& record, const char* key) {
    const plat::DefaultsValue* value = member(record, key);
    const bool* boolean = value ? value->get<bool>() : nullptr;
    // A stored true is the only thing that reads as true; a missing value, or one get<bool>() does
    // not yield, reads as false.
    return boolean && *boolean;
}

// Seconds from `atMs` to `nowMs`, 0 when `atMs` lies ahead.
std::optional<std::int64_t> ageOf(const plat::DefaultsValue& atMs, std::int64_t nowMs) {
    std::optional<std::int64_t> age;
    if (auto integer = atMs.get<std::int64_t>()) {
        // Wide enough for any two stamps; only the result is clamped.
        __extension__ typedef __int128 Wide;
        // Example: now 10500 and at 2000 give 8500 / 1000 = 8 s; the division truncates toward
        // zero, so a stamp 400 ms ahead gives 0.
        Wide seconds = (static_cast<Wide>(nowMs) - *integer) / 1000;
        age = seconds > maxInt ? maxInt : static_cast<std::int64_t>(seconds);
    } else if (auto real = atMs.get<double>()) {
        // Both sides are turned into seconds as doubles first, e.g. now 10500 and at 2000.0 give
        // 8.5, which truncates to 8.
        age = truncated(static_cast<double>(nowMs) / 1000.0 - *real / 1000.0);
    }
    // A stamp later than now reads as age 0, never as a negative age.
    if (age && *age < 0) age = 0;
    return age;
}

}  // namespace

std::optional<ExtensionHeartbeat> ExtensionHeartbeat::read(const std::optional<plat::DefaultsValue>& record,
                                                           std::int64_t nowWallMs) {
    const Dictionary* fields = record ? record->get<Dictionary>() : nullptr;
    if (!fields) return std::nullopt;
    const plat::DefaultsValue* atMs = member(*fields, "at_ms");
    if (!atMs) return std::nullopt;
    std::optional<std::int64_t> age = ageOf(*atMs, nowWallMs);
    // A NaN stamp, or one that is neither an integer nor a real, makes the whole record absent.
    if (!age) return std::nullopt;

    ExtensionHeartbeat heartbeat;
    heartbeat.ageSec = *age;
    // Missing counters show as 0 and a missing buffer shows as "-", so the line always has every
    // field.
    heartbeat.summary = "抓帧 " + std::to_string(count(*fields, "frames")) + " · 编码 " +
                        std::to_string(count(*fields, "emitted")) + " · 关键帧 " +
                        std::to_string(count(*fields, "keyframes")) + " · 节拍跳过 " +
                        std::to_string(count(*fields, "paced")) + " · 拥塞跳过 " +
                        std::to_string(count(*fields, "congested")) + " · 发送失败 " +
                        std::to_string(count(*fields, "send_failed")) + " · buffer " + text(*fields, "buffer", "-");
    heartbeat.event = text(*fields, "event", "");
    heartbeat.connected = flag(*fields, "connected");
    heartbeat.encoding = flag(*fields, "encoding");
    return heartbeat;
}

}  // namespace tabloom
