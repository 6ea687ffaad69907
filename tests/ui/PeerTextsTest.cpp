// Every text a peer sends that reaches a page of the three skins, at the
// length the downlink takes, in by the door it comes through (the gateway
// message as the client decodes it, the account name as the service's
// answer is kept), as the page hands it to its view: cut to a line or a
// paragraph, marked "…", before the view breaks it into lines.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "link/GatewayMessage.h"
#include "link/ShownText.h"
#include "session/ModelFixture.h"
#include "ui/ViewStateAccess.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/common/PageCatalog.h"

namespace tabloom {
namespace {

using nlohmann::json;
using Access = AppModelTestAccess;

const std::string session = "s1";

// One field's share of a message as large as the gateway client takes (4 MiB).
constexpr std::size_t fieldBytes = 2 * 1024 * 1024 - 1024;

std::string filled(const std::string& piece) {
    std::string text;
    while (text.size() + piece.size() <= fieldBytes) text += piece;
    return text;
}

void deliver(AppModel& model, const json& message) {
    const auto parsed = GatewayMessage::parse(message.dump());
    ASSERT_TRUE(parsed.has_value());
    Access::handle(model, UplinkEvent{UplinkEvent::message{*parsed, session}});
}

// How a peer's text gets into the model.
using Door = std::function<void(test::ModelFixture&, const std::string& text)>;

const Door advice = [](test::ModelFixture& f, const std::string& text) {
    AppModel& m = *f.model;
    deliver(m, {{"type", "advice"}, {"text", text}, {"transport", "demo"}});
};
const Door adviceTransport = [](test::ModelFixture& f, const std::string& text) {
    AppModel& m = *f.model;
    deliver(m, {{"type", "advice"}, {"text", "跟注"}, {"transport", text}});
};
const Door guidance = [](test::ModelFixture& f, const std::string& text) {
    AppModel& m = *f.model;
    deliver(m, {{"type", "guidance"}, {"title", text}, {"detail", text}});
};
// The model shows the message on its session's own platform only; that platform is the page's.
const Door aiLevel = [](test::ModelFixture& f, const std::string& text) {
    AppModel& m = *f.model;
    const auto parsed = GatewayMessage::parse(json{{"type", "ai_level"}, {"message", text}}.dump());
    ASSERT_TRUE(parsed.has_value());
    m.pineappleAiLevelMessage = std::get<GatewayMessage::pineappleAiLevel>(parsed->value).message;
};
const Door authRequired = [](test::ModelFixture& f, const std::string& text) {
    AppModel& m = *f.model;
    deliver(m, {{"type", "auth_required"}, {"message", text}});
};
// A fatal error as the stream client reads it: published, and its code and message the reason it failed.
const Door fatalError = [](test::ModelFixture& f, const std::string& text) {
    AppModel& m = *f.model;
    m.broadcasting = true;
    deliver(m, {{"type", "error"}, {"code", text}, {"message", text}, {"fatal", true}});
    const GatewayError error = **m.gatewayError;
    Access::handle(m, UplinkEvent{UplinkEvent::state{
                          UplinkState{UplinkState::failed{error.code + " " + error.message}}, session}});
};
// Kept from the service's answer by an earlier start, read when the model is made.
const Door storedAccountName = [](test::ModelFixture& fixture, const std::string& text) {
    fixture.defaults->set("tabloom.account.shared.accountName", text);
};

struct Row {
    const char* text;
    const Door& door;
    std::string page;
    std::string platform;
    // A text, or the last entry of a list.
    std::string key;
    std::size_t limit;
};

const std::size_t line = ShownText::lineLimit;
const std::size_t paragraph = ShownText::paragraphLimit;

const std::vector<Row>& rows() {
    static const std::vector<Row> all{
        {"advice", advice, "GamePage", "wpk", "advice", paragraph},
        {"advice's transport", adviceTransport, "GamePage", "wpk", "adviceTransport", line},
        {"guidance title", guidance, "HomePage", "wpk", "bannerTitles", line},
        {"guidance detail", guidance, "HomePage", "wpk", "bannerDetails", paragraph},
        {"guidance title", guidance, "ZRRunStatusPage", "wpk", "bannerTitles", line},
        {"guidance detail", guidance, "ZRRunStatusPage", "wpk", "bannerDetails", paragraph},
        {"guidance title", guidance, "QVSessionPage", "hh", "guidanceTitle", line},
        {"guidance detail", guidance, "QVSessionPage", "hh", "guidanceDetail", paragraph},
        {"AI level message", aiLevel, "PineappleCardPage", "hh", "aiLevelMessage", line},
        {"AI level message", aiLevel, "ZRPineappleSettingsCardPage", "hh", "aiLevelMessage", line},
        {"AI level message", aiLevel, "QVSessionPage", "hh", "aiLevelMessage", line},
        {"sign-in required message", authRequired, "LoginPage", "wpk", "message", line},
        {"sign-in required message", authRequired, "ZRLoginPage", "wpk", "noteText", line},
        {"sign-in required message", authRequired, "QVLoginPage", "hh", "message", line},
        {"fatal error as the connection status", fatalError, "GamePage", "majsoul", "majsoulStatus", line},
        {"account name", storedAccountName, "HomePage", "wpk", "accountText", line},
        {"account name", storedAccountName, "ZRAccountPage", "wpk", "displayName", line},
        {"account name", storedAccountName, "QVHomePage", "hh", "accountName", line},
    };
    return all;
}

// The value `row` names as the page hands it to its view, after its door let `text` in.
std::string shownValue(const Row& row, const std::string& text) {
    test::ModelFixture fixture;
    const bool beforeModel = &row.door == &storedAccountName;
    if (beforeModel) row.door(fixture, text);
    auto model = fixture.makeModel();
    fixture.scheduler.runUntilIdle();
    GameCatalog::openPlatformKeys() = {"wpk", "hh", "majsoul"};
    model->platform = row.platform;
    model->sessionID = session;
    if (!beforeModel) row.door(fixture, text);
    fixture.scheduler.runUntilIdle();

    PageEnvironment environment;
    environment.model = model;
    environment.starter = std::make_shared<BroadcastStarter>();
    const std::string game = row.platform == "hh" ? "pineapple" : row.platform == "majsoul" ? "majsoul" : "holdem";
    environment.arguments = {{"gameID", game}};
    const auto page = makePageModel(row.page, environment);
    if (!page) return "no page " + row.page;
    const ViewState state = page->snapshot();
    const auto& value = state.at(row.key);
    if (const auto* list = std::get_if<std::vector<std::string>>(&value)) return list->empty() ? "" : list->back();
    return std::get<std::string>(value);
}

TEST(PeerTexts, EveryPeerTextOnAPageIsCutBeforeItsLinesAreBroken) {
    // One long word, and characters that each hold the most bytes a text may give one.
    const std::pair<const char*, std::string> fillers[] = {
        {"letters", filled("x")},
        {"stacked marks", filled("a\u0301\u0302\u0303\u0304\u0305\u0306\u0307")},
    };
    for (const auto& [filler, text] : fillers) {
        for (const Row& row : rows()) {
            SCOPED_TRACE(std::string(row.text) + " on " + row.page + "." + row.key + ", " + filler);
            const std::string shown = LineBreaks::plain(shownValue(row, text));
            EXPECT_LE(TextUnits::characterCount(shown), row.limit);
            EXPECT_LE(shown.size(), row.limit * ShownText::bytesPerCharacter + std::string("…").size());
            EXPECT_TRUE(shown.ends_with("…")) << shown.substr(0, 60);
        }
    }
}

}  // namespace
}  // namespace tabloom
