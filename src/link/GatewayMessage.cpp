/*
 * Turns one downlink JSON text into a GatewayMessage case. parse reads the text without
 * exceptions, requires an object with a string "type" and dispatches on that type to small readers
 * that fill each case's struct; a type it does not recognize becomes unknown. Text fields go
 * through line or paragraph, which cut strings to ShownText limits as they enter, and numbers and
 * flags go through the JsonValue readers. A member that is missing or of the wrong kind yields a
 * default, an empty text or an absent optional rather than failing the parse. welcome and guidance
 * also accept nested members that are missing or are not objects.
 */
#include "link/GatewayMessage.h"

#include <algorithm>
#include <limits>

#include <nlohmann/json.hpp>

#include "link/JsonValue.h"
#include "link/ShownText.h"

namespace tabloom {
namespace {

using nlohmann::json;
using JsonValue::member;

// No length cut is applied here, unlike line and paragraph; a number or boolean member comes back
// as its decimal text or "1"/"0".
std::string str(const json& object, const char* key) { return JsonValue::readString(member(object, key)); }

// Texts that reach a screen or a log are cut here, where they enter, so that
// no later copy, layout or log line pays for a hostile length.
std::string shown(const json& object, const char* key, std::size_t limit) {
    // Only a JSON string is cut; any other value falls through to readString, giving a number's
    // text, "1"/"0" or an empty string.
    const json* value = member(object, key);
    if (value && value->is_string()) return ShownText::cut(value->get_ref<const std::string&>(), limit);
    return JsonValue::readString(value);
}
std::string line(const json& object, const char* key) { return shown(object, key, ShownText::lineLimit); }
std::string paragraph(const json& object, const char* key) { return shown(object, key, ShownText::paragraphLimit); }

// A given value is limited to [low, high]; a missing one takes the default as it stands.
int ranged(const json& object, const char* key, int fallback, int low, int high) {
    // The clamp is done in 64 bits before narrowing, so a huge value cannot overflow the int cast.
    // For example, 900 for burst_boost_percent gives 500, "250" as a string gives 250, and "abc"
    // gives the fallback.
    auto value = JsonValue::readInt(member(object, key));
    return value ? static_cast<int>(std::clamp<std::int64_t>(*value, low, high)) : fallback;
}

// Returns nullopt unless both fps and bitrate_kbps read as integers; those two are kept without
// clamping, while the boost and rate fields are limited to ranges.
std::optional<CaptureSettings> captureSettings(const json& object) {
    auto fps = JsonValue::readInt(member(object, "fps"));
    auto bitrate = JsonValue::readInt(member(object, "bitrate_kbps"));
    if (!fps || !bitrate) return std::nullopt;
    const CaptureSettings& d = CaptureSettings::defaults;
    CaptureSettings capture;
    capture.fps = *fps;
    capture.bitrateKbps = *bitrate;
    std::int64_t twice = 0;
    // The keyframe interval defaults to twice fps, saturating instead of overflowing: fps 30 gives
    // 60, and an fps near the 64-bit limit gives its maximum or minimum.
    if (__builtin_mul_overflow(*fps, std::int64_t{2}, &twice))
        twice = *fps > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    capture.keyframeInterval = JsonValue::readInt(member(object, "keyframe_interval")).value_or(twice);
    capture.boost.percent = ranged(object, "burst_boost_percent", d.boost.percent, 100, 500);
    capture.boost.durationMs = ranged(object, "burst_boost_ms", d.boost.durationMs, 250, 10000);
    capture.boost.triggerPercent = ranged(object, "burst_trigger_percent", d.boost.triggerPercent, 50, 1000);
    capture.boost.starvedKeyPercent = ranged(object, "starved_key_percent", d.boost.starvedKeyPercent, 0, 100);
    capture.burstQuietMs = ranged(object, "burst_quiet_ms", static_cast<int>(d.burstQuietMs), 0, 60000);
    capture.rate.targetKbps = ranged(object, "target_kbps", d.rate.targetKbps, 0, 12000);
    capture.rate.minBitrateKbps = ranged(object, "min_bitrate_kbps", d.rate.minBitrateKbps, 500, 12000);
    // The window is clamped to [2000, 60000] and then rounded down to a multiple of 100: 12345
    // gives 12300, 1000 gives 2000, and 70000 gives 60000.
    auto window = JsonValue::readInt(member(object, "rate_window_ms"));
    capture.rate.windowMs =
        window ? static_cast<int>(std::clamp<std::int64_t>(*window, 2000, 60000) / 100 * 100) : d.rate.windowMs;
    return capture;
}

Welcome welcome(const json& message) {
    // A static empty object gives serverObject something to refer to when "server" is missing or
    // not an object; the lookups below then yield empty strings.
    static const json emptyObject = json::object();
    Welcome result;
    result.sessionID = str(message, "session_id");
    const json* server = member(message, "server");
    const json& serverObject = server && server->is_object() ? *server : emptyObject;
    result.serverVersion = str(serverObject, "version");
    result.pipelineFingerprint = JsonValue::readCompact(member(serverObject, "pipeline_fingerprint"));
    // capture stays absent when the member is missing, is not an object, or lacks a readable fps
    // or bitrate.
    if (const json* capture = member(message, "capture"); capture && capture->is_object())
        result.capture = captureSettings(*capture);
    result.requestKeyframe = JsonValue::readFlag(member(message, "request_keyframe")).value_or(false);
    // gen and resumed stay optional so that an absent value can be told apart from 0 or false.
    result.gen = JsonValue::readInt(member(message, "gen"));
    result.resumed = JsonValue::readFlag(member(message, "resumed"));
    result.uplink = UplinkPolicy::parse(member(message, "uplink"));
    return result;
}

HUDEvent hud(const json& message) {
    HUDEvent event;
    event.text = line(message, "text");
    event.main = line(message, "main");
    event.mode = line(message, "mode");
    event.state = line(message, "state");
    event.detail = paragraph(message, "detail");
    event.hand = line(message, "hand");
    event.board = line(message, "board");
    event.headline = line(message, "headline");
    event.atMs = JsonValue::readDouble(member(message, "at_ms")).value_or(0);
    event.gen = JsonValue::readInt(member(message, "gen")).value_or(0);
    if (const json* rows = member(message, "rows"); rows && rows->is_array()) {
        for (const json& row : *rows) {
            // The cap counts only kept rows: rows that are not strings are skipped and take no
            // slot.
            if (event.rows.size() == ShownText::rowLimit) break;
            if (row.is_string()) event.rows.push_back(ShownText::line(row.get_ref<const std::string&>()));
        }
    }
    return event;
}

std::optional<Guidance> guidance(const json& message) {
    const json* nested = member(message, "guidance");
    // Fields are read from a nested "guidance" object when one is present, otherwise from the
    // message itself. A title that reads as empty gives nullopt, but a number title such as 5
    // reads as "5" and is kept.
    const json& source = nested && nested->is_object() ? *nested : message;
    std::string title = line(source, "title");
    if (title.empty()) return std::nullopt;
    return Guidance{std::move(title), paragraph(source, "detail")};
}

}  // namespace

std::optional<GatewayMessage> GatewayMessage::parse(std::string_view text) {
    json message = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!message.is_object()) return std::nullopt;  // a reading error is "discarded", not an object
    const json* typeValue = member(message, "type");
    if (!typeValue || !typeValue->is_string()) return std::nullopt;
    const std::string& type = typeValue->get_ref<const std::string&>();

    // A missing or unreadable value gives 0; a numeric string such as "12" is accepted through
    // readInt.
    auto int0 = [&](const char* key) { return JsonValue::readInt(member(message, key)).value_or(0); };
    // The free functions are qualified with tabloom:: because, inside this member function, the
    // bare names welcome, hud and guidance would find GatewayMessage's nested structs. Type names
    // are compared exactly, so case matters.
    if (type == "welcome") return GatewayMessage{GatewayMessage::welcome{tabloom::welcome(message)}};
    if (type == "hud") return GatewayMessage{GatewayMessage::hud{tabloom::hud(message)}};
    if (type == "advice") return GatewayMessage{advice{paragraph(message, "text"), line(message, "transport")}};
    if (type == "gas") return GatewayMessage{gas{int0("gas")}};
    if (type == "hand_cost") return GatewayMessage{handCost{int0("cost")}};
    if (type == "advice_model") return GatewayMessage{adviceModel{line(message, "selected"), line(message, "active")}};
    if (type == "ai_level")
        return GatewayMessage{
            pineappleAiLevel{line(message, "selected"), line(message, "active"), line(message, "message")}};
    if (type == "auth_required") return GatewayMessage{authRequired{line(message, "message")}};
    if (type == "guidance") return GatewayMessage{GatewayMessage::guidance{tabloom::guidance(message)}};
    if (type == "status")
        return GatewayMessage{status{WorkerStatus{line(message, "worker"), line(message, "stage"), line(message, "message")}}};
    if (type == "request_keyframe") return GatewayMessage{requestKeyframe{}};
    if (type == "error") {
        // fatal is set only when the member is true or the number 1.
        bool fatal = JsonValue::readFlag(member(message, "fatal")).value_or(false);
        return GatewayMessage{error{GatewayError{line(message, "code"), line(message, "message"), fatal}}};
    }
    if (type == "pong") return GatewayMessage{pong{JsonValue::readDouble(member(message, "t")).value_or(0)}};
    // The unrecognized type text is cut to a line before it is kept.
    return GatewayMessage{unknown{ShownText::line(type)}};
}

}  // namespace tabloom
