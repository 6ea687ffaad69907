/*
 * Checks the guide hints of the picture-in-picture window: the text chosen per layout and block
 * game, the four canned hint frames, and when showsGuideHint says a hint is due. The fixture gives
 * each test a Defaults store in a fresh temporary directory. The helper due() wraps a state in an
 * otherwise default HUDFrame and asks PipGuide about it; setFlag writes a done flag into that same
 * store. PipGuide::blockGame is static state shared by every test, so TearDown puts it back to
 * texas.
 */
#include "overlay/PipGuide.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/Defaults.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

class PipGuideTest : public ::testing::Test {
protected:
    // Without this reset, a test that switched to mahjong would change the block text and the flag
    // key that later tests see.
    void TearDown() override { PipGuide::blockGame = PipGuide::BlockGame::texas; }

    HUDFrame frameIn(PipState state) {
        HUDFrame frame;
        frame.state = state;
        return frame;
    }
    // Every other frame field stays default, so only state, layout, bounds and the stored flags
    // decide the answer; idle, the default, is one of the two states a hint can show in.
    bool due(PipLayout layout, Size bounds, PipState state = PipState::idle) {
        return PipGuide::showsGuideHint(frameIn(state), layout, bounds, defaults);
    }
    // An ASSERT in a void helper ends only the helper on failure, not the calling test; the flag
    // is stored as boolean true.
    void setFlag(std::string_view key) { ASSERT_TRUE(defaults.set(std::string(key), true)); }

    test::TempDir dir;
    // A new file in a new directory per test, so no flag is set when a test begins.
    plat::Defaults defaults{dir.path() / "standard.json"};
};

// Only the block text and detail depend on blockGame; ddz has an empty detail.
TEST_F(PipGuideTest, FramesByLayoutAndBlockGame) {
    EXPECT_EQ(PipGuide::frame(PipLayout::block).text, "双指捏小我·再拖到右下角 ↘");
    EXPECT_EQ(PipGuide::frame(PipLayout::strip).text, "按住我·拖到屏幕最上边 ↑");
    EXPECT_EQ(PipGuide::frame(PipLayout::ddz).text, "捏到最小，拖到左上角 ↖");
    EXPECT_EQ(PipGuide::frame(PipLayout::ddz).detail, "");
    PipGuide::blockGame = PipGuide::BlockGame::mahjong;
    EXPECT_EQ(PipGuide::frame(PipLayout::block).text, "捏到最小·拖到右上角 ↗");
    EXPECT_EQ(PipGuide::frame(PipLayout::block).detail, "第一次用");
}

// The second read returns the same atMs, so the stamp is taken once and not on every call.
TEST_F(PipGuideTest, FramesAreLocalIdleWpkAndStampedOnce) {
    for (const HUDFrame* frame : {&PipGuide::hintFrame(), &PipGuide::majsoulHintFrame(),
                                  &PipGuide::stripHintFrame(), &PipGuide::ddzHintFrame()}) {
        EXPECT_EQ(frame->state, PipState::idle);
        EXPECT_EQ(frame->source, HUDFrame::Source{HUDFrame::Source::local{}});
        EXPECT_EQ(frame->platform, "wpk");
        EXPECT_TRUE(frame->main.empty() && frame->mode.empty() && frame->headline.empty() && frame->rows.empty());
        EXPECT_GT(frame->atMs, 0);
    }
    double first = PipGuide::stripHintFrame().atMs;
    EXPECT_EQ(PipGuide::stripHintFrame().atMs, first);
}

// With no flag set, all three layouts at ordinary sizes want the hint in idle and waiting, and in
// no other state.
TEST_F(PipGuideTest, DueWithoutFlagsOnlyForIdleOrWaiting) {
    for (PipState state : PipState::allCases()) {
        bool quiet = state == PipState::idle || state == PipState::waiting;
        EXPECT_EQ(due(PipLayout::block, {400, 300}, state), quiet) << state.rawValue();
        EXPECT_EQ(due(PipLayout::strip, {420, 35}, state), quiet) << state.rawValue();
        EXPECT_EQ(due(PipLayout::ddz, {128, 96}, state), quiet) << state.rawValue();
    }
}

// A block hint needs at least 170 wide and 20 high: 169.5x300 and 400x19.5 fail on one side,
// 160x90 on width. Strip and ddz ignore bounds entirely, even 0x0.
TEST_F(PipGuideTest, BlockGuideWaitsWhileThePictureIsPinchedSmall) {
    struct Case {
        Size bounds;
        bool due;
    } cases[] = {
        {{400, 300}, true}, {{170, 20}, true},  {{169.5, 300}, false},
        {{400, 19.5}, false}, {{160, 90}, false}, {{0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(due(PipLayout::block, c.bounds), c.due) << c.bounds.width << "x" << c.bounds.height;
    EXPECT_TRUE(due(PipLayout::strip, {10, 5}));
    EXPECT_TRUE(due(PipLayout::ddz, {0, 0}));
}

// The strip flag leaves the other two due. Under mahjong the block layout reads a different key,
// so the texas flag set just before no longer hides it until that key is set too.
TEST_F(PipGuideTest, EachGuideHasItsOwnFlag) {
    setFlag(PipGuide::stripGuideDoneKey);
    EXPECT_FALSE(due(PipLayout::strip, {420, 35}));
    EXPECT_TRUE(due(PipLayout::block, {400, 300}));
    EXPECT_TRUE(due(PipLayout::ddz, {128, 96}));

    setFlag(PipGuide::guideDoneKey);
    EXPECT_FALSE(due(PipLayout::block, {400, 300}));
    PipGuide::blockGame = PipGuide::BlockGame::mahjong;
    EXPECT_EQ(PipGuide::flagKey(PipLayout::block), "tabloom.pipMajsoulBlockGuideDone");
    EXPECT_TRUE(due(PipLayout::block, {400, 300}));
    setFlag(PipGuide::majsoulBlockGuideDoneKey);
    EXPECT_FALSE(due(PipLayout::block, {400, 300}));

    setFlag(PipGuide::ddzMiniGuideDoneKey);
    EXPECT_FALSE(due(PipLayout::ddz, {128, 96}));
}

// A second store on the same file writes the flag; the fixture's store sees true and then false
// straight away, so the flag is not cached between calls.
TEST_F(PipGuideTest, FlagsAreReadFreshOnEveryCall) {
    EXPECT_TRUE(due(PipLayout::ddz, {128, 96}));
    // Another writer of the same suite, as the session model would be.
    plat::Defaults writer{dir.path() / "standard.json"};
    ASSERT_TRUE(writer.set("tabloom.pipDdzMiniGuideDone", true));
    EXPECT_FALSE(due(PipLayout::ddz, {128, 96}));
    ASSERT_TRUE(writer.set("tabloom.pipDdzMiniGuideDone", false));
    EXPECT_TRUE(due(PipLayout::ddz, {128, 96}));
}

}  // namespace
}  // namespace tabloom
