/*
 * Pins GatewayEventQueue's merging and back-pressure. push stores events, folding an assigning
 * message into the waiting one of the same kind and session, and returns true when the caller must
 * ask for a drain. take hands over everything in order and empties the queue. A read gate shared
 * with the client holds its reads once enough unmergeable events wait, and take releases them.
 */
#include "session/GatewayEventQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tabloom {
namespace {

using M = GatewayMessage;

// Every helper names session s1 unless told otherwise; describe marks only other sessions.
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

// One line per delivered event: enough to tell order, kind and value apart.
std::string describe(const UplinkEvent& event) {
    std::string line;
    if (std::holds_alternative<UplinkEvent::state>(event.value)) return "state";
    if (std::holds_alternative<UplinkEvent::welcome>(event.value)) return "welcome";
    const auto& m = std::get<UplinkEvent::message>(event.value);
    if (const auto* h = std::get_if<M::hud>(&m.value.value)) line = "hud " + h->value.text;
    if (const auto* a = std::get_if<M::advice>(&m.value.value)) line = "advice " + a->text;
    if (const auto* g = std::get_if<M::gas>(&m.value.value)) line = "gas " + std::to_string(g->value);
    if (const auto* c = std::get_if<M::handCost>(&m.value.value)) line = "handCost " + std::to_string(c->value);
    if (const auto* s = std::get_if<M::status>(&m.value.value)) line = "status " + s->value.worker;
    if (const auto* a = std::get_if<M::adviceModel>(&m.value.value)) line = "adviceModel " + a->active;
    if (m.sessionID != "s1") line += " @" + m.sessionID;
    return line;
}

// take empties the queue in one call, so each call reports everything pushed since the last.
std::vector<std::string> delivered(GatewayEventQueue& queue) {
    std::vector<std::string> lines;
    for (const auto& event : queue.take()) lines.push_back(describe(event));
    return lines;
}

TEST(GatewayEventQueue, MergesOnlyWhatAssignsAndKeepsTheOrder) {
    struct Case {
        const char* name;
        std::vector<UplinkEvent> pushed;
        std::vector<std::string> expected;
    };
    // A merged kind lands at the place of its newest push. For example, advice a, gas 1, handCost
    // 2, advice b, gas 3 become handCost 2, advice b, gas 3.
    const Case cases[] = {
        {"each assigning kind keeps its newest, last",
         {message(M::advice{"a", "ws"}), message(M::gas{1}), message(M::handCost{2}), message(M::advice{"b", "ws"}),
          message(M::gas{3})},
         {"handCost 2", "advice b", "gas 3"}},
        {"frames are all kept: the window logs each new one", {hud(1, "a"), hud(2, "b"), hud(1, "c")},
         {"hud a", "hud b", "hud c"}},
        {"a kept event closes the run before it",
         {message(M::gas{1}), retrying(), message(M::gas{2}), message(M::gas{3})}, {"gas 1", "state", "gas 3"}},
        {"state events and welcomes are never merged", {retrying(), retrying(), welcome(), welcome()},
         {"state", "state", "welcome", "welcome"}},
        {"a status may show a frame: kept",
         {message(M::status{WorkerStatus{"failed", "", ""}}), message(M::status{WorkerStatus{"running", "", ""}})},
         {"status failed", "status running"}},
        {"an unknown advice model is no assignment",
         {message(M::adviceModel{"", "veskox"}), message(M::adviceModel{"", ""}), message(M::adviceModel{"", "vesko"})},
         {"adviceModel veskox", "adviceModel ", "adviceModel vesko"}},
        {"sessions are kept apart",
         {message(M::gas{1}), message(M::gas{5}, "s2"), message(M::gas{2}), message(M::gas{6}, "s2")},
         {"gas 2", "gas 6 @s2"}},
    };
    for (const auto& c : cases) {
        GatewayEventQueue queue;
        for (const auto& event : c.pushed) queue.push(event);
        EXPECT_EQ(delivered(queue), c.expected) << c.name;
    }
}

TEST(GatewayEventQueue, AMergedFloodAsksForOneDrainAndHoldsOneEntry) {
    GatewayEventQueue queue;
    int drains = 0;
    // push returns true only for the first of the 100000. Each later gas replaces the waiting one,
    // which the drain already asked for will take.
    for (int i = 1; i <= 100000; ++i) drains += queue.push(message(M::gas{i})) ? 1 : 0;
    EXPECT_EQ(drains, 1);
    EXPECT_EQ(queue.size(), 1u);
    // A merged flood fills one slot, so it does not hold the client's reads.
    EXPECT_FALSE(queue.readGate()->held());
    EXPECT_EQ(delivered(queue), std::vector<std::string>{"gas 100000"});
    // Once drained, the next event asks for a drain again.
    EXPECT_TRUE(queue.push(message(M::gas{1})));
}

TEST(GatewayEventQueue, WhatCannotMergeHoldsTheClientsReadsUntilADrain) {
    GatewayEventQueue queue;
    const auto& gate = queue.readGate();
    int resumed = 0;
    // readLimit - 1 welcomes, which never merge, still let reads through; the readLimit-th welcome
    // closes the gate.
    for (std::size_t i = 1; i < GatewayEventQueue::readLimit; ++i) queue.push(welcome());
    // An admitted read does not run its callback: resumed is still 0 until the drain.
    EXPECT_TRUE(gate->admits([&] { ++resumed; }));
    queue.push(welcome());
    EXPECT_FALSE(gate->admits([&] { ++resumed; }));
    EXPECT_FALSE(gate->admits([&] { ++resumed; })) << "a second client waits as well";
    EXPECT_EQ(resumed, 0);

    // take returns all readLimit welcomes, runs the callback of each held read once (both
    // clients), and reopens the gate.
    EXPECT_EQ(queue.take().size(), GatewayEventQueue::readLimit);
    EXPECT_EQ(resumed, 2);
    EXPECT_FALSE(gate->held());
    EXPECT_TRUE(gate->admits([&] { ++resumed; }));
}

}  // namespace
}  // namespace tabloom
