// An hour of any kind of gateway message, at a rate no real gateway sends,
// through the real clients, the session model and the floating window's
// controller into a real log file, in virtual time: the log keeps the
// lines written before the flood and grows by a bounded amount.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "link/DdzTexts.h"
#include "overlay/HUDDependencies.h"
#include "overlay/RemoteHUD.h"
#include "session/ModelFixture.h"
#include "support/FixedAdvanceMeasurer.h"

namespace tabloom {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// A window system that takes every request and does nothing.
struct QuietPipPlatform final : PipPlatform {
    bool isSupported() const override { return true; }
    void bind(std::shared_ptr<PipSourceView>, OverlayViewState&) override { bound = true; }
    void unbind() override { bound = false; }
    bool isBound() const override { return bound; }
    void setDelegate(std::weak_ptr<PipDelegate>) override {}
    void setAutoStart(bool) override {}
    bool isActive() const override { return false; }
    bool isPossible() const override { return true; }
    plat::ObserverToken observePossible(std::function<void(bool)>) override {
        return plat::ObserverToken([] {});
    }
    void start() override {}
    void stop() override {}
    void contentChanged() override {}
    bool bound = false;
};

constexpr double floodSeconds = 3600;
constexpr int messagesPerSecond = 10;
// Each kind writes a few lines a minute: an hour of all of them stays well below this.
constexpr std::uintmax_t hourBound = 1024 * 1024;
// Outside texts are cut, escapes included.
constexpr std::size_t maxLineBytes = 600;

std::string repeatedText(const std::string& piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// Characters a log line writes as escapes of eight bytes each: line and
// paragraph separators, a direction override, a C1 control, zero-width ones.
// A few in each text: more would only slow the flood.
const std::string escapes = "\u2028\u202E\u0085\u200B\u2029\u00AD";

std::string controlCharacters(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>(1 + i % 31);
    return text;
}

std::string ddzWelcome(bool resumed) { return test::welcomeText("ddz-session", 1, resumed, "capturing"); }

std::string ddzUpdate(std::int64_t sequence, const std::string& video, json hud = nullptr) {
    return test::updateText("ddz-session", 1, sequence, video, false, std::move(hud));
}

// The model with the real floating-window controller, over the fixture's fakes.
class FloodRig : public test::ModelFixture {
public:
    AppModel& make(const std::string& platform) {
        defaults->set("tabloom.platform", platform);
        hud = RemoteHUD::make(test::hudDependencies(std::make_shared<QuietPipPlatform>(), lifecycle, main, defaults,
                                                    measurer, diag.get()));
        auto s = services();
        s.overlay = hud;
        model = AppModel::make(std::move(s));
        model->bootstrap();
        run();
        return *model;
    }
    void run() { scheduler.runUntilIdle(); }
    test::FakeWebSocketTask& task() { return *sockets->tasks.back(); }
    void deliver(const std::string& text) {
        if (sockets->tasks.empty() || !task().deliverText(text)) return;  // ended: nothing more to read
        run();
    }

    // Starts a gateway session and welcomes it.
    void startSession() {
        make("wpk");
        model->handleBroadcastChange(true);
        run();
        ASSERT_FALSE(sockets->tasks.empty());
        task().open();
        deliver(json{{"type", "welcome"}, {"session_id", ""}, {"server", {{"version", "9"}}}}.dump());
    }
    void startDdzSession() {
        make("jj");
        model->handleBroadcastChange(true);
        run();
        ASSERT_FALSE(sockets->tasks.empty());
        task().open(std::string(DdzUplink::subprotocol));
        run();
        deliver(ddzWelcome(false));
    }

    // Calls `step(n)` messagesPerSecond times a second for an hour of virtual time.
    void flood(const std::function<void(std::int64_t n)>& step) {
        std::int64_t n = 0;
        for (int second = 0; second < floodSeconds; ++second) {
            for (int i = 0; i < messagesPerSecond; ++i) step(++n);
            scheduler.advance(1);
            logScheduler.runUntilIdle();
        }
    }

    std::uintmax_t logBytes() {
        logScheduler.runUntilIdle();
        const auto path = dir.path() / "logs" / "diag.log";
        return std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0;
    }

    test::FixedAdvanceMeasurer measurer;
    std::shared_ptr<RemoteHUD> hud;
};

std::string gateway(json message) { return message.dump(); }

struct FloodCase {
    const char* name;
    bool ddz;
    std::function<void(FloodRig&, std::int64_t)> step;
    // A piece of the lines the flood causes, if it causes any.
    const char* seen = nullptr;
};

std::string n_(std::int64_t n) { return std::to_string(n); }

// Every message type and event of the gateway protocols, and a connection that flaps.
const std::vector<FloodCase>& floodCases() {
    using F = FloodRig;
    static const std::vector<FloodCase> cases = {
        {"hud, distinct texts", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway({{"type", "hud"}, {"text", "牌 " + n_(n) + escapes}, {"state", "idle"}}));
         },
         "[pip] 悬浮窗 idle 「牌 "},
        {"hud, unknown states", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway({{"type", "hud"}, {"text", "t"}, {"state", "s" + n_(n) + escapes}}));
         },
         "[app/WRN] 未知 HUD state=s"},
        {"ai_level", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway(
                 {{"type", "ai_level"}, {"selected", "a" + n_(n) + escapes}, {"active", "b" + n_(n) + escapes}}));
         },
         "[app] 菠萝算力事件 selected=a"},
        {"advice", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway({{"type", "advice"}, {"text", "加注 " + n_(n)}}));
         }},
        // Each of these is stored in the settings file: one every ten seconds keeps the test quick.
        {"gas", false,
         [](F& f, std::int64_t n) {
             if (n % (10 * messagesPerSecond) == 0) f.deliver(gateway({{"type", "gas"}, {"gas", n}}));
         }},
        {"hand_cost", false,
         [](F& f, std::int64_t n) {
             if (n % (10 * messagesPerSecond) == 0) f.deliver(gateway({{"type", "hand_cost"}, {"cost", n}}));
         }},
        {"advice_model", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway({{"type", "advice_model"}, {"selected", n_(n)}, {"active", n_(n)}}));
         }},
        {"guidance", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway({{"type", "guidance"}, {"title", "g" + n_(n)}}));
         }},
        {"status, worker failed", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway({{"type", "status"}, {"worker", "failed"}, {"message", "down " + n_(n) + escapes}}));
         },
         "「云识别服务异常」 副=down "},
        {"error", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway({{"type", "error"}, {"code", "e" + n_(n) + escapes}, {"message", "m" + escapes}}));
         },
         "[uplink] 网关错误 code=e"},
        {"error, fatal", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway({{"type", "error"}, {"code", "e" + n_(n) + escapes}, {"fatal", true}}));
         },
         "fatal=true"},
        {"auth_required", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway({{"type", "auth_required"}, {"message", "m" + n_(n)}}));
         },
         "[app] 网关报鉴权失效"},
        {"pong", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway({{"type", "pong"}, {"t", n}}));
         }},
        {"request_keyframe", false,
         [](F& f, std::int64_t) {
             f.deliver(gateway({{"type", "request_keyframe"}}));
         }},
        {"welcome, again and again", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway({{"type", "welcome"},
                                {"session_id", "other " + n_(n) + escapes},
                                {"resumed", n % 2 == 0},
                                {"server", {{"version", n_(n) + escapes}}}}));
         },
         "⚠️ welcome.session_id=other "},
        {"unknown types", false,
         [](F& f, std::int64_t n) {
             f.deliver(gateway({{"type", "t" + n_(n) + escapes}}));
         },
         "[uplink] 忽略未知下行 type=t"},
        {"unreadable texts", false,
         [](F& f, std::int64_t n) { f.deliver("not json " + n_(n) + repeatedText(escapes, 20) + "\xff"); },
         "[uplink] 下行消息无法解析(not json "},
        {"binary frames", false,
         [](F& f, std::int64_t n) {
             if (!f.sockets->tasks.empty())
                 f.task().deliver(plat::WebSocketIncoming{true, Bytes(static_cast<std::size_t>(n % 1000 + 1), 7)});
             f.run();
         },
         "[uplink] 忽略下行二进制帧 "},
        {"welcome and close at once", false,
         [](F& f, std::int64_t n) {
             if (n % messagesPerSecond != 1) return;  // a cycle a second, with its retry
             f.scheduler.advance(0.5);
             f.task().open();
             f.deliver(gateway({{"type", "welcome"}, {"session_id", ""}, {"resumed", false}}));
             const std::string reason = controlCharacters(123);
             f.task().closeFromServer(1000, Bytes(reason.begin(), reason.end()));
             f.run();
         },
         "[uplink] 连接断开:服务器关闭 code=1000 "},
        {"Dou Di Zhu hud, distinct texts", true,
         [](F& f, std::int64_t n) {
             f.deliver(
                 ddzUpdate(n + 1, "capturing", {{"text", "牌 " + n_(n) + escapes}, {"state", "idle"}, {"gen", 1}}));
         },
         "[pip] 悬浮窗 idle 「牌 "},
        {"Dou Di Zhu video idle and capturing", true,
         [](F& f, std::int64_t n) {
             if (n % messagesPerSecond != 1) return;
             // Idle while capturing drops the connection; the retry is welcomed capturing again.
             f.deliver(ddzUpdate(n + 1, "idle"));
             f.scheduler.advance(0.5);
             f.task().open(std::string(DdzUplink::subprotocol));
             f.run();
             f.deliver(ddzWelcome(true));
         },
         "[ddz] 连接断开:云端画面上传已中断"},
    };
    return cases;
}

// One test a kind, so that each has the time a sanitizer build needs.
class PeerFlood : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PeerFlood, AnHourOfAnyGatewayMessageKeepsTheFirstLinesAndAddsLittle) {
    const FloodCase& c = floodCases()[GetParam()];
    {
        FloodRig fresh;
        c.ddz ? fresh.startDdzSession() : fresh.startSession();
        if (testing::Test::HasFatalFailure()) return;
        const Lines before = fresh.logLines();
        ASSERT_FALSE(before.empty());
        const auto bytesBefore = fresh.logBytes();
        fresh.flood([&](std::int64_t n) { c.step(fresh, n); });
        const Lines after = fresh.logLines();
        if (c.seen) {
            EXPECT_TRUE(std::any_of(after.begin(), after.end(), [&](const std::string& line) {
                return line.find(c.seen) != std::string::npos;
            })) << "the flood reached its component";
        }
        for (const auto& line : after) EXPECT_LE(line.size(), maxLineBytes) << line.substr(0, 200);
        ASSERT_GE(after.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin())) << "the start-up and session lines stay";
        EXPECT_LT(fresh.logBytes() - bytesBefore, hourBound) << after.back();
    }
}

// The log's queue is full and its thread held while a flood comes: the lines
// from before stay, the queued ones follow in order, then the exact count of
// what did not fit, and the flood's lines are written again once it runs.
TEST(PeerFloodHeldLog, AFloodIntoAFullQueueKeepsTheFirstLinesAndCountsTheRest) {
    const FloodCase& c = floodCases().front();
    const auto floodFor = [&](FloodRig& f, int seconds, bool logRuns) {
        std::int64_t n = 0;
        for (int second = 0; second < seconds; ++second) {
            for (int i = 0; i < messagesPerSecond; ++i) c.step(f, ++n);
            f.scheduler.advance(1);
            if (logRuns) f.logScheduler.runUntilIdle();
        }
    };
    constexpr int seconds = 120;
    // What the same flood writes with the log free.
    FloodRig free;
    free.startSession();
    if (testing::Test::HasFatalFailure()) return;
    const std::size_t freeBefore = free.logLines().size();
    floodFor(free, seconds, true);
    const std::size_t floodLines = free.logLines().size() - freeBefore;
    ASSERT_GT(floodLines, 0u);

    FloodRig held;
    held.startSession();
    if (testing::Test::HasFatalFailure()) return;
    const Lines before = held.logLines();
    for (std::size_t i = 0; i < DiagFile::maxQueuedLines; ++i) held.diag->append("[t] queued " + n_(i));
    floodFor(held, seconds, false);
    const Lines after = held.logLines();

    ASSERT_EQ(after.size(), before.size() + DiagFile::maxQueuedLines + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(after[before.size()], "[t] queued 0");
    EXPECT_EQ(after[after.size() - 2], "[t] queued " + n_(DiagFile::maxQueuedLines - 1));
    EXPECT_EQ(after.back(), DiagFile::droppedText(floodLines));

    floodFor(held, seconds, true);
    const Lines later = held.logLines();
    EXPECT_TRUE(std::any_of(later.begin() + static_cast<std::ptrdiff_t>(after.size()), later.end(),
                            [&](const std::string& line) { return line.find(c.seen) != std::string::npos; }))
        << "the flood is written again once the queue runs";
}

// A text as bad as a peer may send: a megabyte of characters that escape,
// and for a raw message 4 MiB with stray bytes.
const std::string& worstText() {
    static const std::string text = repeatedText("\u2028\u202E\u0085\u200B\u2060\u00AD\u180E", 1024 * 1024 / 17);
    return text;
}
// Dou Di Zhu messages are refused over 256 KB.
const std::string& worstDdzText() {
    static const std::string text = worstText().substr(0, 100 * 1024 / 17 * 17);
    return text;
}
const std::string& worstRaw() {
    static const std::string text = repeatedText("\u2028\u202E\xc2\x85\u200B\xff", 4 * 1024 * 1024 / 13);
    return text;
}
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

struct WorstCase {
    const char* name;
    std::function<void(FloodRig&)> run;
    // A piece of the line the text reaches.
    const char* seen;
};

// Every kind of line that quotes a peer's text, with the worst text in each
// of its places. The other kinds quote none: numbers and the program's own
// words (binary frames, new session, connect, backlog, screen size, the
// loopback's packets and edges, Dou Di Zhu video, silence and stale resume,
// auth_required).
const std::vector<WorstCase>& worstCases() {
    using F = FloodRig;
    const auto& w = worstText();
    static const std::vector<WorstCase> cases = {
        {"unreadable", [](F& f) { f.startSession(); f.deliver("not json " + worstRaw()); },
         "[uplink] 下行消息无法解析(not json "},
        {"error",
         [&w](F& f) {
             f.startSession();
             f.deliver(gateway({{"type", "error"}, {"code", w}, {"message", w}}));
         },
         "[uplink] 网关错误 code="},
        {"error, fatal",
         [&w](F& f) {
             f.startSession();
             f.deliver(gateway({{"type", "error"}, {"code", w}, {"message", w}, {"fatal", true}}));
         },
         "fatal=true"},
        {"unknown type", [&w](F& f) { f.startSession(); f.deliver(gateway({{"type", w}})); }, "[uplink] 忽略未知下行 type="},
        {"welcome", [&w](F& f) {
             f.startSession();
             f.deliver(gateway({{"type", "welcome"}, {"session_id", w}, {"server", {{"version", w}}}}));
         },
         "[uplink] ⚠️ welcome.session_id="},
        {"welcome's server", [&w](F& f) {
             f.startSession();
             f.deliver(gateway({{"type", "welcome"}, {"session_id", ""}, {"server", {{"version", w}}}}));
         },
         "[uplink] welcome resume=true server="},
        {"close reason", [&w](F& f) { f.startSession(); f.task().closeFromServer(1000, bytesOf(w)); f.run(); },
         "[uplink] 连接断开:服务器关闭 code=1000 "},
        {"hud", [&w](F& f) {
             f.startSession();
             f.deliver(gateway({{"type", "hud"}, {"text", w}, {"detail", w}, {"state", "idle"}}));
         },
         "[pip] 悬浮窗 idle 「"},
        {"hud state",
         [&w](F& f) {
             f.startSession();
             f.deliver(gateway({{"type", "hud"}, {"text", "t"}, {"state", w}}));
         },
         "[app/WRN] 未知 HUD state="},
        {"ai_level", [&w](F& f) {
             f.startSession();
             f.deliver(gateway({{"type", "ai_level"}, {"selected", w}, {"active", w}, {"message", w}}));
         },
         "[app] 菠萝算力事件 selected="},
        {"status, worker failed", [&w](F& f) {
             f.startSession();
             f.deliver(gateway({{"type", "status"}, {"worker", "failed"}, {"message", w}}));
         },
         "「云识别服务异常」 副="},
        {"Dou Di Zhu hud", [&w = worstDdzText()](F& f) {
             f.startDdzSession();
             f.deliver(ddzUpdate(2, "capturing", {{"text", w}, {"detail", w}, {"state", "idle"}, {"gen", 1}}));
         },
         "[pip] 悬浮窗 idle 「"},
        {"Dou Di Zhu video error", [&w = worstDdzText()](F& f) {
             f.startDdzSession();
             auto update = json::parse(ddzUpdate(2, "error"));
             update["video"]["text"] = w;
             f.deliver(update.dump());
         },
         "[ddz] 连接断开:云端识别中断:"},
        {"Dou Di Zhu unreadable", [](F& f) { f.startDdzSession(); f.deliver(worstRaw()); }, "[ddz/WRN] 下行不合规("},
        {"Dou Di Zhu close reason",
         [&w](F& f) {
             f.startDdzSession();
             f.task().closeFromServer(4400, bytesOf(w));
             f.run();
         },
         "[ddz/WRN] 斗地主连接失败:"},
        {"Dou Di Zhu session id", [](F& f) {
             // Eight characters, each a letter under a hundred marks: within what may be stored.
             const std::string id = repeatedText("e" + repeatedText("\u0301", 100), 8);
             f.make("jj");
             f.model->handleBroadcastChange(true);
             f.run();
             f.task().open(std::string(DdzUplink::subprotocol));
             f.run();
             f.deliver(test::welcomeText(id, 1, false, "capturing"));
         },
         "[ddz] welcome 会话 e"},
        {"Dou Di Zhu subprotocol", [&w](F& f) {
             f.make("jj");
             f.model->handleBroadcastChange(true);
             f.run();
             f.task().open(w);
             f.run();
         },
         "[ddz/WRN] 服务端未回显子协议("},
    };
    return cases;
}

TEST(PeerLines, EveryLineQuotingAPeersWorstTextStaysShort) {
    for (const WorstCase& c : worstCases()) {
        SCOPED_TRACE(c.name);
        FloodRig rig;
        c.run(rig);
        const Lines lines = rig.logLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(c.seen) != std::string::npos;
        })) << "the text reached its line";
        for (const auto& line : lines) EXPECT_LE(line.size(), maxLineBytes) << line.substr(0, 200);
    }
}

// Every kind the gateway can flood, all at once, into a day log that is
// nearly full: the file is trimmed on the way, and the day's first lines stay.
TEST(PeerFloodDay, EveryGatewayKindAtOnceIntoAFullDayLogKeepsTheFirstLines) {
    FloodRig rig;
    rig.startSession();
    if (testing::Test::HasFatalFailure()) return;
    const Lines startUp = rig.logLines();
    // The rest of a busy day, up to a little below the bound.
    const auto path = rig.dir.path() / "logs" / "diag.log";
    for (int i = 0; rig.logBytes() + 64 * 1024 < static_cast<std::uintmax_t>(DiagFile::maxFileBytes); ++i) {
        for (int j = 0; j < 100; ++j)
            rig.diag->append("[t] earlier " + n_(i) + "." + n_(j) + " " + std::string(100, '.'));
        rig.logScheduler.runUntilIdle();
    }
    const std::vector<std::string> gatewayKinds = {"hud, distinct texts", "hud, unknown states", "ai_level",
                                                   "status, worker failed", "error", "welcome, again and again",
                                                   "unknown types", "unreadable texts", "binary frames"};
    std::vector<const FloodCase*> steps;
    for (const auto& c : floodCases())
        if (std::find(gatewayKinds.begin(), gatewayKinds.end(), c.name) != gatewayKinds.end()) steps.push_back(&c);
    ASSERT_EQ(steps.size(), gatewayKinds.size());

    constexpr int seconds = 20 * 60;
    const auto before = rig.logBytes();
    // Two minutes, before the file is full, make a thirtieth of the hour.
    std::uintmax_t firstMinutes = 0;
    std::int64_t n = 0;
    for (int second = 0; second < seconds; ++second) {
        ++n;
        for (const FloodCase* step : steps) step->step(rig, n * messagesPerSecond);  // each kind once a second
        rig.scheduler.advance(1);
        rig.logScheduler.runUntilIdle();
        if (second == 2 * 60 - 1) firstMinutes = rig.logBytes() - before;
    }
    const Lines after = rig.logLines();
    ASSERT_GE(after.size(), startUp.size());
    EXPECT_TRUE(std::equal(startUp.begin(), startUp.end(), after.begin())) << "the day's first lines stay";
    EXPECT_EQ(std::count(after.begin(), after.end(), DiagFile::trimmedText()), 1) << "trimmed once on the way";
    EXPECT_LE(std::filesystem::file_size(path), static_cast<std::uintmax_t>(DiagFile::maxFileBytes));
    for (const auto& line : after) EXPECT_LE(line.size(), maxLineBytes) << line.substr(0, 200);
    EXPECT_LT(firstMinutes, 64u * 1024) << "not yet trimmed when measured";
    std::cout << steps.size() << " gateway kinds at once: " << firstMinutes * 30 << " bytes an hour\n";
}

INSTANTIATE_TEST_SUITE_P(EveryKind, PeerFlood, ::testing::Range<std::size_t>(0, floodCases().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& kind) {
                             std::string name;
                             for (const char c : std::string(floodCases()[kind.param].name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

}  // namespace
}  // namespace tabloom
