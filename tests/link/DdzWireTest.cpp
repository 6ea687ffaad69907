/*
 * Tests DdzWire. DdzWire turns each incoming text into a DdzInbound or a DdzWireError, checking it
 * against a DdzWireState and advancing that state. It also builds the outgoing hello, video_start
 * and bye objects, clamps capture settings, reads JSON integers and booleans, maps WebSocket close
 * codes to decisions and reduces a network path to a signature. The parse tests start from a valid
 * welcome or update, change one or two fields, and expect exactly one reason string. A refused
 * message must leave the state as it was. Fields changed in pairs break two checks at once, so the
 * expected reason shows which check runs first.
 */
#include "link/DdzWire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tabloom {
namespace {

using nlohmann::json;

// A welcome that a default state accepts: session "sess-1", generation 4, sequence 1, capture at
// 10 fps and 3000 kbps, video idle.
json welcomeMessage() {
    return json::parse(R"({
        "schema": 3, "game": "ddz", "mode": "manual", "platformName": "kvto",
        "type": "ddz_manual_welcome",
        "snapshot": {"schema": 1, "game": "ddz", "sessionId": "sess-1", "generation": 4},
        "capabilities": {"video": true, "autoRecognize": true},
        "gameApp": "jj", "resumed": false,
        "capture": {"fps": 10, "bitrate_kbps": 3000},
        "sequence": 1,
        "video": {"status": "idle", "needKeyframe": false}
    })");
}

// An update that matches connectedState(): same session, generation 4, and sequence 5, which is
// above the state's 2, so it is accepted as it stands.
json updateMessage() {
    return json::parse(R"({
        "schema": 3, "game": "ddz", "mode": "manual", "platformName": "kvto",
        "type": "ddz_update",
        "snapshot": {"schema": 1, "game": "ddz", "sessionId": "sess-1", "generation": 4},
        "sequence": 5,
        "video": {"status": "capturing", "needKeyframe": true, "text": "ok"}
    })");
}

// Connected to "sess-1" at generation 4 with last sequence 2. The last field is 4, the value an
// accepted welcome at generation 4 leaves there, as the welcome test shows.
DdzWireState connectedState() { return {true, "sess-1", 4, 2, 4}; }

// An accepted result maps to the empty string, which is why the accepted cases below list "" as
// their reason.
std::string reasonOf(const std::variant<DdzInbound, DdzWireError>& result) {
    if (auto* error = std::get_if<DdzWireError>(&result)) return error->reason;
    return "";
}

TEST(DdzWireParse, ChecksRunInOrderAndReportTheFirstFailure) {
    // `update` picks updateMessage over welcomeMessage, `change` edits that message in place, and
    // an empty `reason` means the message must be accepted.
    struct Case {
        const char* name;
        bool update;
        DdzWireState state;
        std::function<void(json&)> change;
        std::string reason;
    };
    // A default state: welcomes parsed against it are treated as a new session, so they must not
    // be marked resumed.
    const DdzWireState fresh;
    // Not connected, but holding session "sess-1" and 3 in the last field. A welcome must then be
    // resumed, for the same session, with a generation strictly above 3.
    const DdzWireState resuming{false, "sess-1", 0, 0, 3};
    // Hud text is measured in UTF-16 code units. 255 'a' plus one astral character is 257 units
    // and is refused; 254 plus it is 256 and is accepted; detail is refused at 513. A hud that is
    // not an object counts as absent, and schema 3.0 passes where 3.5, true and "3" fail.
    const std::vector<Case> cases = {
        {"array at the top", false, fresh, [](json& m) { m = json::array({m}); }, "不是 JSON 对象"},
        {"schema as boolean", false, fresh, [](json& m) { m["schema"] = true; }, "schema/game/mode 不符"},
        {"schema as string", false, fresh, [](json& m) { m["schema"] = "3"; }, "schema/game/mode 不符"},
        {"schema 3.5", false, fresh, [](json& m) { m["schema"] = 3.5; }, "schema/game/mode 不符"},
        {"wrong game", false, fresh, [](json& m) { m["game"] = "pineapple"; }, "schema/game/mode 不符"},
        {"mode missing", false, fresh, [](json& m) { m.erase("mode"); }, "schema/game/mode 不符"},
        {"envelope before platform", false, fresh,
         [](json& m) {
             // Both the envelope and platformName are wrong, and the envelope reason wins, so
             // schema, game and mode are checked before platformName.
             m["mode"] = "auto";
             m["platformName"] = "x";
         },
         "schema/game/mode 不符"},
        {"platform before type", false, fresh,
         [](json& m) {
             // Wrong platformName with type missing reports platformName, so the type is looked
             // for only after the platform matches.
             m["platformName"] = "x";
             m.erase("type");
         },
         "platformName 不符"},
        {"type missing", false, fresh, [](json& m) { m.erase("type"); }, "缺 type"},
        {"type not a string", false, fresh, [](json& m) { m["type"] = 1; }, "缺 type"},
        {"welcome while connected, before its snapshot", false, connectedState(), [](json& m) { m.erase("snapshot"); },
         "已连接时收到 welcome"},
        {"update while not connected", true, fresh, [](json&) {}, "未连接时收到 update"},
        {"snapshot missing", false, fresh, [](json& m) { m.erase("snapshot"); }, "snapshot 不合规"},
        {"snapshot schema 2", false, fresh, [](json& m) { m["snapshot"]["schema"] = 2; }, "snapshot 不合规"},
        {"snapshot game", false, fresh, [](json& m) { m["snapshot"]["game"] = "x"; }, "snapshot 不合规"},
        {"blank session id", false, fresh, [](json& m) { m["snapshot"]["sessionId"] = " \n\t\u3000"; },
         "snapshot 不合规"},
        {"session id not a string", false, fresh, [](json& m) { m["snapshot"]["sessionId"] = 7; },
         "snapshot 不合规"},
        {"generation 0", false, fresh, [](json& m) { m["snapshot"]["generation"] = 0; }, "snapshot 不合规"},
        {"generation 1.5", false, fresh, [](json& m) { m["snapshot"]["generation"] = 1.5; }, "snapshot 不合规"},
        {"update of another session", true, connectedState(), [](json& m) { m["snapshot"]["sessionId"] = "s2"; },
         "会话或代际不符"},
        {"update of another generation", true, connectedState(), [](json& m) { m["snapshot"]["generation"] = 5; },
         "会话或代际不符"},
        {"capabilities without video", false, fresh, [](json& m) { m["capabilities"]["video"] = 1; },
         "服务未开启画面自动识别"},
        {"capabilities autoRecognize false", false, fresh,
         [](json& m) { m["capabilities"]["autoRecognize"] = false; }, "服务未开启画面自动识别"},
        {"capabilities before gameApp", false, fresh,
         [](json& m) {
             // Missing capabilities is reported ahead of the wrong gameApp, so capabilities are
             // checked first. gameApp must equal "jj" exactly, as the "JJ" case shows.
             m.erase("capabilities");
             m["gameApp"] = "qq";
         },
         "服务未开启画面自动识别"},
        {"gameApp", false, fresh, [](json& m) { m["gameApp"] = "JJ"; }, "云端未确认 JJ 平台"},
        {"resumed missing", false, fresh, [](json& m) { m.erase("resumed"); }, "缺 resumed"},
        {"resumed as string", false, fresh, [](json& m) { m["resumed"] = "false"; }, "缺 resumed"},
        {"new session marked resumed", false, fresh, [](json& m) { m["resumed"] = true; }, "新会话却标记续接"},
        {"resuming, not resumed", false, resuming, [](json&) {}, "续接的会话不一致"},
        {"resuming, other session", false, resuming,
         [](json& m) {
             // With resumed set to true, the failure comes only from the session id differing from
             // the one held in the state.
             m["resumed"] = true;
             m["snapshot"]["sessionId"] = "sess-2";
         },
         "续接的会话不一致"},
        {"resuming, generation equal to minimum", false, resuming,
         [](json& m) {
             // Generation 3 equals the state's last field and is refused. Only a higher generation
             // is accepted, as the resumed welcome with 4 below shows.
             m["resumed"] = true;
             m["snapshot"]["generation"] = 3;
         },
         "续接代际没有增加"},
        {"capture without bitrate", false, fresh, [](json& m) { m["capture"].erase("bitrate_kbps"); }, "缺 capture"},
        {"capture not an object", false, fresh, [](json& m) { m["capture"] = json::array(); }, "缺 capture"},
        {"capture fps as string", false, fresh, [](json& m) { m["capture"]["fps"] = "10"; }, "缺 capture"},
        {"sequence missing", false, fresh, [](json& m) { m.erase("sequence"); }, "sequence 不合规"},
        {"sequence 0", false, fresh, [](json& m) { m["sequence"] = 0; }, "sequence 不合规"},
        {"sequence before video", true, connectedState(),
         [](json& m) {
             // A string sequence with video missing fails on sequence, so in updates too sequence
             // is checked before video.
             m["sequence"] = "9";
             m.erase("video");
         },
         "sequence 不合规"},
        {"video missing", false, fresh, [](json& m) { m.erase("video"); }, "video 不合规"},
        {"video status unknown", false, fresh, [](json& m) { m["video"]["status"] = "paused"; }, "video 不合规"},
        {"video needKeyframe 0", false, fresh, [](json& m) { m["video"]["needKeyframe"] = 0; }, "video 不合规"},
        {"hud without gen", false, fresh, [](json& m) { m["hud"] = {{"text", "x"}}; }, "hud 代际不符"},
        {"hud of another gen", false, fresh, [](json& m) { m["hud"] = {{"gen", 3}}; }, "hud 代际不符"},
        {"hud text 257 units", false, fresh, [](json& m) { m["hud"] = {{"gen", 4}, {"text", std::string(257, 'a')}}; },
         "hud 文案超长"},
        {"hud text 255 + astral", false, fresh,
         [](json& m) { m["hud"] = {{"gen", 4}, {"text", std::string(255, 'a') + "\U0001F0CF"}}; }, "hud 文案超长"},
        {"hud detail 513 units", false, fresh,
         [](json& m) { m["hud"] = {{"gen", 4}, {"detail", std::string(513, 'a')}}; }, "hud 文案超长"},
        {"accepted welcome", false, fresh, [](json&) {}, ""},
        {"hud text 256 units", false, fresh,
         [](json& m) { m["hud"] = {{"gen", 4}, {"text", std::string(254, 'a') + "\U0001F0CF"}}; }, ""},
        {"hud as string is absent", false, fresh, [](json& m) { m["hud"] = "x"; }, ""},
        {"hud as array is absent", false, fresh, [](json& m) { m["hud"] = json::array({1}); }, ""},
        {"schema 3.0", false, fresh, [](json& m) { m["schema"] = 3.0; }, ""},
        {"resumed welcome", false, resuming,
         [](json& m) {
             // The accepted resume: resumed true, same session, and generation 4, which is above
             // 3.
             m["resumed"] = true;
             m["snapshot"]["generation"] = 4;
         },
         ""},
        {"accepted update", true, connectedState(), [](json&) {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh base message, so no case's change leaks into the next.
        json message = c.update ? updateMessage() : welcomeMessage();
        c.change(message);
        // The parse gets a copy, so the case's own state stays available for the unchanged-state
        // check below.
        DdzWireState state = c.state;
        auto result = DdzWire::parse(message.dump(), state);
        EXPECT_EQ(reasonOf(result), c.reason);
        // Only refused messages are held to an unchanged state; accepted ones may advance it.
        if (!c.reason.empty()) {
            EXPECT_EQ(state, c.state) << "a refused message left the state changed";
        }
    }
}

TEST(DdzWireParse, SizeLimitCountsUtf8Bytes) {
    DdzWireState state;
    // Pad an ignored message with a string of Chinese characters (3 bytes each).
    auto padded = [](std::size_t total) {
        // Builds a message of exactly `total` bytes whose type "x" makes it ignored once parsed.
        // The pad takes as many 3-byte characters as fit, so the limit is proven to count UTF-8
        // bytes, not characters.
        std::string head = R"({"schema":3,"game":"ddz","mode":"manual","platformName":"kvto","type":"x","pad":")";
        std::string tail = "\"}";
        std::size_t room = total - head.size() - tail.size();
        std::string pad;
        while (pad.size() + 3 <= room) pad += "牌";
        // ASCII fills what the characters cannot; for a room of 10, three characters take 9 bytes
        // and one 'a' takes the last.
        pad.append(room - pad.size(), 'a');
        return head + pad + tail;
    };
    // 262144 bytes is accepted, and one byte more is refused with the size reason rather than
    // being read as JSON.
    std::string exact = padded(262144);
    ASSERT_EQ(exact.size(), 262144u);
    EXPECT_EQ(DdzWire::parse(exact, state), (std::variant<DdzInbound, DdzWireError>(DdzInbound{DdzInbound::ignored{}})));
    EXPECT_EQ(reasonOf(DdzWire::parse(padded(262145), state)), "报文超过 256 KB");
    // Truncated JSON, a top-level string and an invalid UTF-8 byte (0xFF) all give the same
    // not-an-object reason.
    EXPECT_EQ(reasonOf(DdzWire::parse("{\"a\":", state)), "不是 JSON 对象");
    EXPECT_EQ(reasonOf(DdzWire::parse("\"text\"", state)), "不是 JSON 对象");
    EXPECT_EQ(reasonOf(DdzWire::parse("{\"a\":\"\xff\"}", state)), "不是 JSON 对象");
}

TEST(DdzWireParse, OtherTypesAreIgnoredWithoutReadingFurther) {
    DdzWireState state = connectedState();
    // An unknown type with a valid envelope is ignored and leaves the state untouched.
    json message = {{"schema", 3}, {"game", "ddz"}, {"mode", "manual"}, {"platformName", "kvto"}, {"type", "ping"}};
    auto result = DdzWire::parse(message.dump(), state);
    ASSERT_TRUE(std::holds_alternative<DdzInbound>(result));
    EXPECT_TRUE(std::holds_alternative<DdzInbound::ignored>(std::get<DdzInbound>(result).value));
    EXPECT_EQ(state, connectedState());
    // The envelope and platform checks still run before an unknown type is ignored, so a wrong
    // platformName is refused even for a ping.
    message["platformName"] = "other";
    EXPECT_EQ(reasonOf(DdzWire::parse(message.dump(), state)), "platformName 不符");
}

TEST(DdzWireParse, WelcomeFillsItsResultAndTheState) {
    json message = welcomeMessage();
    // Surrounding spaces pass the blank-id check. The id is kept as sent, untrimmed, in both the
    // result and the state.
    message["snapshot"]["sessionId"] = "  sess-1 ";
    // A non-string video text becomes empty instead of failing the message; DdzVideoState lists
    // status, text and needKeyframe in that order.
    message["video"] = {{"status", "capturing"}, {"needKeyframe", true}, {"text", 5}};
    // gen 4.0 reads as the integer 4, and at_ms keeps its fraction. The expected HUDEvent sets
    // only text, board, atMs and gen.
    message["hud"] = {{"gen", 4.0}, {"text", "叫地主"}, {"main", 1}, {"at_ms", 12.5}, {"board", "3 3 3"}};
    DdzWireState state;
    auto result = DdzWire::parse(message.dump(), state);
    ASSERT_TRUE(std::holds_alternative<DdzInbound>(result)) << reasonOf(result);
    auto& welcome = std::get<DdzInbound::welcome>(std::get<DdzInbound>(result).value).value;
    EXPECT_EQ(welcome.sessionID, "  sess-1 ");
    EXPECT_EQ(welcome.generation, 4);
    EXPECT_FALSE(welcome.resumed);
    EXPECT_EQ(welcome.sequence, 1);
    EXPECT_EQ(welcome.capture.fps, 10);
    EXPECT_EQ(welcome.video, (DdzVideoState{"capturing", "", true}));
    ASSERT_TRUE(welcome.hud);
    HUDEvent hud;
    hud.text = "叫地主";
    hud.board = "3 3 3";
    hud.atMs = 12.5;
    hud.gen = 4;
    EXPECT_EQ(*welcome.hud, hud);
    // The state becomes connected to the welcome's session and generation, with sequence 1 and 4
    // in the last field.
    EXPECT_EQ(state, (DdzWireState{true, "  sess-1 ", 4, 1, 4}));
}

TEST(DdzWireParse, UpdatesNeedRisingSequences) {
    DdzWireState state = connectedState();  // sequence 2
    json message = updateMessage();
    // A sequence equal to the state's 2 is not an error: the update comes back ignored and the
    // state stays unchanged.
    message["sequence"] = 2;
    auto old = DdzWire::parse(message.dump(), state);
    ASSERT_TRUE(std::holds_alternative<DdzInbound>(old));
    EXPECT_TRUE(std::holds_alternative<DdzInbound::ignored>(std::get<DdzInbound>(old).value));
    EXPECT_EQ(state, connectedState());

    // 3 is above 2, so this update is returned and its sequence is stored in the state.
    message["sequence"] = 3;
    auto next = DdzWire::parse(message.dump(), state);
    ASSERT_TRUE(std::holds_alternative<DdzInbound>(next));
    auto& update = std::get<DdzInbound::update>(std::get<DdzInbound>(next).value).value;
    EXPECT_EQ(update.sequence, 3);
    EXPECT_FALSE(update.hud);
    EXPECT_EQ(update.video, (DdzVideoState{"capturing", "ok", true}));
    EXPECT_EQ(state.sequence, 3);
}

TEST(DdzWire, CaptureSettingsAreClampedWithDefaults) {
    struct Case {
        json object;
        std::function<void(CaptureSettings&)> expect;
    };
    // Expected settings start from the defaults with fps 10, 3000 kbps and a keyframe interval of
    // 20, then take each case's own edits.
    auto expected = [](std::function<void(CaptureSettings&)> change) {
        CaptureSettings s = CaptureSettings::defaults;
        s.fps = 10;
        s.bitrateKbps = 3000;
        s.keyframeInterval = 20;
        change(s);
        return s;
    };
    // fps and bitrate_kbps are required. Every other key is optional and is merged into this base
    // by `with`.
    const json base = {{"fps", 10}, {"bitrate_kbps", 3000}};
    auto with = [&](json extra) {
        json o = base;
        o.update(extra);
        return o;
    };
    // Out-of-range values are clamped, not refused. fps goes to 1..30 and the keyframe interval
    // follows at twice fps, so 0 gives 1 and 2 while 100 gives 30 and 60. Bitrate goes to
    // 500..12000 and keyframe_interval to at most 600. A string keyframe_interval is ignored;
    // rate_window_ms rises to 2000 and 12345 becomes 12300.
    const std::vector<std::pair<json, CaptureSettings>> cases = {
        {base, expected([](CaptureSettings&) {})},
        {with({{"fps", 0}}), expected([](CaptureSettings& s) { s.fps = 1, s.keyframeInterval = 2; })},
        {with({{"fps", 100}}), expected([](CaptureSettings& s) { s.fps = 30, s.keyframeInterval = 60; })},
        {with({{"bitrate_kbps", 1}}), expected([](CaptureSettings& s) { s.bitrateKbps = 500; })},
        {with({{"bitrate_kbps", 99999}}), expected([](CaptureSettings& s) { s.bitrateKbps = 12000; })},
        {with({{"keyframe_interval", 9999}}), expected([](CaptureSettings& s) { s.keyframeInterval = 600; })},
        {with({{"keyframe_interval", "5"}}), expected([](CaptureSettings&) {})},
        {with({{"rate_window_ms", 12345}}), expected([](CaptureSettings& s) { s.rate.windowMs = 12300; })},
        {with({{"rate_window_ms", 1000}}), expected([](CaptureSettings& s) { s.rate.windowMs = 2000; })},
        {with({{"burst_boost_percent", 50}, {"burst_boost_ms", 20000}, {"burst_trigger_percent", 10},
               {"starved_key_percent", -3}, {"burst_quiet_ms", 70000}, {"target_kbps", 7000},
               {"min_bitrate_kbps", 100}}),
         expected([](CaptureSettings& s) {
             // The four boost inputs are clamped together into this result. burst_quiet_ms caps at
             // 60000, min_bitrate_kbps rises to 500, and a target of 7000 passes unchanged.
             s.boost = {100, 10000, 50, 0};
             s.burstQuietMs = 60000;
             s.rate.targetKbps = 7000;
             s.rate.minBitrateKbps = 500;
         })},
    };
    for (const auto& [object, settings] : cases) {
        SCOPED_TRACE(object.dump());
        EXPECT_EQ(DdzWire::captureSettings(object), settings);
    }
    // A missing bitrate, a fractional fps or a boolean fps empties the whole result instead of
    // falling back to defaults.
    EXPECT_FALSE(DdzWire::captureSettings({{"fps", 10}}));
    EXPECT_FALSE(DdzWire::captureSettings({{"fps", 10.5}, {"bitrate_kbps", 3000}}));
    EXPECT_FALSE(DdzWire::captureSettings({{"fps", true}, {"bitrate_kbps", 3000}}));
}

TEST(DdzWire, ValueReaders) {
    // 1e300 and 18446744073709551615 are integral but outside the int64 range, so both read as
    // empty, like 3.5, true, "3" and null. 3.0 reads as 3.
    const json values = json::parse(R"([3, 3.0, 3.5, true, "3", -7, 1e300, 18446744073709551615, null])");
    std::vector<std::optional<std::int64_t>> integers;
    for (const auto& v : values) integers.push_back(DdzWire::integer(&v));
    EXPECT_EQ(integers, (std::vector<std::optional<std::int64_t>>{3, 3, {}, {}, {}, -7, {}, {}, {}}));
    EXPECT_EQ(DdzWire::integer(nullptr), std::nullopt);

    // Only JSON booleans count; 0, 1 and "true" read as empty.
    const json flags = json::parse(R"([true, false, 0, 1, "true"])");
    std::vector<std::optional<bool>> bools;
    for (const auto& v : flags) bools.push_back(DdzWire::boolean(&v));
    EXPECT_EQ(bools, (std::vector<std::optional<bool>>{true, false, {}, {}, {}}));
}

TEST(DdzWire, UplinkMessages) {
    // The dump lists keys alphabetically because nlohmann::json objects are ordered maps by
    // default. An empty session id is still sent as "".
    EXPECT_EQ(DdzWire::hello("").dump(),
              R"({"autoRecognize":true,"game":"ddz","gameApp":"jj","gameMode":"classic","gameScene":"lobby",)"
              R"("mode":"manual","platformName":"kvto","schema":3,"sessionId":"","type":"hello","video":true})");
    EXPECT_EQ(DdzWire::hello("abc")["sessionId"], "abc");
    EXPECT_EQ(DdzWire::videoStart().dump(), R"({"type":"video_start"})");
    EXPECT_EQ(DdzWire::bye().dump(), R"({"type":"bye"})");
    // Retry delays in seconds, doubling from half a second and capped at 10.
    EXPECT_EQ(std::vector<double>(DdzWire::retryLadder.begin(), DdzWire::retryLadder.end()),
              (std::vector<double>{0.5, 1, 2, 4, 8, 10}));
}

TEST(DdzWire, CloseDecisions) {
    using D = DdzCloseDecision;
    // fatal carries the text shown to the user; resetResume and retry carry nothing.
    auto fatal = [](std::string m) { return D{D::fatal{std::move(m)}}; };
    const std::string longReason(200, 'r');
    struct Case {
        int code;
        std::string reason;
        bool resuming;
        D decision;
    };
    // 4400 with an empty reason, or one that is "unsupported manual handshake" after trimming,
    // gives the fixed unsupported text. Any other reason is trimmed, quoted and cut to 120
    // user-perceived characters, so 119 'x' plus a two-code-point flag make exactly 120 and the
    // trailing 'z' is dropped. 4404 resets the resume only while resuming. Other codes in
    // 4400..4499 share the generic refusal, 4500 has its own text, and 4399, 4600, 1006 and 1000
    // retry.
    const std::vector<Case> cases = {
        {4400, "", false, fatal("服务暂不支持 iOS 斗地主，请等待服务端更新")},
        {4400, " \n unsupported manual handshake \t", false, fatal("服务暂不支持 iOS 斗地主，请等待服务端更新")},
        {4400, "  bad token  ", false, fatal("斗地主服务拒绝连接（服务端原因：bad token）")},
        {4400, longReason, false, fatal("斗地主服务拒绝连接（服务端原因：" + std::string(120, 'r') + "）")},
        // A flag is one character of two code points: the cut keeps it whole.
        {4400, std::string(119, 'x') + "\U0001F1E8\U0001F1F3z", false,
         fatal("斗地主服务拒绝连接（服务端原因：" + std::string(119, 'x') + "\U0001F1E8\U0001F1F3）")},
        {4403, "", true, fatal("平台账号、设备或斗地主权益未授权，请重新登录核对")},
        {4404, "gone", true, D{D::resetResume{}}},
        {4404, "gone", false, fatal("原会话不可用，请核对账号服务；未自动新建牌局")},
        {4409, "", false, fatal("连接已被另一页面接管")},
        {4500, "", false, fatal("牌局保存或恢复失败，请核对服务存储后重连；原资料保留")},
        {4450, "", false, fatal("斗地主服务拒绝连接，请核对权限与服务版本")},
        {4499, "", true, fatal("斗地主服务拒绝连接，请核对权限与服务版本")},
        {4399, "", false, D{D::retry{}}},
        {4600, "", false, D{D::retry{}}},
        {1006, "", true, D{D::retry{}}},
        {1000, "", false, D{D::retry{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.reason);
        EXPECT_EQ(DdzWire::closeDecision(c.code, c.reason, c.resuming), c.decision);
    }
}

TEST(DdzWire, PathSignatures) {
    using plat::InterfaceType;
    using plat::PathStatus;
    struct Case {
        plat::NetworkPath path;
        std::string signature;
    };
    // A path that is not satisfied, or has no interfaces, signs as its status alone. A satisfied
    // one adds the type and name of its first interface only, so wifi listed before wired gives
    // "wifi:wlan0".
    const std::vector<Case> cases = {
        {{PathStatus::unsatisfied, {{InterfaceType::wifi, "wlan0"}}}, "unsatisfied"},
        {{PathStatus::satisfied, {}}, "satisfied"},
        {{PathStatus::requiresConnection, {{InterfaceType::wired, "eth0"}}}, "requiresConnection"},
        {{PathStatus::satisfied, {{InterfaceType::wifi, "wlan0"}, {InterfaceType::wired, "eth0"}}}, "satisfied wifi:wlan0"},
        {{PathStatus::satisfied, {{InterfaceType::cellular, "wwan0"}}}, "satisfied cellular:wwan0"},
        {{PathStatus::satisfied, {{InterfaceType::wired, "eth0"}}}, "satisfied wired:eth0"},
        {{PathStatus::satisfied, {{InterfaceType::loopback, "lo"}}}, "satisfied loopback:lo"},
        {{PathStatus::satisfied, {{InterfaceType::other, "tun0"}}}, "satisfied other:tun0"},
    };
    for (const auto& c : cases) EXPECT_EQ(DdzWire::pathSignature(c.path), c.signature);
}

}  // namespace
}  // namespace tabloom
