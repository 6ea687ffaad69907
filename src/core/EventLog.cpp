/*
 * Turns a type and a JSON object into one log line. The fields are copied with secret-looking keys
 * masked, "type" is set on the copy, and the result is dumped through the DiagLog handle given at
 * construction. Masking walks objects and arrays to any depth. A key counts as secret when its
 * case-folded form, with "_" and "-" removed, contains one of a fixed list of words. Anything that
 * cannot become a JSON line (a non-object, a non-finite number, binary data, text that is not
 * UTF-8) is replaced by a line holding the type and a fixed note.
 */
#include "core/EventLog.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/TextUnits.h"

namespace tabloom {
namespace {

using nlohmann::json;

// Case-folded, without "_" and "-", so that "verifyCode", "verify_code" and
// "VERIFY-CODE" all read "verifycode".
std::string normalizedKey(const std::string& key) {
    std::string folded;
    utf8proc_uint8_t* mapped = nullptr;
    // utf8proc_map allocates the folded copy into `mapped`. A negative length means it failed, for
    // example on text that is not UTF-8, and then only ASCII letters are lowered, byte by byte.
    utf8proc_ssize_t length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(key.data()),
                                           static_cast<utf8proc_ssize_t>(key.size()), &mapped, UTF8PROC_CASEFOLD);
    if (length >= 0) {
        folded.assign(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(length));
    } else {
        folded = key;
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    // Released on both paths, since any folded text has already been copied into `folded`.
    std::free(mapped);
    std::erase_if(folded, [](char c) { return c == '_' || c == '-'; });
    return folded;
}

// Matches by substring, so "accessToken", "X-Authorization" and "user_password_hint" all count:
// each one normalizes to a string that contains one of the words.
bool isSecretKey(const std::string& key) {
    static constexpr std::array<std::string_view, 5> secretWords{"token", "authorization", "password", "secret",
                                                                 "verifycode"};
    std::string normalized = normalizedKey(key);
    return std::any_of(secretWords.begin(), secretWords.end(),
                       [&](std::string_view word) { return normalized.find(word) != std::string::npos; });
}

// Only an object gets its own keys checked. Arrays are copied element by element, so objects
// nested in them are masked too. Scalars pass unchanged.
json redactValue(const json& value) {
    if (value.is_object()) return EventLog::redact(value);
    if (value.is_array()) {
        json copy = json::array();
        for (const auto& element : value) copy.push_back(redactValue(element));
        return copy;
    }
    return value;
}

// What JSON cannot carry: non-finite numbers and binary values.
bool isSerializable(const json& value) {
    switch (value.type()) {
        case json::value_t::number_float: return std::isfinite(value.get<double>());
        case json::value_t::binary:
        case json::value_t::discarded: return false;
        case json::value_t::object:
        case json::value_t::array:
            return std::all_of(value.begin(), value.end(), [](const json& element) { return isSerializable(element); });
        default: return true;
    }
}

}  // namespace

// Allocated once and never deleted, so the instance stays valid even while other statics are being
// destroyed.
EventLog& EventLog::shared() {
    static EventLog* instance = new EventLog();
    return *instance;
}

EventLog::EventLog(DiagLog log) : log_(std::move(log)) {}

void EventLog::log(const std::string& type, const json& fields) const {
    // Null stands for no fields. A non-null value that is not an object (an array, a number) stays
    // as it is, so the checks below send it to the fallback line.
    json event = fields.is_null() ? json::object() : redact(fields);
    // Set after masking, so a field named "type" in the input is overwritten and the type itself
    // is never masked.
    if (event.is_object()) event["type"] = type;
    if (event.is_object() && isSerializable(event)) {
        try {
            log_.log(event.dump());
            return;
        } catch (const json::exception&) {
            // Text that is not UTF-8: the fallback line below.
        }
    }
    log_.log(type + "(字段不可序列化,已丢弃)");
}

json EventLog::redact(const json& fields) {
    if (!fields.is_object()) return fields;
    json copy = json::object();
    for (const auto& [key, value] : fields.items()) {
        if (isSecretKey(key)) {
            // A secret key's value is replaced whatever it holds. A 6-character string becomes
            // "<redacted:6>". An object, array or number becomes "<redacted:0>" without being
            // walked.
            std::size_t characters = value.is_string() ? TextUnits::characterCount(value.get_ref<const std::string&>()) : 0;
            copy[key] = "<redacted:" + std::to_string(characters) + ">";
        } else {
            copy[key] = redactValue(value);
        }
    }
    return copy;
}

}  // namespace tabloom
