/*
 * Checks GatewayMessage::parse, which turns a gateway's JSON text into one case of a variant, or
 * returns nullopt when the text is not a valid JSON object with a string "type". Most tests are
 * tables that runCases parses and compares whole against messages built with msg. The welcome
 * tests pull the nested Welcome, CaptureSettings or UplinkPolicy out of the variant instead.
 * Together the cases pin the lenient field readers, the range clamps, the saturation at 64-bit
 * limits and the length cuts on outside text. The helpers keep no state, so each case parses on
 * its own.
 */
#include "link/GatewayMessage.h"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

namespace tabloom {
namespace {

using M = GatewayMessage;

// An empty expected means parse must reject the text outright, not return an unknown message.
struct MessageCase {
    const char* text;
    std::optional<GatewayMessage> expected;
};

// Wraps one variant case in a GatewayMessage so table rows can compare whole messages with
// EXPECT_EQ.
GatewayMessage msg(M::Case value) { return GatewayMessage{std::move(value)}; }

// Starts from a default Welcome and applies a captureless lambda, which converts to this function
// pointer. Each expected welcome then names only the fields that differ from the defaults.
Welcome welcomeWith(void (*edit)(Welcome&)) {
    Welcome w;
    edit(w);
    return w;
}

// Builds the settings the parser should produce: defaults with the given fps and bitrate, and a
// keyframe interval of twice fps. That derived interval is what the parser gives when
// keyframe_interval is absent or unreadable, e.g. fps 10 gives 20. The optional edit then
// overrides single fields.
CaptureSettings capture(std::int64_t fps, std::int64_t bitrate, void (*edit)(CaptureSettings&) = nullptr) {
    CaptureSettings c = CaptureSettings::defaults;
    c.fps = fps;
    c.bitrateKbps = bitrate;
    c.keyframeInterval = fps * 2;
    if (edit) edit(c);
    return c;
}

// Records a failure and returns nullopt when the whole text is rejected. Otherwise it returns the
// welcome's capture, which is empty when capture was missing or rejected. std::get throws if the
// parsed case is not a welcome.
std::optional<CaptureSettings> welcomeCapture(const char* text) {
    auto parsed = GatewayMessage::parse(text);
    if (!parsed) {
        ADD_FAILURE() << text;
        return std::nullopt;
    }
    return std::get<M::welcome>(parsed->value).value.capture;
}

void runCases(const std::vector<MessageCase>& cases) {
    for (const MessageCase& test : cases) {
        // Attaches the input text to any failure reported inside this iteration.
        SCOPED_TRACE(test.text);
        EXPECT_EQ(GatewayMessage::parse(test.text), test.expected);
    }
}

// Truncated JSON, arrays, bare strings, a missing type and a non-string type are all rejections.
// Invalid UTF-8 in any field also rejects the whole message.
TEST(GatewayMessage, TextsThatAreNotMessages) {
    runCases({
        {"", std::nullopt},
        {"not json", std::nullopt},
        {R"({"type":"hud")", std::nullopt},
        {R"([{"type":"hud"}])", std::nullopt},
        {R"("welcome")", std::nullopt},
        {R"({"type":7})", std::nullopt},
        {R"({"type":null})", std::nullopt},
        {R"({"kind":"hud"})", std::nullopt},
        {"{\"type\":\"hud\",\"text\":\"\xff\"}", std::nullopt},  // invalid UTF-8
    });
}

TEST(GatewayMessage, EachDownlinkType) {
    HUDEvent hud;
    hud.text = "t";
    hud.main = "m";
    hud.mode = "mo";
    hud.state = "playing";
    hud.detail = "d";
    hud.hand = "AK";
    hud.board = "QJT";
    hud.atMs = 1234.5;
    hud.gen = 9;
    hud.headline = "h";
    hud.rows = {"a", "b"};
    // Only string entries of rows are kept: 1, null and the object are dropped, while "a" and "b"
    // remain. A rows value that is not an array leaves rows empty. Further down, hand_cost
    // truncates toward zero (12.7 gives 12, -3.9 gives -3). fatal is true only for true or 1, so
    // 0, 2 and "true" give false. Type names are case-sensitive: "Welcome" and "" become unknown,
    // carrying the type text.
    runCases({
        {R"({"type":"hud","text":"t","main":"m","mode":"mo","state":"playing","detail":"d","hand":"AK",)"
         R"("board":"QJT","at_ms":1234.5,"gen":9,"headline":"h","rows":["a",1,"b",null,{"x":1}]})",
         msg(M::hud{hud})},
        {R"({"type":"hud","rows":"a"})", msg(M::hud{})},
        {R"({"type":"advice","text":"加注","transport":"ws"})", msg(M::advice{"加注", "ws"})},
        {R"({"type":"gas","gas":42})", msg(M::gas{42})},
        {R"({"type":"gas"})", msg(M::gas{0})},
        {R"({"type":"hand_cost","cost":"12.7"})", msg(M::handCost{12})},
        {R"({"type":"hand_cost","cost":-3.9})", msg(M::handCost{-3})},
        {R"({"type":"advice_model","selected":"pro","active":"lite"})", msg(M::adviceModel{"pro", "lite"})},
        {R"({"type":"ai_level","selected":"high","active":"mid","message":"busy"})",
         msg(M::pineappleAiLevel{"high", "mid", "busy"})},
        {R"({"type":"auth_required","message":"again"})", msg(M::authRequired{"again"})},
        {R"({"type":"status","worker":"w1","stage":"ocr","message":"ok"})",
         msg(M::status{WorkerStatus{"w1", "ocr", "ok"}})},
        {R"({"type":"request_keyframe","anything":1})", msg(M::requestKeyframe{})},
        {R"({"type":"error","code":"E1","message":"bad","fatal":true})",
         msg(M::error{GatewayError{"E1", "bad", true}})},
        {R"({"type":"error","fatal":1})", msg(M::error{GatewayError{"", "", true}})},
        {R"({"type":"error","fatal":0})", msg(M::error{GatewayError{}})},
        {R"({"type":"error","fatal":"true"})", msg(M::error{GatewayError{}})},
        {R"({"type":"error","fatal":2})", msg(M::error{GatewayError{}})},
        {R"({"type":"pong","t":1700000000123})", msg(M::pong{1700000000123.0})},
        {R"({"type":"pong"})", msg(M::pong{0})},
        {R"({"type":"pong","t":"1e3"})", msg(M::pong{1000})},
        {R"({"type":"Welcome"})", msg(M::unknown{"Welcome"})},
        {R"({"type":""})", msg(M::unknown{""})},
        {R"({"type":"brand_new","x":[1]})", msg(M::unknown{"brand_new"})},
    });
}

TEST(GatewayMessage, Guidance) {
    // A guidance object wins over top-level title and detail. When guidance is not an object, the
    // top-level fields are read. A nested object with an empty title yields an empty Guidance,
    // even with a detail and a top-level title present.
    runCases({
        {R"({"type":"guidance","guidance":{"title":"横屏","detail":"请旋转"}})",
         msg(M::guidance{Guidance{"横屏", "请旋转"}})},
        {R"({"type":"guidance","title":"T","detail":"D"})", msg(M::guidance{Guidance{"T", "D"}})},
        {R"({"type":"guidance","guidance":"x","title":"T","detail":"D"})", msg(M::guidance{Guidance{"T", "D"}})},
        {R"({"type":"guidance","guidance":{"title":"","detail":"D"},"title":"T"})", msg(M::guidance{})},
        {R"({"type":"guidance"})", msg(M::guidance{})},
    });
}

// The string reader through a field read by it.
// A hostile gateway's texts of any length come out no longer than a screen
// shows, cut on a character and marked; real texts pass untouched.
TEST(GatewayMessage, OutsideTextsAreCutWhereTheyEnter) {
    const std::string word(100000, 'x');
    // Line-sized fields keep 255 characters and gain an ellipsis.
    const std::string line = std::string(255, 'x') + "…";
    // Paragraph-sized fields, such as hud detail and advice text, keep 511 characters and gain an
    // ellipsis.
    const std::string paragraph = std::string(511, 'x') + "…";
    const auto parse = [](const nlohmann::json& message) {
        auto parsed = GatewayMessage::parse(message.dump());
        if (!parsed) ADD_FAILURE() << "not a message";
        // Falls back to a pong so that a rejected message shows up as a mismatch instead of
        // throwing on an empty optional.
        return parsed.value_or(GatewayMessage{M::pong{}});
    };

    nlohmann::json hudMessage = {{"type", "hud"}, {"gen", 3}};
    for (const char* key : {"text", "main", "mode", "state", "detail", "hand", "board", "headline"}) hudMessage[key] = word;
    hudMessage["rows"] = std::vector<std::string>(1000, word);
    const HUDEvent hud = std::get<M::hud>(parse(hudMessage).value).value;
    for (const std::string* cut : {&hud.text, &hud.main, &hud.mode, &hud.state, &hud.hand, &hud.board, &hud.headline})
        EXPECT_EQ(*cut, line);
    EXPECT_EQ(hud.detail, paragraph);
    // Of the 1000 rows, only three are kept, and each is cut like a line.
    EXPECT_EQ(hud.rows, std::vector<std::string>(3, line));
    EXPECT_EQ(hud.gen, 3);

    EXPECT_EQ(parse({{"type", "guidance"}, {"title", word}, {"detail", word}}),
              msg(M::guidance{Guidance{line, paragraph}}));
    // The advice text is cut as a paragraph, but its transport is cut as a line.
    EXPECT_EQ(parse({{"type", "advice"}, {"text", word}, {"transport", word}}), msg(M::advice{paragraph, line}));
    EXPECT_EQ(parse({{"type", "error"}, {"code", word}, {"message", word}, {"fatal", true}}),
              msg(M::error{GatewayError{line, line, true}}));
    EXPECT_EQ(parse({{"type", "status"}, {"worker", word}, {"stage", word}, {"message", word}}),
              msg(M::status{WorkerStatus{line, line, line}}));
    EXPECT_EQ(parse({{"type", "auth_required"}, {"message", word}}), msg(M::authRequired{line}));
    EXPECT_EQ(parse({{"type", "ai_level"}, {"selected", word}, {"active", word}, {"message", word}}),
              msg(M::pineappleAiLevel{line, line, line}));
    // The type string itself is cut before it is stored in an unknown message.
    EXPECT_EQ(parse({{"type", word}}), msg(M::unknown{line}));

    // A real text, Chinese and emoji included, is kept as it came.
    const std::string real = "建议加注 3BB ♥A ♦K 🂡";
    EXPECT_EQ(parse({{"type", "advice"}, {"text", real}, {"transport", "ws"}}), msg(M::advice{real, "ws"}));
}

// Through the advice text field, the string reader prints numbers in short form: 12.0 gives "12",
// and the unsigned 64-bit maximum stays exact. Booleans become "1" or "0", and null, arrays and
// objects become empty.
TEST(GatewayMessage, StringReader) {
    auto advice = [](const char* value) {
        std::string text = std::string(R"({"type":"advice","text":)") + value + "}";
        auto parsed = GatewayMessage::parse(text);
        return parsed ? std::get<M::advice>(parsed->value).text : "<none>";
    };
    EXPECT_EQ(advice(R"("abc")"), "abc");
    EXPECT_EQ(advice("12"), "12");
    EXPECT_EQ(advice("-12"), "-12");
    EXPECT_EQ(advice("12.0"), "12");
    EXPECT_EQ(advice("2.5"), "2.5");
    EXPECT_EQ(advice("18446744073709551615"), "18446744073709551615");
    EXPECT_EQ(advice("true"), "1");
    EXPECT_EQ(advice("false"), "0");
    EXPECT_EQ(advice("null"), "");
    EXPECT_EQ(advice("[1]"), "");
    EXPECT_EQ(advice(R"({"a":1})"), "");
}

// The number readers through "gas" (int) and "pong" (double).
TEST(GatewayMessage, NumberReaders) {
    auto gas = [](const char* value) -> std::optional<std::int64_t> {
        auto parsed = GatewayMessage::parse(std::string(R"({"type":"gas","gas":)") + value + "}");
        // value() throws if the message is rejected, so each case must still parse as a gas
        // message.
        return std::get<M::gas>(parsed.value().value).value;
    };
    auto pong = [](const char* value) {
        auto parsed = GatewayMessage::parse(std::string(R"({"type":"pong","t":)") + value + "}");
        return std::get<M::pong>(parsed.value().value).t;
    };
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // Strings count only when the whole string is a number: " 8" and "8 " give 0. Within that
    // rule, "0x10" gives 16, "1e2" gives 100 and "+7" gives 7, while "nan" and "inf" give 0.
    // Fractions truncate toward zero. Out-of-range numbers and numeric strings saturate, e.g.
    // 18446744073709551615 gives the int64 maximum.
    struct IntCase {
        const char* json;
        std::int64_t expected;
    } ints[] = {
        {"12.9", 12},  {"-12.9", -12}, {R"("8")", 8},     {R"(" 8")", 0},   {R"("8 ")", 0},   {R"("")", 0},
        {R"("0x10")", 16}, {R"("1e2")", 100}, {R"("+7")", 7}, {R"("nan")", 0}, {R"("inf")", 0}, {R"("abc")", 0},
        {"true", 1},   {"false", 0},   {"null", 0},       {"[3]", 0},       {"1e300", max},   {"-1e300", min},
        {"18446744073709551615", max}, {"9223372036854775807", max}, {"-9223372036854775808", min},
        {R"("1e30")", max},
    };
    for (const IntCase& c : ints) EXPECT_EQ(gas(c.json), c.expected) << c.json;

    EXPECT_EQ(pong("2.25"), 2.25);
    // The double reader takes a quoted number, but gives 0 for a comma decimal, a trailing newline
    // or an object. true reads as 1.
    EXPECT_EQ(pong(R"("2.25")"), 2.25);
    EXPECT_EQ(pong(R"("2,25")"), 0);
    EXPECT_EQ(pong(R"("2.25\n")"), 0);
    EXPECT_EQ(pong("true"), 1);
    EXPECT_EQ(pong(R"({"t":1})"), 0);
}

TEST(GatewayMessage, WelcomeWithOnlyType) {
    auto parsed = GatewayMessage::parse(R"({"type":"welcome"})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::get<M::welcome>(parsed->value).value, Welcome{});
    const Welcome& w = std::get<M::welcome>(parsed->value).value;
    // Each of the five optional parts converts to false when only the type is given.
    EXPECT_FALSE(w.capture || w.gen || w.resumed || w.uplink || w.requestKeyframe);
}

TEST(GatewayMessage, WelcomeFields) {
    // An object fingerprint is written back with sorted keys, so b,a comes out as a,b. A string
    // fingerprint is kept as is, and the number 17 gives empty. request_keyframe takes 1 as true,
    // but "yes" leaves it unset, and resumed "1" is ignored. gen "3" gives 3 and -2.5 gives -2. A
    // server that is not an object is ignored, as is a top-level version. uplink {} gives the
    // uplink defaults, while an array uplink or a string capture gives none.
    runCases({
        {R"({"type":"welcome","session_id":"s1","server":{"version":"2.1","pipeline_fingerprint":{"b":[1,2],"a":"x"}},)"
         R"("request_keyframe":1,"gen":"3","resumed":false})",
         msg(M::welcome{welcomeWith([](Welcome& w) {
             w.sessionID = "s1";
             w.serverVersion = "2.1";
             w.pipelineFingerprint = R"({"a":"x","b":[1,2]})";
             w.requestKeyframe = true;
             w.gen = 3;
             w.resumed = false;
         })})},
        {R"({"type":"welcome","server":{"version":3,"pipeline_fingerprint":17},"request_keyframe":"yes","resumed":"1"})",
         msg(M::welcome{welcomeWith([](Welcome& w) { w.serverVersion = "3"; })})},
        {R"({"type":"welcome","server":"v2","version":"top"})", msg(M::welcome{})},
        {R"({"type":"welcome","server":{"pipeline_fingerprint":"fp-1"},"resumed":true,"gen":-2.5})",
         msg(M::welcome{welcomeWith([](Welcome& w) {
             w.pipelineFingerprint = "fp-1";
             w.resumed = true;
             w.gen = -2;
         })})},
        {R"({"type":"welcome","uplink":{}})",
         msg(M::welcome{welcomeWith([](Welcome& w) { w.uplink = UplinkPolicy::defaults; })})},
        {R"({"type":"welcome","uplink":[1]})", msg(M::welcome{})},
        {R"({"type":"welcome","capture":"fps=8"})", msg(M::welcome{})},
    });
}

TEST(GatewayMessage, WelcomeCaptureReadsAndClamps) {
    struct CaptureCase {
        const char* capture;
        std::optional<CaptureSettings> expected;
    };
    // A capture needs both fps and bitrate_kbps to read as integers, so " 8" or a missing key
    // drops the whole capture. Bitrate is not clamped: true gives 1 and -12.9 gives -12. The low
    // and high rows trace each clamp: boost percent 100–500, boost ms 250–10000, trigger 50–1000,
    // starved 0–100, quiet 0–60000, target 0–12000, min bitrate 500–12000 and window 2000–60000. A
    // window of 2550 reads as 2500, and a null target keeps its default.
    const CaptureCase cases[] = {
        {R"({"fps":60,"bitrate_kbps":50000})", capture(60, 50000)},
        {R"({"fps":"8","bitrate_kbps":true})", capture(8, 1)},
        {R"({"fps":" 8","bitrate_kbps":4000})", std::nullopt},
        {R"({"fps":8})", std::nullopt},
        {R"({"bitrate_kbps":8})", std::nullopt},
        {R"({"fps":12.9,"bitrate_kbps":-12.9})", capture(12, -12)},
        {R"({"fps":10,"bitrate_kbps":3000,"keyframe_interval":7})",
         capture(10, 3000, [](CaptureSettings& c) { c.keyframeInterval = 7; })},
        {R"({"fps":10,"bitrate_kbps":3000,"keyframe_interval":"x"})", capture(10, 3000)},
        {R"({"fps":10,"bitrate_kbps":1,"burst_boost_percent":50,"burst_boost_ms":1,"burst_trigger_percent":1,)"
         R"("starved_key_percent":-5,"burst_quiet_ms":-1,"target_kbps":-1,"min_bitrate_kbps":1,"rate_window_ms":1000})",
         capture(10, 1, [](CaptureSettings& c) {
             c.boost = {100, 250, 50, 0};
             c.burstQuietMs = 0;
             c.rate = {0, 500, 2000};
         })},
        {R"({"fps":10,"bitrate_kbps":1,"burst_boost_percent":900,"burst_boost_ms":99999,"burst_trigger_percent":5000,)"
         R"("starved_key_percent":101,"burst_quiet_ms":70000,"target_kbps":20000,"min_bitrate_kbps":20000,)"
         R"("rate_window_ms":99999})",
         capture(10, 1, [](CaptureSettings& c) {
             c.boost = {500, 10000, 1000, 100};
             c.burstQuietMs = 60000;
             c.rate = {12000, 12000, 60000};
         })},
        {R"({"fps":10,"bitrate_kbps":1,"rate_window_ms":2550,"burst_boost_percent":"250","target_kbps":null})",
         capture(10, 1, [](CaptureSettings& c) {
             c.rate.windowMs = 2500;
             c.boost.percent = 250;
         })},
        // Beyond the 64-bit range the values saturate instead of wrapping.
        {R"({"fps":1e300,"bitrate_kbps":-1e300})",
         capture(1, 1, [](CaptureSettings& c) {
             c.fps = std::numeric_limits<std::int64_t>::max();
             c.bitrateKbps = std::numeric_limits<std::int64_t>::min();
             // The derived interval is twice fps, so it saturates at the maximum as well.
             c.keyframeInterval = std::numeric_limits<std::int64_t>::max();
         })},
    };
    for (const CaptureCase& c : cases) {
        SCOPED_TRACE(c.capture);
        std::string text = std::string(R"({"type":"welcome","capture":)") + c.capture + "}";
        EXPECT_EQ(welcomeCapture(text.c_str()), c.expected);
    }
}

// Pins the default values that the clamp and pick cases above compare against.
TEST(GatewayMessage, DefaultsAsGiven) {
    const CaptureSettings& d = CaptureSettings::defaults;
    EXPECT_EQ(d.fps, 8);
    EXPECT_EQ(d.bitrateKbps, 4000);
    EXPECT_EQ(d.keyframeInterval, 16);
    EXPECT_EQ(d.boost, (BurstBoostSettings{300, 2000, 125, 15}));
    EXPECT_EQ(d.burstQuietMs, 10000);
    EXPECT_EQ(d.rate, (RateGovernorSettings{2500, 1500, 10000}));
    EXPECT_EQ(UplinkPolicy::defaults, (UplinkPolicy{2097152, 1500, 250, 2000, 5000}));
}

// An uplink key that reads as a number is clamped into its range: a ping of 10 gives 250, and a
// budget of 1.9e9 gives 67108864. A quoted number is not read, so "3000" keeps the ping default of
// 2000. The budget bottoms out at 65536 and the delay tops out at 30000. Booleans read as 1 or 0,
// fractions truncate (999.9 gives 999), and null or an array keeps the default.
TEST(UplinkPolicy, PickRule) {
    struct PolicyCase {
        const char* uplink;
        UplinkPolicy expected;
    };
    UplinkPolicy d = UplinkPolicy::defaults;
    const PolicyCase cases[] = {
        {R"({})", d},
        {R"({"ping_interval_ms":10})", {d.queueBudgetBytes, d.maxQueueDelayMs, d.keyframeRequestMinMs, 250, d.statsIntervalMs}},
        {R"({"ping_interval_ms":"3000"})", d},
        {R"({"queue_budget_bytes":1.9e9})", {67108864, 1500, 250, 2000, 5000}},
        {R"({"queue_budget_bytes":-1e300,"max_queue_delay_ms":99999,"keyframe_request_min_ms":true,)"
         R"("ping_interval_ms":999.9,"stats_interval_ms":null})",
         {65536, 30000, 1, 999, 5000}},
        {R"({"keyframe_request_min_ms":false,"stats_interval_ms":[1]})", {2097152, 1500, 0, 2000, 5000}},
    };
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.uplink);
        std::string text = std::string(R"({"type":"welcome","uplink":)") + c.uplink + "}";
        auto parsed = GatewayMessage::parse(text);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(std::get<M::welcome>(parsed->value).value.uplink, c.expected);
    }
    // With no JSON value to read, there is no policy at all.
    EXPECT_EQ(UplinkPolicy::parse(nullptr), std::nullopt);
}

// A fingerprint nested too deeply to write back as text reads as empty.
TEST(GatewayMessage, DeepNestingDoesNotCrash) {
    // Builds 200000 nested brackets; the message must still parse, and the fingerprint comes back
    // empty.
    std::string deep = R"({"type":"welcome","server":{"pipeline_fingerprint":)" + std::string(200000, '[') +
                       std::string(200000, ']') + "}}";
    auto parsed = GatewayMessage::parse(deep);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::get<M::welcome>(parsed->value).value.pipelineFingerprint, "");
}

}  // namespace
}  // namespace tabloom
