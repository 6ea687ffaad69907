/*
 * Checks PipState's eight cases: allCases lists them in declaration order, rawValue and
 * fromRawValue convert both ways, parsing accepts only exact spelling, and tint gives each state
 * its colour.
 */
#include "overlay/PipState.h"

#include <gtest/gtest.h>

#include <string>

namespace tabloom {
namespace {

TEST(PipState, RawValuesRoundTripInDeclarationOrder) {
    const char* names[] = {"idle",           "waiting",  "thinking", "advice",
                           "out",            "adjustSettings", "occluded", "netDown"};
    // The count is asserted first, so indexing both arrays by the same position cannot run past
    // either.
    ASSERT_EQ(PipState::allCases().size(), std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i) {
        PipState state = PipState::allCases()[i];
        EXPECT_EQ(state.rawValue(), names[i]);
        auto parsed = PipState::fromRawValue(names[i]);
        ASSERT_TRUE(parsed.has_value()) << names[i];
        EXPECT_EQ(*parsed, state);
    }
}

// Any change of case, surrounding spaces, a different separator, or the empty string yields no
// value.
TEST(PipState, RawValueMatchIsExact) {
    for (const char* raw : {"", "Idle", "ADVICE", " advice", "advice ", "adjustsettings", "net_down"})
        EXPECT_FALSE(PipState::fromRawValue(raw).has_value()) << '"' << raw << '"';
}

TEST(PipState, Tints) {
    struct Case {
        PipState state;
        Color tint;
    } cases[] = {
        {PipState::idle, {0.62, 0.62, 0.62, 1}},       {PipState::waiting, {0.62, 0.62, 0.62, 1}},
        {PipState::thinking, {0.95, 0.62, 0.11, 1}},   {PipState::advice, {0.10, 0.72, 0.42, 1}},
        {PipState::out, {0.85, 0.28, 0.28, 1}},        {PipState::adjustSettings, {1.0, 0.76, 0.20, 1}},
        {PipState::occluded, {1.0, 0.76, 0.20, 1}},    {PipState::netDown, {0.95, 0.70, 0.20, 1}},
    };
    // Some states share a tint: idle with waiting, and adjustSettings with occluded.
    for (const Case& c : cases) EXPECT_EQ(c.state.tint(), c.tint) << c.state.rawValue();
}

}  // namespace
}  // namespace tabloom
