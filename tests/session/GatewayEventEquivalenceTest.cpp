// Gateway events handled one by one by one real model, and routed through
// the event queue into another with the main thread draining at random
// moments: both must end with the same published values, overlay frames,
// stale-frame count, stored settings and day-log lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "link/StreamUplink.h"
#include "session/AppModel.h"
#include "session/ModelFixture.h"

namespace tabloom {
namespace {
// Named, so that its helpers stay apart from other tests' in a batched build.
namespace equivalence {

using Access = AppModelTestAccess;
using M = GatewayMessage;

// Events name their session by age: "@0" the current one, "@1" the one before.
constexpr const char* current = "@0";
// Age one names the session before the current one. While only one session has existed, it
// resolves to an id that no session carries.
constexpr const char* previous = "@1";

// One scripted step, played the same way on both twins: a gateway event, a drain of the
// main-thread scheduler, or a new session.
struct Step {
    enum class Kind { event, drain, sessionChange };
    Kind kind = Kind::event;
    // Holds session ages, not ids, until Twin::bound swaps in the twin's own id as the step is
    // played.
    UplinkEvent event;
    // Printed in failure messages so a failing sequence can be read back.
    std::string label;
};
using Steps = std::vector<Step>;

// Wraps any gateway message; the session defaults to the current one.
Step message(M::Case value, std::string label, const char* session = current) {
    return {Step::Kind::event, UplinkEvent{UplinkEvent::message{GatewayMessage{std::move(value)}, session}},
            std::move(label)};
}
// A nullopt session makes a state event tied to no session; bound leaves it unset.
Step state(UplinkState value, std::string label, std::optional<std::string> session = current) {
    return {Step::Kind::event, UplinkEvent{UplinkEvent::state{std::move(value), std::move(session)}}, std::move(label)};
}
Step hud(std::int64_t gen, const std::string& text, const std::string& hudState = "advice") {
    HUDEvent event;
    event.gen = gen;
    event.text = text;
    event.state = hudState;
    return message(M::hud{event}, "hud " + std::to_string(gen) + " " + text + " " + hudState);
}
// With fps, the welcome carries the default capture settings at that rate; without it, capture
// stays unset.
Step welcome(std::optional<std::int64_t> gen, bool resumed, std::optional<std::int64_t> fps = std::nullopt) {
    Welcome w;
    w.gen = gen;
    if (fps) {
        w.capture = CaptureSettings::defaults;
        w.capture->fps = *fps;
    }
    return {Step::Kind::event, UplinkEvent{UplinkEvent::welcome{w, resumed, current}},
            "welcome gen=" + (gen ? std::to_string(*gen) : "-") + " resumed=" + (resumed ? "1" : "0")};
}
Step status(const std::string& worker, const std::string& stage = "ocr", const std::string& text = "") {
    return message(M::status{WorkerStatus{worker, stage, text}}, "status " + worker + " " + stage + " " + text);
}
Step adviceModel(const std::string& active) { return message(M::adviceModel{"", active}, "adviceModel " + active); }
Step aiLevel(const std::string& active, const std::string& text = "") {
    return message(M::pineappleAiLevel{"high", active, text}, "ai_level " + active + " " + text);
}
Step authRequired(const std::string& text) { return message(M::authRequired{text}, "authRequired " + text); }
Step drain() { return {Step::Kind::drain, {}, "drain"}; }
Step sessionChange() { return {Step::Kind::sessionChange, {}, "session change"}; }

// One model on a private fixture, playing a pineapple platform so that
// every message kind has its effect.
class Twin {
public:
    // Each twin opens one broadcast and drains, so both start with one session.
    explicit Twin(bool queued) : queued_(queued) {
        // Written behind by a writer that never runs: what is stored is what
        // the suite holds, and no change waits for the disk.
        fixture_.defaults =
            std::make_shared<plat::Defaults>(fixture_.dir.path() / "standard.json", idleWriter_.makeQueue("writer"));
        fixture_.defaults->set("tabloom.platform", std::string("hh"));
        fixture_.makeModel();
        model().handleBroadcastChange(true);
        fixture_.scheduler.runUntilIdle();
        // The first session must exist at this point. Its id is recorded as @s0 for logLines and
        // as the target of @0 for bound.
        sessions_.push_back(**model().sessionID);
    }

    AppModel& model() { return *fixture_.model; }
    test::ModelFixture& fixture() { return fixture_; }

    // The twins differ only on an event. The queued twin routes it into the event queue, to be
    // handled at a later drain, while the other handles it at once. Drains and session changes run
    // alike on both.
    void play(const Step& step) {
        switch (step.kind) {
            case Step::Kind::event: {
                UplinkEvent event = bound(step.event);
                if (queued_)
                    Access::route(model(), event);
                else
                    Access::handle(model(), event);
                break;
            }
            case Step::Kind::drain:
                fixture_.scheduler.runUntilIdle();
                break;
            case Step::Kind::sessionChange:
                // What waited was posted before the change.
                fixture_.scheduler.runUntilIdle();
                model().loginRequired = false;
                // Stopping and restarting the broadcast yields the next session. Its id, or "none"
                // when none came, is recorded as the newest, so @0 and @1 each shift back by one.
                model().handleBroadcastChange(false);
                model().handleBroadcastChange(true);
                fixture_.scheduler.runUntilIdle();
                sessions_.push_back(model().sessionID->value_or("none"));
                break;
        }
    }

    // The day log with each session id written by its age.
    std::vector<std::string> logLines() {
        // Ids belong to each model, so each is swapped for its index before the two logs are
        // compared. Searching again after each replacement catches every occurrence in a line.
        std::vector<std::string> lines = fixture_.logLines();
        for (auto& line : lines)
            for (std::size_t i = 0; i < sessions_.size(); ++i)
                for (auto at = line.find(sessions_[i]); at != std::string::npos; at = line.find(sessions_[i]))
                    line.replace(at, sessions_[i].size(), "@s" + std::to_string(i));
        return lines;
    }

    // The count of frames the uplink dropped as stale.
    std::int64_t staleHUD() { return model().uplink->statsSnapshot().staleHUD; }

private:
    std::string idOf(const std::string& age) const {
        // @0 is the last recorded id and anything else is the one before. For example, with ids
        // {A, B}, @0 gives B and @1 gives A; with only {A}, @1 gives never.
        const std::size_t back = age == current ? 1 : 2;
        return sessions_.size() >= back ? sessions_[sessions_.size() - back] : "never";
    }
    // Every event alternative with a sessionID field gets it rebound: a plain string always, an
    // optional only when set, so a nullopt stays a sessionless event. Alternatives without the
    // field pass through unchanged.
    UplinkEvent bound(UplinkEvent event) const {
        std::visit(
            [this](auto& e) {
                if constexpr (requires { e.sessionID; }) {
                    if constexpr (std::is_same_v<decltype(e.sessionID), std::string>)
                        e.sessionID = idOf(e.sessionID);
                    else if (e.sessionID)
                        e.sessionID = idOf(*e.sessionID);
                }
            },
            event.value);
        return event;
    }

    bool queued_;
    // Declared before fixture_, so it is destroyed after the fixture, and the writer queue handed
    // to the defaults outlives them.
    plat::ManualScheduler idleWriter_;
    test::ModelFixture fixture_;
    std::vector<std::string> sessions_;
};

// Brackets each frame's text and detail so the two overlay histories can be compared by eye in a
// failure message.
std::string texts(const std::vector<HUDFrame>& frames) {
    std::string out;
    for (const auto& frame : frames) out += "「" + frame.text + "|" + frame.detail + "」";
    return out;
}

std::string describe(const Steps& steps) {
    std::string out;
    for (const auto& step : steps) out += "\n  " + step.label;
    return out;
}

// Plays `steps` both ways, on two models that have so far ended alike;
// returns the differences, empty when alike.
std::vector<std::string> differences(Twin& one, Twin& queued, const Steps& steps) {
    // Both twins take a step before either takes the next, so a session change falls at the same
    // point in each.
    for (const auto& step : steps) {
        one.play(step);
        queued.play(step);
    }
    // A closing drain empties the queued twin's queue; without it, events still waiting would show
    // up as differences.
    one.play(drain());
    queued.play(drain());

    std::vector<std::string> found;
    AppModel& a = one.model();
    AppModel& b = queued.model();
    auto same = [&](bool alike, const char* what) {
        if (!alike) found.push_back(what);
    };
    same(*a.uplinkState == *b.uplinkState, "uplinkState");
    // Only whether a session exists is compared, since each twin's ids are its own. The log
    // comparison covers ids through their ages.
    same(a.sessionID->has_value() == b.sessionID->has_value(), "sessionID");
    same(*a.welcome == *b.welcome, "welcome");
    same(*a.capture == *b.capture, "capture");
    same(*a.workerStatus == *b.workerStatus, "workerStatus");
    same(*a.hud == *b.hud, "hud");
    same(*a.advice == *b.advice && *a.adviceTransport == *b.adviceTransport, "advice");
    same(*a.guidance == *b.guidance, "guidance");
    same(*a.gatewayError == *b.gatewayError, "gatewayError");
    same(*a.gas == *b.gas && *a.gasKnown == *b.gasKnown, "gas");
    same(*a.handCost == *b.handCost, "handCost");
    same(*a.activeAdviceModel == *b.activeAdviceModel, "activeAdviceModel");
    same(*a.pineappleSettings == *b.pineappleSettings, "pineappleSettings");
    same(*a.pineappleAiLevelMessage == *b.pineappleAiLevelMessage, "pineappleAiLevelMessage");
    same(*a.loginRequired == *b.loginRequired && *a.loginMessage == *b.loginMessage, "sign-in");
    // Besides what is published, the generation read through test access and the uplink's
    // stale-frame count must also match.
    same(Access::hudGen(a) == Access::hudGen(b), "hudGen");
    same(one.staleHUD() == queued.staleHUD(), "staleHUD");
    const auto& shownA = one.fixture().overlay->shown;
    const auto& shownB = queued.fixture().overlay->shown;
    if (shownA != shownB) found.push_back("overlay frames " + texts(shownA) + " / " + texts(shownB));
    // The writer never runs, so the stored dictionary is exactly what each model set.
    same(one.fixture().defaults->dictionaryRepresentation() == queued.fixture().defaults->dictionaryRepresentation(),
         "stored settings");
    const auto linesA = one.logLines();
    const auto linesB = queued.logLines();
    // On a log mismatch both logs are printed, with lines marked 1 for one-by-one and q for
    // queued.
    if (linesA != linesB) {
        std::ostringstream out;
        out << "day log";
        for (const auto& line : linesA) out << "\n    1 " << line;
        for (const auto& line : linesB) out << "\n    q " << line;
        found.push_back(out.str());
    }
    return found;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += part + "; ";
    return out;
}

// Fixed sequences, each played on a fresh pair of twins so no earlier state carries in.
TEST(GatewayEventsThroughTheQueue, TheKnownCounterexamplesEndAlike) {
    const std::vector<Steps> cases = {
        {welcome(1, false), status("failed"), status("running")},
        {adviceModel("veskox"), adviceModel(""), adviceModel("turbo")},
        {authRequired("first"), authRequired("second")},
        {aiLevel("low", "省着用"), aiLevel("")},
        // The waiting frame is itself stale, and so is the one that replaces it.
        {welcome(5, false), hud(3, "a"), hud(4, "b"), hud(6, "c"), hud(2, "d")},
        {welcome(std::nullopt, false, 10), welcome(std::nullopt, true), welcome(2, true, 12), welcome(std::nullopt, false)},
        {welcome(1, false), hud(2, "a"), hud(3, "b"), hud(4, "b", "奇怪")},
        {message(M::gas{1}, "gas 1"), authRequired(""), message(M::gas{2}, "gas 2")},
    };
    for (const auto& steps : cases) {
        Twin one(false);
        Twin queued(true);
        EXPECT_EQ(joined(differences(one, queued, steps)), "") << describe(steps);
    }
}

// A random step; small pools of values, so that neighbours often share a kind.
Step randomStep(std::mt19937& rng) {
    // Options are wrapped in S so that std::array's deduction sees one type. Each option is
    // equally likely.
    auto pick = [&](auto... options) {
        const std::array values{options...};
        return values[std::uniform_int_distribution<std::size_t>(0, values.size() - 1)(rng)];
    };
    auto number = [&](int most) { return std::uniform_int_distribution<int>(0, most)(rng); };
    // One event in eight names the previous session.
    auto session = [&] { return number(7) == 0 ? previous : current; };
    using S = std::string;
    // number(18) gives 19 outcomes. hud takes three of them (cases 0 to 2), cases 16 to 18 fall to
    // a drain, and cases 11 and 15 mostly drain, so queued events are drained at many random
    // points.
    switch (number(18)) {
        case 0:
        case 1:
        case 2: {
            Step step = hud(number(5), pick(S("跟注"), S("弃牌")), pick(S("advice"), S("ok"), S("奇怪")));
            // hud() binds to the current session, so the session is overwritten afterwards on the
            // message it built.
            std::get<UplinkEvent::message>(step.event.value).sessionID = session();
            return step;
        }
        case 3: {
            const S text = pick(S("跟注"), S("弃牌"));
            return message(M::advice{text, pick(S("ws"), S("sse"))}, "advice " + text, session());
        }
        case 4: {
            const int n = number(3);
            return message(M::gas{n}, "gas " + std::to_string(n), session());
        }
        case 5: {
            const int n = number(3);
            return message(M::handCost{n}, "handCost " + std::to_string(n), session());
        }
        case 6:
            return number(1) ? message(M::guidance{Guidance{"横屏", "请横屏"}}, "guidance 横屏", session())
                             : message(M::guidance{std::nullopt}, "guidance none", session());
        case 7:
            return status(pick(S("failed"), S("stopped"), S("running")), pick(S("ocr"), S("")), pick(S(""), S("维护")));
        case 8: {
            const S code = pick(S("E1"), S("E2"));
            return message(M::error{GatewayError{code, "坏了", number(1) == 1}}, "error " + code, session());
        }
        case 9:
            return adviceModel(pick(S("vesko"), S("veskox"), S(""), S("turbo")));
        case 10:
            return aiLevel(pick(S("low"), S("mid"), S("high"), S(""), S("x")), pick(S(""), S("算力不足")));
        case 11:
            // authRequired one time in four, otherwise a drain.
            return number(3) == 0 ? authRequired(pick(S(""), S("first"), S("second"))) : drain();
        case 12:
            return pick(
                state(UplinkState{UplinkState::streaming{}}, "state streaming"),
                state(UplinkState{UplinkState::retrying{1, 0.5, "断"}}, "state retrying"),
                state(UplinkState{UplinkState::handshaking{}}, "state handshaking"),
                state(UplinkState{UplinkState::failed{"E9"}}, "state failed"),
                state(UplinkState{UplinkState::retrying{2, 1, "断"}}, "state retrying, no session", std::nullopt),
                state(UplinkState{UplinkState::streaming{}}, "state streaming, old session", previous));
        case 13: {
            const int gen = number(5);
            // A gen of 5 becomes no generation; the fps, when present, is 8 to 12.
            return welcome(gen == 5 ? std::nullopt : std::optional<std::int64_t>(gen), number(1) == 1,
                           number(1) ? std::optional<std::int64_t>(8 + number(4)) : std::nullopt);
        }
        case 14: {
            CaptureSettings capture = CaptureSettings::defaults;
            capture.fps = 10 + number(2);
            const int gen = number(5);
            const bool resumed = number(1) == 1;
            // ddzReady events are built directly, with a generation from 0 to 5 and a rate of 10
            // to 12.
            return {Step::Kind::event, UplinkEvent{UplinkEvent::ddzReady{capture, gen, resumed, current}},
                    "ddzReady gen=" + std::to_string(gen) + " resumed=" + (resumed ? "1" : "0")};
        }
        case 15:
            // A session change one time in five, otherwise a drain.
            return number(4) == 0 ? sessionChange() : drain();
        default:
            return drain();
    }
}

TEST(GatewayEventsThroughTheQueue, RandomSequencesEndAsHandledOneByOne) {
    // Each seed plays a run of sequences on one pair of models.
    constexpr int seeds = 50;
    // A run is 50 × 40 = 2000 sequences of 24 steps, 48000 steps in all, on 50 pairs of twins.
    // Each pair carries its state from one sequence into the next.
    constexpr int sequencesPerSeed = 40;
    constexpr int length = 24;
    // A new base each run; GATEWAY_EVENTS_SEED replays a reported seed.
    const char* replay = std::getenv("GATEWAY_EVENTS_SEED");
    // With a replayed seed only one pass runs, with i at 0, so the seed played is the reported
    // one.
    const unsigned base = replay ? static_cast<unsigned>(std::stoul(replay)) : std::random_device{}();
    for (int i = 0; i < (replay ? 1 : seeds); ++i) {
        const unsigned seed = base + static_cast<unsigned>(i);
        std::mt19937 rng(seed);
        Twin one(false);
        Twin queued(true);
        for (int n = 0; n < sequencesPerSeed; ++n) {
            Steps steps;
            for (int k = 0; k < length; ++k) steps.push_back(randomStep(rng));
            const auto found = differences(one, queued, steps);
            // ASSERT stops this seed at the first difference, since comparing twins that already
            // differ would show nothing more. The message carries the seed that replays it.
            ASSERT_TRUE(found.empty()) << "GATEWAY_EVENTS_SEED=" << seed << ", sequence " << n << ": " << joined(found)
                                       << describe(steps);
        }
    }
}

}  // namespace equivalence
}  // namespace
}  // namespace tabloom
