// What the longest texts a gateway can send cost the UI thread on the pages
// that show them: a message as large as the downlink takes (4 MiB), decoded
// where the gateway client reads it (its own queue: counter decode_ms, not
// UI-thread time), then on the UI thread the published value, the page's
// snapshot, the line breaks the view asks for (as QmlLineBreaks does, with
// its QString round trip) and the text item's layout at the page column's
// width, with Qt's offscreen platform. Target: a few milliseconds each.
//
// advice:   the game page's raw advice card;
// guidance: the banner on the home and game pages (title and detail);
// status:   the gateway's fatal error as the mahjong page's connection line;
// aiLevel:  the Pineapple card's status line.
// Each in the worst fillers found: Chinese (the dictionary's words), ASCII
// letters (one long word), digits and measure words ("第 1 个"), unmatched
// 「 and characters stacked with marks (most bytes a character may hold).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "link/GatewayMessage.h"
#include "session/AppModel.h"
#include "session/ModelFixture.h"
#include "ui/common/BroadcastStarter.h"
#include "ui/common/LineBreaks.h"
#include "ui/default/GamePage.h"
#include "ui/default/HomePage.h"
#include "ui/default/PineappleCardPage.h"

namespace {

using namespace tabloom;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The session whose events the model takes.
const std::string session = "bench-session";

// The gateway client's limit on one downlink message.
constexpr std::size_t downlinkBytes = 4 * 1024 * 1024;
// What the text of one field may fill: the message holds two fields at most.
constexpr std::size_t fieldBytes = downlinkBytes / 2 - 1024;

// Fewer characters on the page than this: the text did not reach it.
constexpr qsizetype minimumShown = 100;

std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() + piece.size() <= bytes) text += piece;
    return text;
}

struct Filler {
    const char* name;
    std::string piece;
};

const std::vector<Filler>& fillers() {
    static const std::vector<Filler> all{
        {"chinese", "遇到识别不准、没有建议等问题时，写一句发生了什么、出现过程和大概时间"},
        {"letters", "x"},
        {"counts", "第 1 个节点是 3 条、对应 2 倍，倍率 2–8，"},
        {"quotes", "「"},
        // A letter with seven marks: fifteen bytes, just within what a kept character may hold.
        {"stacked", "a\u0301\u0302\u0303\u0304\u0305\u0306\u0307"},
    };
    return all;
}

// One text item of the pages: wrapping plain text, bold at the callout size,
// as wide as the page column leaves a card's text (480 less the card's padding).
class TextItem {
public:
    TextItem() {
        component_.setData(R"(import QtQuick
Text { width: 452; wrapMode: Text.Wrap; textFormat: Text.PlainText; font.pixelSize: 16; font.bold: true })",
                           QUrl());
        item_.reset(qobject_cast<QQuickItem*>(component_.create()));
    }
    bool ready() const { return item_ != nullptr; }
    // Draws `text` as a view's binding does; the characters it drew.
    qsizetype show(const std::string& text) {
        const auto start = Clock::now();
        const QString wrapped = QString::fromStdString(LineBreaks::wrapped(QString::fromStdString(text).toStdString()));
        const auto broken = Clock::now();
        item_->setProperty("text", wrapped);
        benchmark::DoNotOptimize(item_->property("contentHeight").toDouble());
        breaksMs += std::chrono::duration<double, std::milli>(broken - start).count();
        layoutMs += std::chrono::duration<double, std::milli>(Clock::now() - broken).count();
        return wrapped.size();
    }
    // Time spent in the line breaks and in the item's layout.
    double breaksMs = 0;
    double layoutMs = 0;

private:
    QQmlEngine engine_;
    QQmlComponent component_{&engine_};
    std::unique_ptr<QQuickItem> item_;
};

struct Pages {
    Pages() : model(fixture.makeModel()) {
        fixture.scheduler.runUntilIdle();
        GameCatalog::openPlatformKeys() = {"wpk", "hh", "majsoul"};
        HomePage::Dependencies deps;
        deps.model = model;
        deps.starter = starter;
        deps.mainQueue = fixture.main;
        deps.logDays = [] { return std::vector<std::string>{}; };
        home = std::make_shared<HomePage>(std::move(deps));
        game = std::make_shared<GamePage>(
            GamePage::Dependencies{model, starter, fixture.overlay, "holdem", "test", "码上 Tabloom"});
        mahjong = std::make_shared<GamePage>(
            GamePage::Dependencies{model, starter, fixture.overlay, "majsoul", "test", "码上 Tabloom"});
        pineapple = std::make_shared<PineappleCardPage>(model, ZRPineappleActions{});
        model->sessionID = session;
    }
    test::ModelFixture fixture;
    std::shared_ptr<AppModel> model;
    std::shared_ptr<BroadcastStarter> starter = std::make_shared<BroadcastStarter>();
    std::shared_ptr<HomePage> home;
    std::shared_ptr<GamePage> game, mahjong;
    std::shared_ptr<PineappleCardPage> pineapple;
};

std::string textOf(const ViewState& state, const std::string& key) { return std::get<std::string>(state.at(key)); }
std::vector<std::string> listOf(const ViewState& state, const std::string& key) {
    return std::get<std::vector<std::string>>(state.at(key));
}

// Runs one message of `kind` through the UI thread's steps; false when the page did not show it.
using Deliver = bool (*)(Pages&, const GatewayMessage&, TextItem&);

bool deliverAdvice(Pages& pages, const GatewayMessage& message, TextItem& item) {
    pages.model->platform = "wpk";
    AppModelTestAccess::handle(*pages.model, UplinkEvent{UplinkEvent::message{message, session}});
    const ViewState state = pages.game->snapshot();
    benchmark::DoNotOptimize(item.show(textOf(state, "adviceTransport")));
    return item.show(textOf(state, "advice")) > minimumShown;
}

bool deliverGuidance(Pages& pages, const GatewayMessage& message, TextItem& item) {
    AppModelTestAccess::handle(*pages.model, UplinkEvent{UplinkEvent::message{message, session}});
    const ViewState state = pages.home->snapshot();
    const auto titles = listOf(state, "bannerTitles");
    const auto details = listOf(state, "bannerDetails");
    if (titles.empty()) return false;
    benchmark::DoNotOptimize(item.show(titles.back()));
    return item.show(details.back()) > minimumShown;
}

// The failed state the stream client makes of a fatal error, as the mahjong page shows it.
bool deliverStatus(Pages& pages, const GatewayMessage& message, TextItem& item) {
    const auto* error = std::get_if<GatewayMessage::error>(&message.value);
    if (!error) return false;
    const GatewayError& e = error->value;
    pages.model->platform = "majsoul";
    pages.model->broadcasting = true;
    AppModelTestAccess::handle(*pages.model, UplinkEvent{UplinkEvent::message{message, session}});
    AppModelTestAccess::handle(
        *pages.model,
        UplinkEvent{UplinkEvent::state{UplinkState{UplinkState::failed{e.message.empty() ? e.code : e.code + " " + e.message}},
                                    session}});
    return item.show(textOf(pages.mahjong->snapshot(), "majsoulStatus")) > minimumShown;
}

bool deliverAiLevel(Pages& pages, const GatewayMessage& message, TextItem& item) {
    const auto* level = std::get_if<GatewayMessage::pineappleAiLevel>(&message.value);
    if (!level) return false;
    // Shown only for the session's own platform, as the model checks.
    pages.model->pineappleAiLevelMessage = level->message;
    return item.show(textOf(pages.pineapple->snapshot(), "aiLevelMessage")) > minimumShown;
}

json messageOf(const std::string& kind, const std::string& text) {
    if (kind == "advice") return {{"type", "advice"}, {"text", text}, {"transport", text}};
    if (kind == "guidance") return {{"type", "guidance"}, {"title", text}, {"detail", text}};
    if (kind == "status") return {{"type", "error"}, {"code", text}, {"message", text}, {"fatal", true}};
    return {{"type", "ai_level"}, {"selected", "high"}, {"active", "high"}, {"message", text}};
}

void longestText(benchmark::State& bench, const std::string& kind, Deliver deliver, const Filler& filler) {
    TextItem item;
    if (!item.ready()) {
        bench.SkipWithError("no text item");
        return;
    }
    Pages pages;
    const std::string message = messageOf(kind, repeated(filler.piece, fieldBytes)).dump();
    double decodeMs = 0, breaksMs = 0, layoutMs = 0;
    std::int64_t decodes = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        const auto decodeStart = Clock::now();
        const auto parsed = GatewayMessage::parse(message);
        decodeMs += std::chrono::duration<double, std::milli>(Clock::now() - decodeStart).count();
        ++decodes;
        // A page shows each change anew: start from no text.
        item.show("");
        item.breaksMs = item.layoutMs = 0;
        pages.model->advice = "";
        pages.model->guidance = std::nullopt;
        pages.model->pineappleAiLevelMessage = "";
        bench.ResumeTiming();
        if (!parsed || !deliver(pages, *parsed, item)) {
            bench.SkipWithError("the page did not show the text");
            break;
        }
        breaksMs += item.breaksMs;
        layoutMs += item.layoutMs;
    }
    bench.counters["message_bytes"] = static_cast<double>(message.size());
    if (decodes == 0) return;
    bench.counters["decode_ms"] = decodeMs / static_cast<double>(decodes);
    bench.counters["breaks_ms"] = breaksMs / static_cast<double>(decodes);
    bench.counters["layout_ms"] = layoutMs / static_cast<double>(decodes);
}

void registerAll() {
    const std::pair<const char*, Deliver> kinds[] = {
        {"advice", deliverAdvice}, {"guidance", deliverGuidance}, {"status", deliverStatus}, {"aiLevel", deliverAiLevel}};
    for (const auto& [kind, deliver] : kinds)
        for (const Filler& filler : fillers())
            benchmark::RegisterBenchmark((std::string("BM_Longest/") + kind + "/" + filler.name).c_str(),
                                         [kind = std::string(kind), deliver = deliver, &filler](benchmark::State& bench) {
                                             longestText(bench, kind, deliver, filler);
                                         })
                ->Unit(benchmark::kMillisecond)
                ->Iterations(20);
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
