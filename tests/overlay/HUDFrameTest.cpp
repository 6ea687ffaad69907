#include "overlay/HUDFrame.h"
#include "link/ShownText.h"
#include "overlay/PipLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

namespace tabloom {
namespace {

using Source = HUDFrame::Source;

// Every field is set away from its default, so each edit in the tests below changes exactly one
// field from a known value.
HUDFrame sample() {
    HUDFrame frame;
    frame.text = "加注";
    frame.state = PipState::advice;
    frame.detail = "底池 12";
    frame.main = "跟注";
    frame.mode = "锦标赛";
    frame.hand = "AsKd";
    frame.board = "2c3d4h";
    frame.atMs = 1700000000123.0;
    frame.source = Source{Source::server{3}};
    frame.platform = "wpk";
    frame.headline = "头 A";
    frame.rows = {"中 B", "尾 C"};
    return frame;
}

// Each edit changes one field; the last one only reorders rows, so equality compares rows in order
// and not as a set.
TEST(HUDFrame, EveryFieldTakesPartInEquality) {
    std::function<void(HUDFrame&)> edits[] = {
        [](HUDFrame& f) { f.text += "!"; },
        [](HUDFrame& f) { f.state = PipState::thinking; },
        [](HUDFrame& f) { f.detail.clear(); },
        [](HUDFrame& f) { f.main.clear(); },
        [](HUDFrame& f) { f.mode.clear(); },
        [](HUDFrame& f) { f.hand = "AsKh"; },  // never drawn, still compared
        [](HUDFrame& f) { f.board.clear(); },
        [](HUDFrame& f) { f.atMs += 0.5; },
        [](HUDFrame& f) { f.source = Source{Source::local{}}; },
        [](HUDFrame& f) { f.platform = "aa"; },
        [](HUDFrame& f) { f.headline.clear(); },
        [](HUDFrame& f) { f.rows.push_back("弃 D"); },
        [](HUDFrame& f) { f.rows = {"尾 C", "中 B"}; },
    };
    EXPECT_EQ(sample(), sample());
    for (auto& edit : edits) {
        HUDFrame changed = sample();
        edit(changed);
        EXPECT_NE(changed, sample());
    }
}

// Texts that already fit must come back unchanged, and overlong ones must be cut to their limit.
TEST(HUDFrame, ShownCarriesEveryFieldAndCutsOnlyLongTexts) {
    // A frame whose texts already fit comes back equal: no field is dropped.
    EXPECT_EQ(sample().shown(), sample());

    // Each text is 10 characters past its limit; single-line fields use lineLimit and detail uses
    // the larger paragraphLimit.
    const std::string longLine(ShownText::lineLimit + 10, 'x');
    const std::string longParagraph(ShownText::paragraphLimit + 10, 'y');
    HUDFrame frame = sample();
    for (std::string* text : {&frame.text, &frame.main, &frame.mode, &frame.hand, &frame.board, &frame.platform,
                              &frame.headline})
        *text = longLine;
    frame.detail = longParagraph;
    frame.rows = {longLine, "b", "c", "d", "e"};
    const HUDFrame shown = frame.shown();
    // A cut text keeps limit − 1 characters and ends in "…", so it is exactly at the limit.
    const std::string cutLine = longLine.substr(0, ShownText::lineLimit - 1) + "…";
    for (const std::string* text : {&shown.text, &shown.main, &shown.mode, &shown.hand, &shown.board, &shown.platform,
                                    &shown.headline})
        EXPECT_EQ(*text, cutLine);
    EXPECT_EQ(shown.detail, longParagraph.substr(0, ShownText::paragraphLimit - 1) + "…");
    // Only the first three rows survive, and each is cut like any other line; rows "d" and "e" are
    // dropped.
    EXPECT_EQ(shown.rows, (std::vector<std::string>{cutLine, "b", "c"}));
    EXPECT_EQ(shown.state, frame.state);
    EXPECT_EQ(shown.atMs, frame.atMs);
    EXPECT_EQ(shown.source, frame.source);
}

TEST(HUDFrame, SourceEquality) {
    EXPECT_EQ((Source{Source::server{3}}), (Source{Source::server{3}}));
    EXPECT_NE((Source{Source::server{3}}), (Source{Source::server{4}}));
    EXPECT_NE((Source{Source::server{3}}), (Source{Source::local{}}));
    // A default-constructed Source is the local source.
    EXPECT_EQ(Source{}, (Source{Source::local{}}));
}

TEST(PipLayout, PreferredContentSizes) {
    EXPECT_EQ(PipLayout(PipLayout::block).preferredContentSize(), (Size{400, 300}));
    EXPECT_EQ(PipLayout(PipLayout::strip).preferredContentSize(), (Size{420, 35}));
    EXPECT_EQ(PipLayout(PipLayout::ddz).preferredContentSize(), (Size{128, 96}));
    // The duplicate block collapses, leaving 3, so PipLayout can be hashed and compared by its
    // layout kind.
    std::unordered_set<PipLayout> layouts{PipLayout::block, PipLayout::strip, PipLayout::ddz, PipLayout::block};
    EXPECT_EQ(layouts.size(), 3u);
}

}  // namespace
}  // namespace tabloom
