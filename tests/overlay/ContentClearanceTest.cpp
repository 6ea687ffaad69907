/*
 * Sweeps each pip layout across window widths, from its least content width up to four times its
 * preferred width, with the height set by the layout's aspect ratio. At each width it checks that
 * no visible frame overlaps the close cross or the resize grip that PipChrome places for that
 * window. drawnFrames gathers the frames to check.
 */
#include <string>
#include <vector>

#include "OverlayFixture.h"
#include "overlay/PipChrome.h"

namespace tabloom::test {
namespace {

// Every frame a layout draws, with the name a failure shows.
struct Drawn {
    const char* name;
    Rect frame;
};

// A label counts only when it is shown and has text, so an empty label's frame is never checked. A
// box counts whenever it is not hidden.
std::vector<Drawn> drawnFrames(const OverlayViewState& s) {
    std::vector<Drawn> all;
    auto label = [&](const char* name, const LabelState& l) {
        if (!l.hidden && !l.text().empty()) all.push_back({name, l.frame});
    };
    auto box = [&](const char* name, const BoxState& b) {
        if (!b.hidden) all.push_back({name, b.frame});
    };
    box("dot", s.dot);
    label("info", s.infoLabel);
    label("mode", s.modeLabel);
    label("main", s.mainLabel);
    box("pill", s.advicePill);
    box("strip bar", s.stripBar);
    label("strip line 1", s.stripLineLabels[0]);
    label("strip line 2", s.stripLineLabels[1]);
    label("strip tag", s.stripTagLabel);
    label("strip message", s.stripMessageLabel);
    label("ddz title", s.ddzTitleLabel);
    box("ddz card", s.ddzBody);
    label("ddz main", s.ddzMainLabel);
    return all;
}

// Each layout with the texts that reach furthest right, from its least size
// to the largest a resize allows: no frame it draws shares a point with the
// cross or the grip.
class ContentClearanceTest : public OverlayFixture {};

TEST_F(ContentClearanceTest, NoLayoutDrawsUnderTheCrossOrTheGrip) {
    // Each frame fills the fields its layout reads: mode and detail for block, headline for
    // mahjong and strip messages, and rows for strip rows.
    HUDFrame texas = frame("顶对 · 胜率 81%", PipState::thinking);
    texas.detail = "顶对 · 胜率 81% · 底池 12.5BB";
    texas.mode = "锦标赛";
    HUDFrame pill = frame("Raise 1234567890123456789", PipState::advice);
    pill.detail = texas.detail;
    HUDFrame mahjong = frame("", PipState::advice, "majsoul");
    mahjong.headline = "打 9筒 · 向听 1 · 进张 2万 5万 8万（12 张）";
    HUDFrame ddz = frame("出 3♠3♥3♦ 带 7♣ · 剩牌 12 张", PipState::advice, "jj");
    ddz.mode = "出牌阶段";
    HUDFrame stripRows = frame("摆牌", PipState::advice, "ypk");
    stripRows.rows = {"头: A♠ A♥", "中: K♦ Q♦ J♦ 10♦ 9♦", "尾: 2♣ 2♦ 2♥ 7♠ 7♣"};
    stripRows.detail = "范特西概率 44%";
    HUDFrame stripMessage = frame("", PipState::thinking, "ypk");
    stripMessage.headline = "思考中，请稍候";
    stripMessage.detail = "范特西概率 44%";
    struct Case {
        const char* name;
        PipLayout layout;
        HUDFrame shown;
    };
    const std::vector<Case> cases = {
        {"block", PipLayout::block, texas},    {"pill", PipLayout::block, pill},
        {"mahjong", PipLayout::block, mahjong}, {"ddz", PipLayout::ddz, ddz},
        {"strip rows", PipLayout::strip, stripRows}, {"strip message", PipLayout::strip, stripMessage},
    };
    for (const Case& c : cases) {
        state.setLayoutMode(c.layout);
        const double least = c.layout.leastContentSize().width;
        const double most = 4 * c.layout.preferredContentSize().width;
        // Each step adds a fortieth of the span between the least and the largest width.
        for (double width = least; width <= most; width += (most - least) / 40) {
            // Between the whole sizes too: a window manager rounds its own way.
            const Size window{width, width / c.layout.aspect()};
            show(c.shown, window);
            // The chrome is computed for the same window that show just laid out, so both sets of
            // frames share one coordinate space.
            const PipChrome chrome = PipChrome::forWindow(c.layout, window);
            for (const Drawn& drawn : drawnFrames(state)) {
                SCOPED_TRACE(std::string(c.name) + " " + drawn.name + " at " + std::to_string(window.width));
                EXPECT_FALSE(overlaps(drawn.frame, chrome.close));
                EXPECT_FALSE(overlaps(drawn.frame, chrome.grip));
            }
        }
    }
}

}  // namespace
}  // namespace tabloom::test
