#include "session/GatewayEventQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabloom {
namespace {

using M = GatewayMessage;

UplinkEvent message(M::Case value, const std::string& session = "s1") {
    return UplinkEvent{UplinkEvent::message{GatewayMessage{std::move(value)}, session}};
}
UplinkEvent hud(std::int64_t gen, const std::string& text, const std::string& session = "s1") {
    HUDEvent event;
    event.gen = gen;
    event.text = text;
    return message(M::hud{event}, session);
}
UplinkEvent retrying() { return UplinkEvent{UplinkEvent::state{UplinkState{UplinkState::retrying{1, 0.5, ""}}, "s1"}}; }
UplinkEvent welcome() { return UplinkEvent{UplinkEvent::welcome{Welcome{}, true, "s1"}}; }

// One line per delivered entry: enough to tell order, kind and value apart.
std::string describe(const GatewayEventQueue::Entry& entry) {
    std::string line;
    if (std::holds_alternative<UplinkEvent::state>(entry.event.value)) return "state";
    if (std::holds_alternative<UplinkEvent::welcome>(entry.event.value)) return "welcome";
    const auto& m = std::get<UplinkEvent::message>(entry.event.value);
    if (const auto* h = std::get_if<M::hud>(&m.value.value)) line = "hud " + h->value.text;
    if (const auto* a = std::get_if<M::advice>(&m.value.value)) line = "advice " + a->text;
    if (const auto* g = std::get_if<M::gas>(&m.value.value)) line = "gas " + std::to_string(g->value);
    if (const auto* c = std::get_if<M::handCost>(&m.value.value)) line = "handCost " + std::to_string(c->value);
    if (const auto* s = std::get_if<M::status>(&m.value.value)) line = "status " + s->value.worker;
    if (m.sessionID != "s1") line += " @" + m.sessionID;
    if (entry.staleBehind > 0) line += " stale=" + std::to_string(entry.staleBehind);
    return line;
}

std::vector<std::string> delivered(GatewayEventQueue& queue) {
    std::vector<std::string> lines;
    for (const auto& entry : queue.take()) lines.push_back(describe(entry));
    return lines;
}

TEST(GatewayEventQueue, DeliversWhatAUserMustSeeInOrder) {
    struct Case {
        const char* name;
        std::vector<UplinkEvent> pushed;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"the newest frame replaces the waiting one", {hud(1, "a"), hud(2, "b"), hud(3, "c")}, {"hud c"}},
        {"a frame before a state event is delivered before it",
         {hud(1, "a"), retrying(), hud(2, "b"), hud(3, "c")},
         {"hud a", "state", "hud c"}},
        {"state events are never merged", {retrying(), retrying(), welcome(), welcome()},
         {"state", "state", "welcome", "welcome"}},
        {"a newer frame goes after what came between",
         {hud(1, "a"), message(M::status{WorkerStatus{"failed", "", ""}}), hud(2, "b")},
         {"status failed", "hud b"}},
        {"older frames behind a waiting one are counted as stale",
         {hud(5, "a"), hud(4, "old"), hud(3, "older"), hud(5, "b")},
         {"hud b stale=2"}},
        {"generations are compared only within a run", {hud(5, "a"), welcome(), hud(1, "b")},
         {"hud a", "welcome", "hud b"}},
        {"sessions are kept apart", {hud(1, "a"), hud(1, "x", "s2"), hud(2, "b"), hud(2, "y", "s2")},
         {"hud b", "hud y @s2"}},
        {"each repeatable value keeps its newest",
         {message(M::advice{"a", "ws"}), message(M::gas{1}), message(M::handCost{2}), message(M::advice{"b", "ws"}),
          message(M::gas{3})},
         {"handCost 2", "advice b", "gas 3"}},
    };
    for (const auto& c : cases) {
        GatewayEventQueue queue;
        for (const auto& event : c.pushed) queue.push(event);
        EXPECT_EQ(delivered(queue), c.expected) << c.name;
    }
}

TEST(GatewayEventQueue, AFloodAsksForOneDrainAndHoldsOneEntry) {
    GatewayEventQueue queue;
    int drains = 0;
    for (int i = 1; i <= 100000; ++i) drains += queue.push(hud(i, std::to_string(i))) ? 1 : 0;
    EXPECT_EQ(drains, 1);
    EXPECT_EQ(queue.size(), 1u);
    EXPECT_EQ(delivered(queue), std::vector<std::string>{"hud 100000"});
    // Once drained, the next event asks for a drain again.
    EXPECT_TRUE(queue.push(message(M::gas{1})));
}

}  // namespace
}  // namespace tabloom
