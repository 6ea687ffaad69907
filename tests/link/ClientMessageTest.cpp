/*
 * Checks the exact JSON text ClientMessage produces for each client message, and that serialize
 * refuses what it cannot write. The factories build nlohmann json values; serialize turns one into
 * an optional string, and wire maps a refusal to "<not sent>" so a golden comparison shows it
 * plainly. The expected texts list keys alphabetically, as nlohmann's default object type keeps
 * them sorted.
 */
#include "link/ClientMessage.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

using nlohmann::json;

std::string wire(const json& message) { return ClientMessage::serialize(message).value_or("<not sent>"); }

// A fixed hello context; device lists model, os, name, app version and build, as the hello golden
// text maps them.
HelloContext context() {
    HelloContext c;
    c.streamURL = boost::urls::url("wss://gw.example.test/stream");
    c.platform = "wpk";
    c.wsToken = "tok";
    c.machineID = "m-1";
    c.device = {"x86_64", "Linux 6.1", "desk", "1.2.0", "42"};
    return c;
}

// Stats fields map to wire names, such as droppedBacklog to dropped_budget; without rttMs,
// ping_rtt_ms is written as null, and with it as the number. Settings values pass through as
// given, including null and nested arrays.
TEST(ClientMessage, GoldenTexts) {
    UplinkStats stats;
    stats.framesIn = 10;
    stats.framesSent = 8;
    stats.droppedBacklog = 1;
    stats.droppedWaitingKeyframe = 2;
    stats.droppedDelay = 3;
    stats.keyframesSent = 4;
    stats.reconnects = 5;
    UplinkStats withRtt = stats;
    withRtt.rttMs = 37;

    struct Golden {
        json message;
        const char* text;
    } cases[] = {
        {ClientMessage::bye(), R"({"type":"bye"})"},
        {ClientMessage::broadcast(true), R"({"on":true,"type":"broadcast"})"},
        {ClientMessage::broadcast(false), R"({"on":false,"type":"broadcast"})"},
        {ClientMessage::screen(720, 1280), R"({"height":1280,"type":"screen","width":720})"},
        {ClientMessage::ping(1767225600123), R"({"t":1767225600123,"type":"ping"})"},
        {ClientMessage::stats(stats, 4096),
         R"({"dropped_budget":1,"dropped_delay":3,"dropped_wait_key":2,"frames_in":10,"keyframes":4,)"
         R"("ping_rtt_ms":null,"queue_bytes":4096,"reconnects":5,"sent":8,"type":"stats"})"},
        {ClientMessage::stats(withRtt, 0),
         R"({"dropped_budget":1,"dropped_delay":3,"dropped_wait_key":2,"frames_in":10,"keyframes":4,)"
         R"("ping_rtt_ms":37,"queue_bytes":0,"reconnects":5,"sent":8,"type":"stats"})"},
        {ClientMessage::settings({{"early_action", true}, {"advice_model", "pro"}, {"squid_multipliers", nullptr}}),
         R"({"advice_model":"pro","early_action":true,"squid_multipliers":null,"type":"settings"})"},
        {ClientMessage::settings({{"squid_multipliers", json::array({json::array({2, 3}), json::array({4, 5})})}}),
         R"({"squid_multipliers":[[2,3],[4,5]],"type":"settings"})"},
    };
    for (const Golden& golden : cases) EXPECT_EQ(wire(golden.message), golden.text);
}

// With empty settings no settings key is written; given settings appear as an object. The defaults
// give h264 at 8 fps and 4000 kbps; the first case overrides fps and bitrate, and width and height
// come from the third and fourth arguments.
TEST(ClientMessage, HelloShapes) {
    CaptureSettings capture = CaptureSettings::defaults;
    capture.fps = 15;
    capture.bitrateKbps = 3000;
    EXPECT_EQ(wire(ClientMessage::hello(context(), "sess-1", 0, 0, capture, false, {})),
              R"({"capture":{"bitrate_kbps":3000,"codec":"h264","fps":15},)"
              R"("credentials":{"machine_id":"m-1","ws_token":"tok"},)"
              R"("device":{"app_version":"1.2.0","build":"42","model":"x86_64","name":"desk","os":"Linux 6.1"},)"
              R"("platform":"wpk","resume":false,"schema":1,"screen":{"height":0,"width":0},)"
              R"("session_id":"sess-1","type":"hello"})");

    GatewaySettings settings{{"squid_multipliers", json::array({1, 2, 4})}, {"advice_model", "lite"}};
    EXPECT_EQ(wire(ClientMessage::hello(context(), "sess-1", 1080, 1920, CaptureSettings::defaults, true, settings)),
              R"({"capture":{"bitrate_kbps":4000,"codec":"h264","fps":8},)"
              R"("credentials":{"machine_id":"m-1","ws_token":"tok"},)"
              R"("device":{"app_version":"1.2.0","build":"42","model":"x86_64","name":"desk","os":"Linux 6.1"},)"
              R"("platform":"wpk","resume":true,"schema":1,"screen":{"height":1920,"width":1080},)"
              R"("session_id":"sess-1","settings":{"advice_model":"lite","squid_multipliers":[1,2,4]},"type":"hello"})");
}

// serialize returns nullopt for a top-level value that is not an object, and for a string that is
// not valid UTF-8, whether in the hello's device name or in a settings value.
TEST(ClientMessage, UnwritableMessagesAreNotSent) {
    EXPECT_EQ(ClientMessage::serialize(json::array({1})), std::nullopt);
    EXPECT_EQ(ClientMessage::serialize(json("text")), std::nullopt);
    HelloContext bad = context();
    bad.device.name = "desk\xff";
    EXPECT_EQ(ClientMessage::serialize(ClientMessage::hello(bad, "s", 0, 0, CaptureSettings::defaults, false, {})),
              std::nullopt);
    EXPECT_EQ(ClientMessage::serialize(ClientMessage::settings({{"advice_model", "\xc3"}})), std::nullopt);
}

}  // namespace
}  // namespace tabloom
