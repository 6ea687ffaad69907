/*
 * Builds the Dou Di Zhu gateway's fixed outbound messages and checks each inbound text against the
 * connection's DdzWireState. parse writes that state only after every check has passed. It relies
 * on the small readers integer, boolean, captureSettings, videoState and hudEvent, which report a
 * missing or mistyped member as nullopt, an empty string or zero. closeDecision turns a WebSocket
 * close code into retry, reset-resume or a fatal message, and pathSignature reduces a network path
 * to a short text that can be compared.
 */
#include "link/DdzWire.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/TextUnits.h"
#include "link/JsonValue.h"

namespace tabloom::DdzWire {

using nlohmann::json;

namespace {

using JsonValue::member;

// True only for a present string member whose text equals `expected` exactly; a number, null or
// missing member fails.
bool isString(const json* value, std::string_view expected) {
    return value && value->is_string() && value->get_ref<const std::string&>() == expected;
}

// A missing or non-string member reads as empty, so the optional HUD fields never fail a parse
// because of their type.
std::string stringOrEmpty(const json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
}

// All three arguments are int64, so literal bounds such as 1 and 30 convert here instead of
// breaking std::clamp's single-type deduction.
std::int64_t clamp(std::int64_t value, std::int64_t low, std::int64_t high) { return std::clamp(value, low, high); }

DdzWireError fail(const char* reason) { return DdzWireError{reason}; }

}  // namespace

// The schema, game, mode and platformName sent here are the same values parse requires back on
// every downlink message.
json hello(const std::string& sessionID) {
    return json{
        {"type", "hello"},         {"schema", 3},           {"game", "ddz"},           {"mode", "manual"},
        {"sessionId", sessionID},  {"platformName", "kvto"}, {"video", true},          {"gameApp", "jj"},
        {"autoRecognize", true},   {"gameScene", "lobby"},   {"gameMode", "classic"},
    };
}

// A function-local static is built once on first use and returned by reference; bye below works
// the same way.
const json& videoStart() {
    static const json message = {{"type", "video_start"}};
    return message;
}

const json& bye() {
    static const json message = {{"type", "bye"}};
    return message;
}

// Examples: 3 gives 3, 3.0 gives 3, 3.5 gives nullopt, and true gives nullopt because nlohmann's
// number tests are false for booleans. Unsigned is tested first because is_number_integer is also
// true for unsigned values, and a value above the int64 maximum would otherwise wrap.
std::optional<std::int64_t> integer(const json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        double number = value->get<double>();
        // 2^63 is exact in a double; anything at or beyond it does not fit.
        constexpr double limit = 9223372036854775808.0;
        // -2^63 passes, because it is not below -limit, and converts exactly; 2^63 itself is
        // rejected by the >= test.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -limit || number >= limit) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::optional<bool> boolean(const json* value) {
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

// fps and bitrate_kbps are required, and the other keys fall back to CaptureSettings::defaults.
// Values out of range are clamped rather than refused: fps 60 becomes 30 and bitrate 100 becomes
// 500.
std::optional<CaptureSettings> captureSettings(const json& object) {
    if (!object.is_object()) return std::nullopt;
    auto fps = integer(member(object, "fps"));
    auto bitrate = integer(member(object, "bitrate_kbps"));
    if (!fps || !bitrate) return std::nullopt;
    const CaptureSettings& d = CaptureSettings::defaults;
    auto pick = [&](const char* key, std::int64_t fallback, std::int64_t low, std::int64_t high) {
        return clamp(integer(member(object, key)).value_or(fallback), low, high);
    };

    CaptureSettings settings;
    settings.fps = clamp(*fps, 1, 30);
    settings.bitrateKbps = clamp(*bitrate, 500, 12000);
    // The default uses the already clamped fps. With fps 60 clamped to 30, the default interval is
    // 60 frames.
    settings.keyframeInterval = pick("keyframe_interval", settings.fps * 2, 1, 600);
    settings.boost.percent = static_cast<int>(pick("burst_boost_percent", d.boost.percent, 100, 500));
    settings.boost.durationMs = static_cast<int>(pick("burst_boost_ms", d.boost.durationMs, 250, 10000));
    settings.boost.triggerPercent = static_cast<int>(pick("burst_trigger_percent", d.boost.triggerPercent, 50, 1000));
    settings.boost.starvedKeyPercent =
        static_cast<int>(pick("starved_key_percent", d.boost.starvedKeyPercent, 0, 100));
    settings.burstQuietMs = pick("burst_quiet_ms", d.burstQuietMs, 0, 60000);
    settings.rate.targetKbps = static_cast<int>(pick("target_kbps", d.rate.targetKbps, 0, 12000));
    settings.rate.minBitrateKbps = static_cast<int>(pick("min_bitrate_kbps", d.rate.minBitrateKbps, 500, 12000));
    // Rounds down to a multiple of 100 after clamping, so 2550 becomes 2500. The lower bound 2000
    // is itself a multiple of 100, so the result never drops below it.
    settings.rate.windowMs = static_cast<int>(pick("rate_window_ms", d.rate.windowMs, 2000, 60000) / 100 * 100);
    return settings;
}

// The status must be one of three words and needKeyframe must be a real JSON boolean; text is
// optional and reads as empty when absent.
std::optional<DdzVideoState> videoState(const json& object) {
    if (!object.is_object()) return std::nullopt;
    const json* status = member(object, "status");
    if (!status || !status->is_string()) return std::nullopt;
    const auto& text = status->get_ref<const std::string&>();
    if (text != "idle" && text != "capturing" && text != "error") return std::nullopt;
    auto needKeyframe = boolean(member(object, "needKeyframe"));
    if (!needKeyframe) return std::nullopt;
    return DdzVideoState{text, stringOrEmpty(member(object, "text")), *needKeyframe};
}

// Never fails. gen comes from the caller, because parse has already checked that the object's own
// gen matches. A missing or non-numeric at_ms gives 0.
HUDEvent hudEvent(const json& object, std::int64_t gen) {
    HUDEvent hud;
    hud.text = stringOrEmpty(member(object, "text"));
    hud.main = stringOrEmpty(member(object, "main"));
    hud.mode = stringOrEmpty(member(object, "mode"));
    hud.state = stringOrEmpty(member(object, "state"));
    hud.detail = stringOrEmpty(member(object, "detail"));
    hud.hand = stringOrEmpty(member(object, "hand"));
    hud.board = stringOrEmpty(member(object, "board"));
    const json* atMs = member(object, "at_ms");
    hud.atMs = atMs && atMs->is_number() ? atMs->get<double>() : 0;
    hud.gen = gen;
    return hud;
}

// Checks run in a fixed order: size, JSON, envelope, type against connection state, snapshot,
// welcome- or update-specific fields, sequence, video and hud. `state` is written only at the end,
// so any refusal or ignore leaves it untouched.
std::variant<DdzInbound, DdzWireError> parse(std::string_view text, DdzWireState& state) {
    if (text.size() > maxTextBytes) return fail("报文超过 256 KB");
    // With exceptions disabled, malformed text comes back as a discarded value that the next line
    // refuses.
    json message = json::parse(text.begin(), text.end(), nullptr, false);
    if (message.is_discarded() || !message.is_object()) return fail("不是 JSON 对象");

    if (integer(member(message, "schema")) != 3 || !isString(member(message, "game"), "ddz") ||
        !isString(member(message, "mode"), "manual")) {
        return fail("schema/game/mode 不符");
    }
    if (!isString(member(message, "platformName"), "kvto")) return fail("platformName 不符");

    const json* type = member(message, "type");
    if (!type || !type->is_string()) return fail("缺 type");
    const bool isWelcome = type->get_ref<const std::string&>() == "ddz_manual_welcome";
    const bool isUpdate = type->get_ref<const std::string&>() == "ddz_update";
    // A welcome is accepted only before the connection counts as connected, and an update only
    // after it.
    if (isWelcome && state.connected) return fail("已连接时收到 welcome");
    if (isUpdate && !state.connected) return fail("未连接时收到 update");
    // Another type that passes the envelope checks is accepted but ignored, whether connected or
    // not.
    if (!isWelcome && !isUpdate) return DdzInbound{DdzInbound::ignored{}};

    const json* snapshot = member(message, "snapshot");
    if (!snapshot || !snapshot->is_object()) return fail("snapshot 不合规");
    const json* snapshotSession = member(*snapshot, "sessionId");
    auto generation = integer(member(*snapshot, "generation"));
    if (integer(member(*snapshot, "schema")) != 1 || !isString(member(*snapshot, "game"), "ddz") ||
        !snapshotSession || !snapshotSession->is_string() ||
        TextUnits::trimmed(snapshotSession->get_ref<const std::string&>()).empty() || !generation ||
        *generation < 1) {
        return fail("snapshot 不合规");
    }
    // Blankness is judged on the trimmed text; the id itself stays as sent.
    const std::string sessionID = snapshotSession->get<std::string>();

    bool resumed = false;
    CaptureSettings capture;
    if (isUpdate) {
        // An update must carry exactly the session and generation that the accepted welcome set.
        if (sessionID != state.sessionID || *generation != state.generation) return fail("会话或代际不符");
    } else {
        const json* capabilities = member(message, "capabilities");
        if (!capabilities || !capabilities->is_object() || boolean(member(*capabilities, "video")) != true ||
            boolean(member(*capabilities, "autoRecognize")) != true) {
            return fail("服务未开启画面自动识别");
        }
        if (!isString(member(message, "gameApp"), "jj")) return fail("云端未确认 JJ 平台");
        auto resumedFlag = boolean(member(message, "resumed"));
        if (!resumedFlag) return fail("缺 resumed");
        resumed = *resumedFlag;
        // When a session is being resumed, the welcome must name the same session, be marked
        // resumed and raise the generation. For example, with minimumGeneration 4, generation 4 is
        // refused and 5 is accepted. Without a stored session, a resumed flag is refused.
        if (!state.sessionID.empty()) {
            if (sessionID != state.sessionID || !resumed) return fail("续接的会话不一致");
            if (*generation <= state.minimumGeneration) return fail("续接代际没有增加");
        } else if (resumed) {
            return fail("新会话却标记续接");
        }
        const json* captureObject = member(message, "capture");
        auto settings = captureObject ? captureSettings(*captureObject) : std::nullopt;
        if (!settings) return fail("缺 capture");
        capture = *settings;
    }

    auto sequence = integer(member(message, "sequence"));
    if (!sequence || *sequence < 1) return fail("sequence 不合规");
    // A sequence not above the last accepted one is ignored, not refused. With state.sequence at
    // 7, a repeated message 7 passes silently.
    if (*sequence <= state.sequence) return DdzInbound{DdzInbound::ignored{}};

    const json* videoObject = member(message, "video");
    auto video = videoObject ? videoState(*videoObject) : std::nullopt;
    if (!video) return fail("video 不合规");

    std::optional<HUDEvent> hud;
    const json* hudObject = member(message, "hud");
    if (hudObject && hudObject->is_object()) {
        // An absent or non-object hud is allowed. A hud whose gen is missing or differs from the
        // snapshot generation is refused.
        if (integer(member(*hudObject, "gen")) != *generation) return fail("hud 代际不符");
        hud = hudEvent(*hudObject, *generation);
        // Lengths are counted in UTF-16 units, not bytes.
        if (TextUnits::utf16Length(hud->text) > 256 || TextUnits::utf16Length(hud->detail) > 512) {
            return fail("hud 文案超长");
        }
    }

    state.connected = true;
    state.sessionID = sessionID;
    state.generation = *generation;
    state.sequence = *sequence;
    // Moving the floor to the accepted generation means the next resumed welcome must exceed this
    // one.
    state.minimumGeneration = *generation;

    if (isWelcome) {
        return DdzInbound{DdzInbound::welcome{{sessionID, *generation, resumed, *sequence, capture, hud, *video}}};
    }
    return DdzInbound{DdzInbound::update{{*sequence, hud, *video}}};
}

// The reason is trimmed and cut to 120 characters before it appears in any message. 4404 depends
// on whether a stored session was being resumed. Codes outside 4400–4499, such as 1006, all lead
// to a retry.
DdzCloseDecision closeDecision(int code, std::string_view reason, bool resumingStoredSession) {
    const std::string cut = TextUnits::characterPrefix(TextUnits::trimmed(reason), 120);
    auto fatal = [](std::string message) { return DdzCloseDecision{DdzCloseDecision::fatal{std::move(message)}}; };
    switch (code) {
    case 4400:
        // An empty reason or the known handshake text gets the fixed wording; any other reason is
        // quoted back to the user.
        if (cut.empty() || cut == "unsupported manual handshake") return fatal("服务暂不支持 iOS 斗地主，请等待服务端更新");
        return fatal("斗地主服务拒绝连接（服务端原因：" + cut + "）");
    case 4403:
        return fatal("平台账号、设备或斗地主权益未授权，请重新登录核对");
    case 4404:
        if (resumingStoredSession) return DdzCloseDecision{DdzCloseDecision::resetResume{}};
        return fatal("原会话不可用，请核对账号服务；未自动新建牌局");
    case 4409:
        return fatal("连接已被另一页面接管");
    case 4500:
        return fatal("牌局保存或恢复失败，请核对服务存储后重连；原资料保留");
    default:
        if (code >= 4400 && code <= 4499) return fatal("斗地主服务拒绝连接，请核对权限与服务版本");
        return DdzCloseDecision{DdzCloseDecision::retry{}};
    }
}

// Only a satisfied path with at least one interface gains a suffix: the first interface's type and
// name, as in "satisfied wifi:" followed by that name. Other statuses give the status word alone.
std::string pathSignature(const plat::NetworkPath& path) {
    std::string signature;
    switch (path.status) {
    case plat::PathStatus::satisfied:
        signature = "satisfied";
        break;
    case plat::PathStatus::unsatisfied:
        signature = "unsatisfied";
        break;
    case plat::PathStatus::requiresConnection:
        signature = "requiresConnection";
        break;
    default:
        signature = "unknown";
        break;
    }
    if (path.status != plat::PathStatus::satisfied || path.availableInterfaces.empty()) return signature;
    const auto& first = path.availableInterfaces.front();
    const char* type = "unknown";
    switch (first.type) {
    case plat::InterfaceType::other:
        type = "other";
        break;
    case plat::InterfaceType::wifi:
        type = "wifi";
        break;
    case plat::InterfaceType::cellular:
        type = "cellular";
        break;
    case plat::InterfaceType::wired:
        type = "wired";
        break;
    case plat::InterfaceType::loopback:
        type = "loopback";
        break;
    }
    return signature + " " + type + ":" + first.name;
}

}  // namespace tabloom::DdzWire
