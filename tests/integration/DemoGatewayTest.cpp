// The demo's gateway: the scenario scripts/run plays, read as the program
// reads it, and the stand-in serving every game family from the one base the
// program is given, as the real host does.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>

#include "core/DiagFile.h"
#include "core/OpenPlatformSync.h"
#include "core/TextUnits.h"
#include "link/DdzUplink.h"
#include "link/DdzWire.h"
#include "link/GatewayMessage.h"
#include "link/StreamUplink.h"
#include "overlay/PipState.h"
#include "platform/base/SerialQueue.h"
#include "platform/net/PathMonitor.h"
#include "standin/DdzGateway.h"
#include "standin/GatewayService.h"
#include "standin/Server.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Reads the scenario from the source tree. A missing or malformed file makes json::parse throw,
// which fails whichever test called it.
json demoScenario() {
    std::ifstream file(std::string(TABLOOM_SOURCE_DIR) + "/tools/standin/scenarios/demo.json");
    return json::parse(file);
}

// What one family's steps make the program show.
struct Shown {
    bool advice = false;     // a HUD frame in advice state
    // Like gas and handCost below, set once any step sends that kind of message.
    bool guidance = false;
    bool gas = false;
    bool handCost = false;
    bool rows = false;       // a HUD frame with strip rows
    // One entry per step the program could not read or whose HUD state it does not know; empty
    // when every step is understood.
    std::vector<std::string> problems;
};

// Each step's "send" object is dumped back to text and parsed as it would arrive on the wire. The
// flags are OR-ed, so a single matching step anywhere in the list is enough to set one.
Shown decode(const json& steps) {
    Shown shown;
    for (const auto& step : steps) {
        const auto message = GatewayMessage::parse(step.at("send").dump());
        // A step that fails to parse, or parses to the unknown alternative, is recorded and
        // skipped, so it sets no flag.
        if (!message || std::holds_alternative<GatewayMessage::unknown>(message->value)) {
            shown.problems.push_back("not a message the program knows: " + step.dump());
            continue;
        }
        if (const auto* hud = std::get_if<GatewayMessage::hud>(&message->value)) {
            // An unknown state is recorded as a problem, but the frame still counts towards the
            // flags below.
            if (!PipState::fromRawValue(hud->value.state)) shown.problems.push_back("unknown state " + hud->value.state);
            shown.advice |= hud->value.state == "advice";
            // Only a frame with exactly three rows and a non-empty headline counts as a strip
            // frame; two rows, or three with no headline, leave rows false.
            shown.rows |= hud->value.rows.size() == 3 && !hud->value.headline.empty();
        }
        shown.guidance |= std::holds_alternative<GatewayMessage::guidance>(message->value);
        shown.gas |= std::holds_alternative<GatewayMessage::gas>(message->value);
        shown.handCost |= std::holds_alternative<GatewayMessage::handCost>(message->value);
    }
    return shown;
}

TEST(DemoScenario, EveryGameFamilyGetsHudFramesABannerBalanceAndHandCost) {
    const json scenario = demoScenario();
    struct Family {
        const char* name;
        json steps;
        bool rows;
    };
    // The block family reads the top-level steps and the others read their entry under platforms;
    // only the two pineapple families are expected to show strip rows.
    const Family families[] = {
        {"block (wpk, aa)", scenario.at("steps"), false},
        {"pineapple ypk", scenario.at("platforms").at("ypk").at("steps"), true},
        {"pineapple hh", scenario.at("platforms").at("hh").at("steps"), true},
        {"mahjong", scenario.at("platforms").at("majsoul").at("steps"), false},
    };
    for (const auto& family : families) {
        SCOPED_TRACE(family.name);
        const Shown shown = decode(family.steps);
        // The streamed front() is only evaluated when the expectation fails, that is, when
        // problems is not empty.
        EXPECT_TRUE(shown.problems.empty()) << shown.problems.front();
        EXPECT_TRUE(shown.advice);
        EXPECT_TRUE(shown.guidance);
        EXPECT_TRUE(shown.gas);
        EXPECT_TRUE(shown.handCost);
        // Checked both ways: block and mahjong must not send strip frames, and the pineapple
        // families must.
        EXPECT_EQ(shown.rows, family.rows);
    }

    // Dou Di Zhu frames travel in its own updates, within its text limits.
    bool advice = false;
    for (const auto& hud : scenario.at("ddz").at("hud")) {
        const HUDEvent event = DdzWire::hudEvent(hud, 1);
        EXPECT_TRUE(PipState::fromRawValue(event.state)) << hud.dump();
        // Both limits count UTF-16 code units, not bytes: a 100-character Chinese text is 100
        // units though it takes 300 bytes in UTF-8.
        EXPECT_LE(TextUnits::utf16Length(event.text), 256U);
        EXPECT_LE(TextUnits::utf16Length(event.detail), 512U);
        advice |= event.state == "advice";
    }
    EXPECT_TRUE(advice);
}

// A Dou Di Zhu upgrade request with this Authorization header.
standin::RequestInfo ddzUpgrade(const std::string& authorization) {
    standin::RequestInfo request;
    request.method = "GET";
    request.path = request.target = "/ws/stream";
    request.headers = {{"sec-websocket-protocol", "tabloom-ddz-v1"}, {"x-tabloom-machine-id", "machine-1"}};
    // An empty string leaves the header out entirely rather than sending it blank; the last case
    // below relies on that.
    if (!authorization.empty()) request.headers["authorization"] = authorization;
    return request;
}

TEST(DemoScenario, ADdzGatewayWithoutItsOwnTokenStillWantsABearerToken) {
    struct Case {
        std::optional<json> token;  // nullopt: the default token
        std::string authorization;
        // The status the gateway refuses with; 0 means the upgrade is accepted.
        int refused;
    };
    // With the default token, only the exact "Bearer standin-token" gets in. With the token set to
    // null, any non-blank bearer value is accepted, while a blank or bare "Bearer", another
    // scheme, or no header at all is refused with 401.
    const Case cases[] = {
        {std::nullopt, "Bearer standin-token", 0},
        {std::nullopt, "Bearer eyJhbGciOiJIUzI1NiJ9.e30.sig", 401},
        {nullptr, "Bearer eyJhbGciOiJIUzI1NiJ9.e30.sig", 0},
        {nullptr, "Bearer  \t ", 401},
        {nullptr, "Bearer", 401},
        {nullptr, "Basic dXNlcjpwYXNz", 401},
        {nullptr, "", 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.authorization);
        json scenario = json::object();
        // nullopt leaves "token" out of the scenario, while nullptr sets it to JSON null; the two
        // make different gateways.
        if (c.token) scenario["token"] = *c.token;
        standin::DdzGateway gateway(scenario, nullptr);
        const auto accept = gateway.accept(ddzUpgrade(c.authorization));
        EXPECT_EQ(accept.refuseStatus, c.refused);
        // A handler is returned exactly when the upgrade is not refused.
        EXPECT_EQ(accept.handler != nullptr, c.refused == 0);
    }
}

// Events of a client, collected from its queue.
class Events {
public:
    void add(const UplinkEvent& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        // Notifying while holding the lock wakes any waiter to rescan the list with the new event
        // in it.
        changed_.notify_all();
    }
    // The first downlink message that matches; waits on real events.
    std::optional<GatewayMessage> waitForMessage(const std::function<bool(const GatewayMessage&)>& matches) {
        std::unique_lock lock(mutex_);
        std::optional<GatewayMessage> found;
        // The predicate runs before the first wait, so a message that arrived before this call is
        // still found. It returns the earliest match in arrival order, or nullopt once 30 seconds
        // pass without one.
        changed_.wait_for(lock, 30s, [&] {
            for (const auto& event : events_)
                if (const auto* m = std::get_if<UplinkEvent::message>(&event.value); m && matches(m->value)) {
                    found = m->value;
                    return true;
                }
            return false;
        });
        return found;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    // Grows for the life of the collector; nothing is ever removed.
    std::vector<UplinkEvent> events_;
};

bool isHud(const GatewayMessage& message) { return std::holds_alternative<GatewayMessage::hud>(message.value); }
// std::get throws std::bad_variant_access on a non-HUD message, so callers test isHud first.
const HUDEvent& hudOf(const GatewayMessage& message) { return std::get<GatewayMessage::hud>(message.value).value; }

class DemoGateway : public ::testing::Test {
protected:
    void SetUp() override {
        json scenario = demoScenario();
        // The same frames, sooner.
        scenario["ddz"]["hud_every_ms"] = 50;
        gateway = std::make_unique<standin::GatewayService>(scenario, nullptr, nullptr);
        gateway->install(server);
        // The base carries no path: every family below reaches the gateway from this one URL,
        // adding its own path where needed.
        base = "ws://127.0.0.1:" + std::to_string(server.start());
    }
    void TearDown() override { server.stop(); }

    std::string streamSession(const std::string& platform, Events& events) {
        // Each session replaces the handler, so events go to the collector passed in last. It is
        // captured by reference and must outlive the session.
        uplink->onEvent = [&events](const UplinkEvent& event) { events.add(event); };
        HelloContext context;
        context.streamURL = boost::urls::url(base + "/ws/stream");
        context.platform = platform;
        context.wsToken = "account-token";
        context.machineID = "machine-1";
        context.device = DeviceDescriptor{"x86_64", "Linux", "desk", "1.0", "1"};
        context.capture = CaptureSettings::defaults;
        return uplink->startSession(context);
    }

    // Declared before diag, so the directory exists when the log is created and is removed only
    // after it.
    test::TempDir dir;
    standin::Server server{standin::Server::Options{}};
    std::unique_ptr<standin::GatewayService> gateway;
    std::string base;
    // The uplink writes to a log of the test's own, never the user's.
    DiagFile diag{dir.path() / "logs"};
    // Declared after diag and destroyed first, so the uplink never outlives the log it holds a
    // pointer to.
    std::shared_ptr<StreamUplink> uplink =
        std::make_shared<StreamUplink>(plat::QueueFactory::system(), std::make_shared<plat::WebSocketSession>(), &diag);
};

TEST_F(DemoGateway, TheServerBaseServesTheOpenPlatformList) {
    auto defaults = std::make_shared<plat::Defaults>(dir.path() / "defaults.json");
    auto queue = plat::SerialQueue::make("test.main");
    auto sync = OpenPlatformSync::make(defaults, queue, OpenPlatformSync::sessionTransport);
    std::promise<OpenPlatformSync::Outcome> outcome;
    // set_value may run only once; the test waits for a single outcome.
    sync->refresh(base, [&outcome](OpenPlatformSync::Outcome result) { outcome.set_value(std::move(result)); });
    auto future = outcome.get_future();
    // Asserting on the timeout keeps get() from blocking forever when no outcome comes.
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    const auto result = future.get();
    const auto* fetched = std::get_if<OpenPlatformSync::Fetched>(&result);
    ASSERT_NE(fetched, nullptr) << "the program's fetch from the server base failed";
    // Every one of the five family keys must come back from the one base.
    for (const auto* key : {"wpk", "aa", "ypk", "hh", "majsoul"})
        EXPECT_NE(std::find(fetched->keys.begin(), fetched->keys.end(), key), fetched->keys.end()) << key;
}

TEST_F(DemoGateway, BlockAndPineappleSessionsGetTheirOwnFrames) {
    Events block;
    streamSession("wpk", block);
    const auto advice = block.waitForMessage([](const GatewayMessage& m) { return isHud(m) && hudOf(m).state == "advice"; });
    ASSERT_TRUE(advice);
    // Block frames carry their advice as text, with no strip rows.
    EXPECT_TRUE(hudOf(*advice).rows.empty());
    EXPECT_FALSE(hudOf(*advice).text.empty());
    // The same uplink is reused, so the first session is ended before the next one starts.
    uplink->endSession("next", false);

    Events strip;
    streamSession("hh", strip);
    const auto rows = strip.waitForMessage([](const GatewayMessage& m) { return isHud(m) && hudOf(m).state == "advice"; });
    ASSERT_TRUE(rows);
    EXPECT_EQ(hudOf(*rows).rows.size(), 3U);
    EXPECT_FALSE(hudOf(*rows).headline.empty());
    uplink->endSession("done", false);
    uplink->statsSnapshot();
}

TEST_F(DemoGateway, DouDiZhuSessionsOnTheSameBaseReachTheirGatewayWithTheAccountToken) {
    auto store = std::make_shared<DdzResumeStore>(std::make_shared<plat::Defaults>(dir.path() / "ddz.json"));
    auto ddz = DdzUplink::make(store, plat::QueueFactory::system(), std::make_shared<plat::WebSocketSession>(),
                               [] { return plat::PathMonitor::make(); }, &diag);
    Events events;
    ddz->setOnEvent([&events](const UplinkEvent& event) { events.add(event); });
    // The Dou Di Zhu client is given the same base and path as the stream sessions, with its own
    // account token.
    ddz->start(base + "/ws/stream", "an-account-token", "machine-1");
    const auto hud = events.waitForMessage([](const GatewayMessage& m) { return isHud(m) && hudOf(m).state == "advice"; });
    ddz->stop("test over");
    // An empty sync on the uplink's queue lets the work queued by stop run before events and ddz
    // go out of scope.
    ddz->queue()->sync([] {});
    // Asserted only after stopping, so the client is stopped even when no frame came.
    ASSERT_TRUE(hud) << "no Dou Di Zhu frame came";
    EXPECT_FALSE(hudOf(*hud).mode.empty());
}

}  // namespace
}  // namespace tabloom
