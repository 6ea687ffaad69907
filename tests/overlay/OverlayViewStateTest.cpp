/*
 * Drives OverlayViewState through the fixture's show, which stores a frame, applies it and runs a
 * layout pass, and checks the texts, colours, guides and view frames each layout leaves. The tests
 * cover the waiting frame after loading, advice words and pills per platform, mahjong lines, the
 * ddz title and body, layout switches, bounds on measuring work for very long texts, the brand's
 * strip background, the state before loading, the heartbeat pulse, guides that follow the window
 * size, and guard sizes below which a layout pass leaves every frame untouched.
 */
#include "OverlayFixture.h"

#include <functional>
#include <vector>

#include "overlay/OverlayColors.h"
#include "support/CountingMeasurer.h"

namespace tabloom::test {
namespace {

// Adds nothing to the fixture: the view is loaded, every guide is finished, and the layout is the
// default block.
class OverlayViewStateTest : public OverlayFixture {};

// Loading alone, with no frame shown, leaves a local idle waiting frame with a positive timestamp,
// at block size on the block background.
TEST_F(OverlayViewStateTest, StartsWithTheWaitingFrame) {
    EXPECT_EQ(state.current.text, "等待开始录屏");
    EXPECT_EQ(state.current.state, PipState::idle);
    EXPECT_EQ(state.current.platform, "wpk");
    EXPECT_EQ(state.current.source, HUDFrame::Source{HUDFrame::Source::local{}});
    EXPECT_GT(state.current.atMs, 0);
    EXPECT_EQ(state.preferredContentSize, (Size{400, 300}));
    EXPECT_EQ(state.rootBackground, OverlayColors::blockBackground);
    EXPECT_EQ(state.mainText, "等待开始录屏");
}

TEST_F(OverlayViewStateTest, AdviceWordsPillsAndColours) {
    // The wpk cases use the first blue and the aa case the second.
    const Color raiseBlue = Color::rgb255(38, 166, 226), aaBlue = Color::rgb255(28, 156, 229);
    struct Case {
        std::string text, platform;
        PipState state;
        std::string mainText;
        std::optional<Color> pill;
        Color textColor;
        FontWeight weight;
    } cases[] = {
        {"Raise 2.5BB", "wpk", PipState::advice, "加注 2.5BB", raiseBlue, Color::white(1), FontWeight::heavy},
        {"Bet 10", "aa", PipState::advice, "加注 10", aaBlue, Color::white(1), FontWeight::heavy},
        {"Bet 10", "wpk", PipState::advice, "下注 10", raiseBlue, Color::white(1), FontWeight::heavy},
        {"等一手", "wpk", PipState::advice, "等一手", std::nullopt, OverlayColors::adviceGold, FontWeight::heavy},
        {"<b>Raise</b>", "wpk", PipState::advice, "<b>Raise</b>", std::nullopt, OverlayColors::adviceGold,
         FontWeight::heavy},
        {"Raise 2", "wpk", PipState::thinking, "Raise 2", std::nullopt, OverlayColors::mainGray, FontWeight::bold},
        {"请调整设置", "wpk", PipState::adjustSettings, "请调整设置", std::nullopt, Color::white(1), FontWeight::bold},
        {"被遮挡", "wpk", PipState::occluded, "被遮挡", std::nullopt, OverlayColors::mainGray, FontWeight::bold},
        {"", "wpk", PipState::waiting, "…", std::nullopt, OverlayColors::mainGray, FontWeight::bold},
    };
    // "Raise" becomes 加注 on both platforms, while "Bet" becomes 加注 on aa but 下注 on wpk. Text
    // without a known action word, or with markup, stays as it came in gold with no pill; other
    // states keep their text in bold, and an empty waiting text shows "…".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + " on " + c.platform);
        show(frame(c.text, c.state, c.platform), {400, 300});
        EXPECT_EQ(state.mainText, c.mainText);
        EXPECT_EQ(state.pillColor, c.pill);
        // The pill view is hidden exactly when no pill colour was chosen.
        EXPECT_EQ(state.advicePill.hidden, !c.pill);
        if (c.pill) {
            EXPECT_EQ(state.advicePill.background, *c.pill);
        }
        EXPECT_EQ(state.mainLabel.textColor, c.textColor);
        EXPECT_EQ(state.mainWeight, c.weight);
        // The status dot wears the state's own tint in every case.
        EXPECT_EQ(state.dot.background, c.state.tint());
        // The text is painted as it came: one run, the same characters.
        EXPECT_EQ(state.mainLabel.content().string(), c.mainText);
    }
}

// The headline is split into lines only on a mahjong platform; the same frame on wpk yields none.
TEST_F(OverlayViewStateTest, MahjongLinesOnlyOnMahjongPlatforms) {
    HUDFrame f = frame("主", PipState::thinking, "majsoul");
    f.headline = "立直·打 5万（向听 1）";
    show(f, {400, 300});
    EXPECT_EQ(state.mainLines, (std::vector<std::string>{"立直", "打 5万", "（向听 1）"}));
    f.platform = "wpk";
    show(f, {400, 300});
    EXPECT_TRUE(state.mainLines.empty());

    f.platform = "majsoul";
    // Eight pieces are cut to five, followed by a line of "…".
    f.headline = "一·二·三·四·五·六·七·八";
    show(f, {400, 300});
    EXPECT_EQ(state.mainLines, (std::vector<std::string>{"一", "二", "三", "四", "五", "…"}));
}

// An advice frame with empty text shows the cloud-update waiting text in ddz, and the ddz body
// replaces the dot, the main label and the strip bar.
TEST_F(OverlayViewStateTest, DdzPreparesTitleAndWaitingText) {
    state.setLayoutMode(PipLayout::ddz);
    HUDFrame f = frame("", PipState::advice);
    f.mode = "出牌";
    show(f, {128, 96});
    EXPECT_TRUE(state.ddzAdvice);
    EXPECT_EQ(state.ddzTitle, "AI 建议 · 出牌");
    EXPECT_EQ(state.ddzMain, "等待云端更新");
    EXPECT_EQ(state.rootBackground, OverlayColors::ddzBackground);
    EXPECT_FALSE(state.ddzBody.hidden);
    EXPECT_TRUE(state.dot.hidden && state.mainLabel.hidden && state.stripBar.hidden);
}

TEST_F(OverlayViewStateTest, LayoutSwitchTakesTheSizeAndRedraws) {
    // The frame is stored without apply, and needsLayout is cleared, so only what the layout
    // switch does is seen.
    state.current = frame("摆牌\n头 A\n中 K");
    state.needsLayout = false;
    state.setLayoutMode(PipLayout::block);  // the same layout: nothing happens
    EXPECT_FALSE(state.needsLayout);
    // Switching to strip takes the strip's size and builds its rows from the lines after the
    // first, tinted by the idle state.
    state.setLayoutMode(PipLayout::strip);
    EXPECT_EQ(state.preferredContentSize, (Size{420, 35}));
    EXPECT_TRUE(state.needsLayout);
    EXPECT_EQ(state.stripRows, (std::vector<std::string>{"头 A", "中 K"}));
    EXPECT_EQ(state.stripTint, PipState(PipState::idle).tint());
    EXPECT_TRUE(state.mainLabel.hidden && state.advicePill.hidden && state.ddzBody.hidden);
    EXPECT_EQ(state.rootBackground, OverlayColors::blockBackground);
    // A layout pass returns the size it laid out and clears needsLayout.
    EXPECT_EQ(state.layoutPass({420, 35}), (Size{420, 35}));
    EXPECT_FALSE(state.needsLayout);
}

// A gateway's text of any length costs a frame no more than a real one: the
// texts are cut before layout, which measures each at a dozen font sizes.
TEST_F(OverlayViewStateTest, HostileTextsAreCutBeforeLayoutAndBoundTheWorkPerFrame) {
    // 100000 ASCII bytes, 100000 three-byte Chinese characters, and 50000 dot-separated pieces for
    // the mahjong lines.
    const std::string word(100000, 'x');
    std::string chinese;
    for (int i = 0; i < 100000; ++i) chinese += "牌";
    std::string dots;
    for (int i = 0; i < 50000; ++i) dots += "立\u00B7";
    struct Case {
        const char* name;
        PipLayout layout;
        HUDFrame frame;
        std::function<std::string(const OverlayViewState&)> shown;
    };
    // Copies the frame, applies the edit and returns the copy, so a case can set fields that
    // frame() does not take.
    const auto with = [](HUDFrame f, auto edit) {
        edit(f);
        return f;
    };
    const Case cases[] = {
        {"block word", PipLayout::block, frame(word, PipState::thinking),
         [](const OverlayViewState& s) { return s.mainText; }},
        {"block Chinese with detail and mode", PipLayout::block,
         with(frame(chinese, PipState::thinking), [&](HUDFrame& f) { f.detail = chinese; f.mode = chinese; }),
         [](const OverlayViewState& s) { return s.mainText; }},
        {"block advice pill", PipLayout::block, frame("Raise " + word, PipState::advice),
         [](const OverlayViewState& s) { return s.mainText; }},
        {"mahjong lines", PipLayout::block,
         with(frame("主", PipState::thinking, "majsoul"), [&](HUDFrame& f) { f.headline = dots; }),
         [](const OverlayViewState& s) { return s.mainLines.back(); }},
        {"strip message", PipLayout::strip,
         with(frame(word, PipState::thinking, "hh"), [&](HUDFrame& f) { f.headline = word; f.detail = chinese; }),
         [](const OverlayViewState& s) { return s.stripHeadline; }},
        {"strip rows", PipLayout::strip,
         with(frame(word, PipState::thinking, "hh"),
              [&](HUDFrame& f) { f.rows = std::vector<std::string>(100, "头 " + word + " 弃 " + word); }),
         [](const OverlayViewState& s) { return s.stripRows.front(); }},
        {"strip lines of the main text", PipLayout::strip,
         frame(word + "\n头 " + word + "\n中 " + chinese + "\n尾 " + word, PipState::thinking, "hh"),
         [](const OverlayViewState& s) { return s.stripHeadline; }},
        {"ddz main", PipLayout::ddz,
         with(frame("", PipState::advice), [&](HUDFrame& f) { f.mode = word; f.main = std::string(10000, 'y'); }),
         [](const OverlayViewState& s) { return s.ddzMain; }},
    };
    // Wraps the fixture's measurer and records the bytes measured and the longest text measured.
    CountingMeasurer counting(measurer);
    for (const auto& c : cases) {
        // Each case runs at its layout's own size, at a small window and at a large one.
        for (Size bounds : {c.layout.preferredContentSize(), Size{160, 90}, Size{1600, 1200}}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bounds.width));
            // A fresh state is loaded and laid out once, then the counts are reset, so only the
            // new frame's work is counted.
            OverlayViewState counted(defaults, "mx", counting);
            counted.setLayoutMode(c.layout);
            counted.loadView();
            counted.layoutPass(bounds);
            counting.reset();
            // A frame as the window controller draws it, then the window's relayout.
            counted.current = c.frame;
            counted.apply(counted.current);
            counted.layoutContent();
            counted.layoutPass(bounds);
            // The totals must stay under the frame budget whatever the text length, which only
            // holds if texts are cut before measuring.
            EXPECT_LE(counting.measuredBytes(), CountingMeasurer::frameBudgetBytes);
            EXPECT_LE(counting.longestCharacters(), CountingMeasurer::longestTextCharacters);
            const std::string shown = c.shown(counted);
            // What the user sees must be cut: it ends in "…" and stays under 4096 bytes.
            EXPECT_TRUE(shown.ends_with("…")) << shown.substr(0, 40);
            EXPECT_LE(shown.size(), 4096u);
        }
    }
}

// The qv brand gets its own strip background, and returning to block restores the common
// background.
TEST_F(OverlayViewStateTest, QvStripHasItsOwnBackground) {
    OverlayViewState qv{defaults, "qv", measurer};
    qv.loadView();
    qv.setLayoutMode(PipLayout::strip);
    EXPECT_EQ(qv.rootBackground, OverlayColors::qvStripBackground);
    qv.setLayoutMode(PipLayout::block);
    EXPECT_EQ(qv.rootBackground, OverlayColors::blockBackground);
}

// Before loadView, setLayoutMode stores only the size, neither marking a layout nor preparing the
// ddz texts; loadView then fills in the default title and waiting text.
TEST_F(OverlayViewStateTest, BeforeLoadingOnlyTheLayoutIsStored) {
    OverlayViewState fresh{defaults, "mx", measurer};
    fresh.setLayoutMode(PipLayout::ddz);
    EXPECT_EQ(fresh.preferredContentSize, (Size{128, 96}));
    EXPECT_FALSE(fresh.needsLayout);
    EXPECT_TRUE(fresh.ddzTitle.empty());
    fresh.loadView();
    EXPECT_EQ(fresh.preferredContentSize, (Size{128, 96}));
    EXPECT_EQ(fresh.ddzTitle, "云端监测");
    EXPECT_EQ(fresh.ddzMain, "等待开始录屏");
}

// loadView has already started the pulse on a 1x1 view.
TEST_F(OverlayViewStateTest, HeartbeatStartsOnce) {
    ASSERT_TRUE(state.heartbeat.animation.has_value());
    EXPECT_EQ(*state.heartbeat.animation, (OpacityPulse{1.0, 0.999, 0.5, true}));
    EXPECT_EQ(state.heartbeat.frame, (Rect{0, 0, 1, 1}));
    state.heartbeat.animation->duration = 0.7;  // stands for "the running animation"
    // Two viewWillAppear calls leave the changed duration in place, so neither restarts or
    // replaces the running pulse.
    state.viewWillAppear();
    state.viewWillAppear();
    EXPECT_EQ(state.heartbeat.animation->duration, 0.7);
}

TEST_F(OverlayViewStateTest, GuideFollowsTheWindowSizeAfterEachLayoutPass) {
    // Only the hold'em guide is unfinished; the idle frame then shows the guide text in place of
    // its own, with no mode and no pill.
    setGuideDone(PipGuide::guideDoneKey, false);
    HUDFrame idle = frame("等待开始录屏");
    idle.detail = "本机";
    show(idle, {400, 300});
    EXPECT_TRUE(state.hintShown);
    EXPECT_EQ(state.infoLabel.text(), "第一次用");
    EXPECT_EQ(state.mainLabel.text(), "双指捏小我\n再拖到右下角 ↘");
    EXPECT_EQ(state.modeLabel.text(), "");
    EXPECT_TRUE(state.advicePill.hidden);

    // Pinched below 170 wide: the current frame at once.
    state.layoutPass({160, 90});
    EXPECT_FALSE(state.hintShown);
    EXPECT_EQ(state.infoLabel.text(), "本机");
    EXPECT_EQ(state.mainLabel.text(), "等待开始录屏");

    // Growing back past the threshold brings the guide back without a new frame.
    state.layoutPass({400, 300});
    EXPECT_TRUE(state.hintShown);

    // Real work hides the guide; the next idle frame brings it back.
    show(frame("Raise", PipState::advice), {400, 300});
    EXPECT_FALSE(state.hintShown);
    show(idle, {400, 300});
    EXPECT_TRUE(state.hintShown);

    // The fixture's destructor resets the game to texas, so this change does not leak into other
    // tests.
    PipGuide::blockGame = PipGuide::BlockGame::mahjong;
    show(idle, {400, 300});
    EXPECT_FALSE(state.hintShown);  // the mahjong guide is finished, whatever the hold'em flag says
    // With the mahjong flag unfinished the mahjong guide text appears; finishing it hides the
    // guide again.
    setGuideDone(PipGuide::majsoulBlockGuideDoneKey, false);
    show(idle, {400, 300});
    EXPECT_EQ(state.mainLabel.text(), "捏到最小\n拖到右上角 ↗");
    setGuideDone(PipGuide::majsoulBlockGuideDoneKey, true);
    show(idle, {400, 300});
    EXPECT_FALSE(state.hintShown);
}

// With both flags unfinished, the strip shows its guide as headline and detail with no rows, and
// ddz shows its guide even at 40x30.
TEST_F(OverlayViewStateTest, StripAndDdzGuides) {
    setGuideDone(PipGuide::stripGuideDoneKey, false);
    setGuideDone(PipGuide::ddzMiniGuideDoneKey, false);
    state.setLayoutMode(PipLayout::strip);
    show(frame("等待"), {420, 35});
    EXPECT_EQ(state.stripHeadline, "按住我·拖到屏幕最上边 ↑");
    EXPECT_EQ(state.stripDetail, "第一次用");
    EXPECT_TRUE(state.stripRows.empty());
    state.setLayoutMode(PipLayout::ddz);
    show(frame("等待"), {40, 30});
    EXPECT_EQ(state.ddzTitle, "云端监测");
    EXPECT_EQ(state.ddzMain, "捏到最小，拖到左上角 ↖");
}

// Every frame of every view, to see that a pass changed none.
std::vector<Rect> frames(const OverlayViewState& s) {
    // One frame per view, including both strip line labels, so any change a pass makes shows up.
    return {s.infoLabel.frame,          s.mainLabel.frame,          s.modeLabel.frame,     s.dot.frame,
            s.advicePill.frame,         s.stripBar.frame,           s.stripLineLabels[0].frame,
            s.stripLineLabels[1].frame, s.stripTagLabel.frame,      s.stripMessageLabel.frame,
            s.ddzTitleLabel.frame,      s.ddzBody.frame,            s.ddzMainLabel.frame};
}

TEST_F(OverlayViewStateTest, GuardSizesLeaveFramesUntouched) {
    struct Case {
        PipLayout layout;
        Size laidOut;
        Size tooSmall;
    } cases[] = {
        {PipLayout::block, {400, 300}, {19.5, 300}}, {PipLayout::block, {400, 300}, {400, 19.5}},
        {PipLayout::strip, {420, 35}, {19.5, 35}},   {PipLayout::strip, {420, 35}, {420, 5.5}},
        {PipLayout::ddz, {128, 96}, {19.5, 96}},     {PipLayout::ddz, {128, 96}, {128, 14.5}},
    };
    for (const Case& c : cases) {
        state.setLayoutMode(c.layout);
        show(frame("Raise 3", PipState::advice), c.laidOut);
        std::vector<Rect> before = frames(state);
        show(frame("另一个更长的文字", PipState::thinking), c.tooSmall);
        EXPECT_EQ(frames(state), before) << c.tooSmall.width << "x" << c.tooSmall.height;
    }
    // Just inside the guards the layouts run.
    state.setLayoutMode(PipLayout::strip);
    // At height 6 the strip layout runs, and the bar scales its 23 of 35 to 23 × 6 / 35, about
    // 3.94.
    show(frame("等"), {420, 6});
    EXPECT_EQ(state.stripBar.frame.height, 23 * 6 / 35.0);
}

}  // namespace
}  // namespace tabloom::test
