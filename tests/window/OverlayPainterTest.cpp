/*
 * Checks how the overlay breaks, cuts and shrinks label text, measured by the Qt text measurer on
 * the shared virtual desktop. Each test builds a HUDFrame and lays it out through `show` into an
 * OverlayViewState. It then reads the lines labelLines returns, or paints one label alone in white
 * on black with paintAlone and measures its light pixels with inkOf. The fixture marks two
 * first-use guides done in the defaults before loadView reads them. demoTexts walks the demo
 * scenario's JSON to collect the detail and mode texts its frames carry.
 */
#include <QImage>
#include <QPainter>
#include <nlohmann/json.hpp>

#include "overlay/DdzText.h"
#include "overlay/OverlayViewState.h"
#include "overlay/PipSizeLimits.h"
#include "shell/OverlayPainter.h"
#include "support/Slurp.h"
#include "window/WindowFixture.h"

namespace tabloom::test {
namespace {

// Appends `piece` `times` times; zero or a negative count gives an empty string.
std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The box of an image's light pixels: the ink of white text on black.
struct Ink {
    // -1 means no ink has been found yet, and height() and width() then report 0.
    int top = -1;
    int bottom = -1;  // inclusive
    int left = -1;
    int right = -1;  // inclusive
    // The bounds are inclusive, so ink on row 5 alone gives top = bottom = 5 and a height of 1.
    int height() const { return top < 0 ? 0 : bottom - top + 1; }
    int width() const { return left < 0 ? 0 : right - left + 1; }
};

// Scans row by row, so the first lit row met becomes the top and the last the bottom. A pixel
// counts as ink when its grey level is above 60, so faint antialiasing below that is ignored.
Ink inkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 60) {
                if (ink.top < 0) ink.top = y;
                ink.bottom = y;
                // Left needs its own minimum test because a later row can start further left than
                // the first lit one.
                if (ink.left < 0 || x < ink.left) ink.left = x;
                ink.right = std::max(ink.right, x);
            }
    return ink;
}

// The details and modes of the HUD frames the demo plays, every game's.
struct DemoTexts {
    std::vector<std::string> details;
    std::vector<std::string> modes;
};

// Visits every object and array in the scenario recursively. Any object with a "state" key counts
// as a frame, and its string "detail" and "mode" values are collected. Values that are not strings
// are skipped.
DemoTexts demoTexts() {
    DemoTexts texts;
    // The linear search keeps each text once, in order of first appearance; the sweep test below
    // relies on that order through demo.details.front().
    const auto add = [](std::vector<std::string>& list, const nlohmann::json& value) {
        if (value.is_string() && std::find(list.begin(), list.end(), value.get<std::string>()) == list.end())
            list.push_back(value.get<std::string>());
    };
    // Held in a std::function so that the lambda can call itself for nested nodes.
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& node) {
        if (node.is_object() && node.contains("state")) {
            if (node.contains("detail")) add(texts.details, node["detail"]);
            if (node.contains("mode")) add(texts.modes, node["mode"]);
        }
        // is_structured covers both arrays and objects, so frames nested at any depth are found;
        // iterating an object yields its values.
        if (node.is_structured())
            for (const auto& child : node) walk(child);
    };
    // The path is built from the TABLOOM_SOURCE_DIR build definition, and a parse error throws and
    // fails the calling test.
    walk(nlohmann::json::parse(slurp(std::filesystem::path(TABLOOM_SOURCE_DIR) / "tools/standin/scenarios/demo.json")));
    return texts;
}

class OverlayPainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The guide keys are written before loadView so the loaded view sees them as done.
        if (!Desktop::shared().ready()) GTEST_SKIP() << "no Xvfb";
        for (auto key : {PipGuide::guideDoneKey, PipGuide::stripGuideDoneKey}) defaults->set(std::string(key), true);
        state.loadView();
    }

    // The order matters: the layout mode is set first, the frame is stored as current and applied
    // to the labels, and layoutPass then sizes their frames for `bounds`.
    void show(const HUDFrame& frame, PipLayout layout, Size bounds) {
        state.setLayoutMode(layout);
        state.current = frame;
        state.apply(frame);
        state.layoutPass(bounds);
    }

    // `label` alone, white on black, in a canvas of `size`.
    QImage paintAlone(LabelState label, Size size) {
        // Works on a copy, so the fixture's state stays as it was. The ddz views are shown with
        // their own title, body and main label hidden, and `label` takes the main label's place.
        // On a black background inkOf then measures that label's drawn extent.
        OverlayViewState alone = state;
        alone.showViews(PipLayout::ddz);
        alone.ddzTitleLabel.hidden = alone.ddzBody.hidden = alone.ddzMainLabel.hidden = true;
        alone.rootBackground = Color{0, 0, 0, 1};
        label.hidden = false;
        label.textColor = Color::white(1);
        alone.ddzMainLabel = label;
        // The canvas size is truncated from double to int.
        QImage image(static_cast<int>(size.width), static_cast<int>(size.height), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        paintOverlay(painter, alone, measurer);
        return image;
    }

    // Defaults to a bold 14-point system font. The "fits" case passes 0 lines and expects every
    // paragraph back.
    static LabelState label(std::string text, int lines, Rect frame, double size = 14) {
        LabelState l;
        l.font = Font::system(size, FontWeight::bold);
        l.textColor = Color::white(1);
        l.numberOfLines = lines;
        l.frame = frame;
        l.setText(std::move(text));
        return l;
    }

    TempDir dir;
    std::shared_ptr<plat::Defaults> defaults = std::make_shared<plat::Defaults>(dir.path() / "standard.json");
    QtTextMeasurer measurer;
    OverlayViewState state{defaults, "mx", measurer};
};

// A case with exact lines is compared whole. A case without them must give exactly numberOfLines
// lines, and the last must end in U+2026 while still fitting the frame's width.
TEST_F(OverlayPainterTest, ACutTextEndsItsLastWholeLineWithAnEllipsis) {
    const QString ellipsis(QChar(0x2026));
    const Rect wide{0, 0, 300, 200};
    struct Case {
        std::string name;
        LabelState label;
        QStringList lines;  // exact, or empty: only the ellipsis is checked
    } cases[] = {
        {"fits", label("一二\n三四", 0, wide), {"一二", "三四"}},
        {"paragraphs past the line count", label("一\n二\n三\n四\n五", 3, wide), {"一", "二", "三" + ellipsis}},
        {"one line of two paragraphs", label("加注 40\n下一手", 1, wide), {"加注 40" + ellipsis}},
        {"one line too wide", label(repeated("字", 60), 1, wide), {}},
        {"wrapped past the line count", label(repeated("字", 200), 4, wide), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = labelLines(c.label, measurer);
        if (!c.lines.isEmpty()) {
            EXPECT_EQ(lines, c.lines);
            continue;
        }
        // Where the cut depends on font widths, the exact break point is not fixed, so only the
        // count, the ellipsis and the width are checked.
        ASSERT_EQ(lines.size(), c.label.numberOfLines);
        EXPECT_TRUE(lines.back().endsWith(ellipsis)) << lines.back().toStdString();
        EXPECT_LE(measurer.lineWidth(lines.back().toStdString(), c.label.font), c.label.frame.width);
    }
}

TEST_F(OverlayPainterTest, AMainTextThatFitsNowhereShowsWholeLinesOnly) {
    HUDFrame frame;
    // 40 repeats of an eight-character phrase give 320 characters, more than the block layout fits
    // at either size below.
    frame.text = repeated("一手好牌要慢慢打", 40);
    frame.state = PipState::thinking;
    for (const Size bounds : {Size{400, 300}, Size{128, 96}}) {
        SCOPED_TRACE(bounds.width);
        show(frame, PipLayout::block, bounds);
        const LabelState& main = state.mainLabel;
        const QStringList lines = labelLines(main, measurer);
        ASSERT_EQ(lines.size(), main.numberOfLines);
        EXPECT_TRUE(lines.back().endsWith(QChar(0x2026))) << lines.back().toStdString();

        // Nothing is drawn below the last whole line: no half line at the frame's foot.
        const Ink ink = inkOf(paintAlone(main, bounds));
        // The lines are centred vertically in the frame. Three 20-pixel lines in a frame 80 tall
        // at y 10 give block 60 and top 20, so the ink must end by row 80.
        const double block = main.numberOfLines * measurer.lineHeight(main.font);
        const double top = main.frame.y + (main.frame.height - block) / 2;
        EXPECT_LE(ink.bottom, top + block) << "frame ends at " << main.frame.maxY();
        // One pixel of slack above the frame allows for antialiasing.
        EXPECT_GE(ink.top, main.frame.y - 1);
    }
}

// The box of U+2028 serves as the reference. Each other break character, and CRLF, must give the
// same box in plain measure, in styled measure and in labelLines. The two asserts first confirm
// the reference is two stacked lines about one glyph wide.
TEST_F(OverlayPainterTest, EveryLineBreakOfTheTextRulesEndsALine) {
    const Font font = Font::system(16);
    // The line separator, as the layout itself ends lines.
    const Size twoLines = measurer.boundingBox("一\u2028二", font, TextMeasurer::unbounded);
    ASSERT_GT(twoLines.height, 1.8 * measurer.lineHeight(font));
    ASSERT_LT(twoLines.width, 1.2 * measurer.lineWidth("一", font));
    for (const std::string breaks : {"\n", "\r", "\v", "\f", "\u0085", "\u2029", "\r\n"}) {
        // The break is traced in hex because its characters are invisible.
        SCOPED_TRACE(QByteArray::fromStdString(breaks).toHex().toStdString());
        const std::string text = "一" + breaks + "二";
        EXPECT_EQ(measurer.boundingBox(text, font, TextMeasurer::unbounded), twoLines)
            << "two lines, no empty one between, and no box drawn for the break";
        StyledText styled;
        styled.append(text, font, Color::white(1));
        EXPECT_EQ(measurer.boundingBox(styled, 200), twoLines);
        EXPECT_EQ(labelLines(label(text, 0, {0, 0, 200, 200}, 16), measurer), (QStringList{"一", "二"}));
    }
}

// The strip at 35 pixels tall gives rows shorter than their font. Each painted row must keep the
// ink height it has in a roomy frame and stay inside the canvas.
TEST_F(OverlayPainterTest, TheStripsRowsShowWholeGlyphs) {
    HUDFrame frame;
    frame.state = PipState::advice;
    frame.platform = "hh";
    frame.headline = "头道 A♠ A♥ · 中道 K♦ Q♦ J♦";
    frame.rows = {"头: A♠ A♥", "中: K♦ Q♦ J♦ 10♦ 9♦", "尾: 2♣ 2♦ 2♥ 7♠ 7♣"};
    frame.detail = "摆牌建议";
    const Size bounds{420, 35};
    show(frame, PipLayout::strip, bounds);
    // The second row must be visible, so the loop checks at least two rows.
    ASSERT_FALSE(state.stripLineLabels[1].hidden) << "two rows";
    for (const LabelState& row : state.stripLineLabels) {
        // A precondition: unless the font is taller than the row, the test would prove nothing
        // about clipping.
        ASSERT_GT(measurer.size(row.content()).height, row.frame.height) << "the font is taller than its row";
        // The same row in a box with room to spare: its glyphs whole.
        LabelState roomy = row;
        // At y 40 with height 100 inside a 200-pixel canvas, the row has room above and below its
        // glyphs.
        roomy.frame.y = 40;
        roomy.frame.height = 100;
        const Ink whole = inkOf(paintAlone(roomy, {420, 200}));
        const Ink shown = inkOf(paintAlone(row, bounds));
        EXPECT_EQ(shown.height(), whole.height()) << "row at " << row.frame.y;
        EXPECT_GE(shown.top, 0);
        EXPECT_LT(shown.bottom, bounds.height);
    }
}

// Every label that shrinks to fit, at every window size from the least to the
// largest: it is cut only where even its least scale, in the font Qt sets
// there, is wider than its frame.
TEST_F(OverlayPainterTest, AShrinkingLabelIsCutOnlyWhereItsLeastScaleOverflows) {
    // Demo texts plus extra details and modes, some with tabs, mixed scripts and long runs, are
    // each checked at every block and ddz width.
    const DemoTexts demo = demoTexts();
    ASSERT_GE(demo.details.size(), 5u);
    ASSERT_FALSE(demo.modes.empty());
    std::vector<std::string> details = demo.details;
    for (const char* other : {"Pot 7BB · Equity 22%", "底池\t7BB · 胜率 22%", "翻牌 K♦ 7♣ 2♠ · 底池 7BB · 对手全下 · 胜率 22%",
                              "胜率 99%", "AKo vs QQ · 3-bet pot · SPR 2.4"})
        details.push_back(other);
    std::vector<std::string> modes = demo.modes;
    for (const char* other : {"锦标赛", "锦标赛 · 深筹码", "Heads-up", "常规\t桌", "MTT · Final table · 6-max"})
        modes.push_back(other);

    int shrunk = 0;
    int cut = 0;
    std::vector<std::string> faults;
    // `holds` means the text fits at its least scale, so it must be one whole line. `overflows`
    // means it is more than a pixel over, so it must be one ellipsized line that differs from the
    // text. In the band between, any single line passes. `shrunk` counts fitting texts that still
    // had to scale, and `cut` counts overflows.
    const auto check = [&](const LabelState& label, const std::string& where) {
        const QString whole = QString::fromStdString(label.text());
        const QStringList lines = labelLines(label, measurer);
        // minimumScaleFactor is dereferenced, so every label checked here must carry one.
        const double least = measurer.size(label.content().withFontsScaled(*label.minimumScaleFactor)).width;
        const bool holds = least <= label.frame.width;
        // Past its frame by less than a pixel, a line is drawn whole or cut.
        const bool overflows = least > label.frame.width + 1;
        shrunk += holds && measurer.size(label.content()).width > label.frame.width;
        cut += overflows;
        const bool isCut = lines.size() == 1 && lines.front().endsWith(QChar(0x2026)) && lines.front() != whole;
        const bool right = holds ? lines == QStringList{whole} : overflows ? isCut : lines.size() == 1;
        if (!right)
            faults.push_back(where + ": \"" + lines.join("|").toStdString() + "\" in " +
                             std::to_string(label.frame.width) + ", least scale " + std::to_string(least));
    };

    // The window's widths, from the least to the largest a user can make it.
    const auto widths = [](PipLayout layout) {
        std::vector<double> all;
        // Steps by 10 from the least content width and always ends on the largest width exactly.
        // For example, least 200 and largest 235 give 200, 210, 220, 230, 235.
        const double largest = PipSizeLimits::of(layout, {1e9, 1e9}).largest.width;
        for (double width = layout.leastContentSize().width; width < largest; width += 10) all.push_back(width);
        all.push_back(largest);
        return all;
    };

    HUDFrame frame;
    frame.state = PipState::advice;
    frame.text = "Fold";
    frame.platform = "wpk";
    for (const double width : widths(PipLayout::block)) {
        const Size bounds = PipSizeLimits::of(PipLayout::block, {1e9, 1e9}).fitted(width);
        const std::string at = " at " + std::to_string(static_cast<int>(width));
        for (const std::string& detail : details) {
            frame.detail = detail;
            // The mode is cleared so the info row is checked alone first. The next loop checks it
            // beside each mode, using the first demo detail.
            frame.mode.clear();
            show(frame, PipLayout::block, bounds);
            check(state.infoLabel, "info " + detail + at);
        }
        frame.detail = demo.details.front();
        for (const std::string& mode : modes) {
            frame.mode = mode;
            show(frame, PipLayout::block, bounds);
            check(state.modeLabel, "mode " + mode + at);
            check(state.infoLabel, "info beside " + mode + at);
        }
    }
    // The ddz pass checks the title label, from ddzTitleText, in both the advice and thinking
    // states, with the detail left empty.
    frame.platform = "jj";
    frame.detail.clear();
    for (const double width : widths(PipLayout::ddz)) {
        for (const std::string& mode : modes) {
            for (const PipState pipState : {PipState::advice, PipState::thinking}) {
                frame.mode = mode;
                frame.state = pipState;
                show(frame, PipLayout::ddz, PipSizeLimits::of(PipLayout::ddz, {1e9, 1e9}).fitted(width));
                check(state.ddzTitleLabel, "title " + ddzTitleText(frame) + " at " + std::to_string(int(width)));
            }
        }
    }
    // At most 12 faults are reported one by one to keep the output short; the total is checked
    // next.
    for (std::size_t i = 0; i < std::min<std::size_t>(faults.size(), 12); ++i) ADD_FAILURE() << faults[i];
    EXPECT_EQ(faults.size(), 0u) << "labels cut where their least scale holds them";
    // These floors make sure the sweep really reaches both the shrink branch and the cut branch.
    EXPECT_GT(shrunk, 1000) << "labels that had to shrink";
    EXPECT_GT(cut, 100) << "labels too long for their least scale";
}

// The demo's info row at the sizes a user picks to read the window from afar:
// whole, and drawn across its frame rather than shrunk further than it must.
TEST_F(OverlayPainterTest, TheDemosInfoRowIsWholeAndSpansItsFrame) {
    HUDFrame frame;
    frame.state = PipState::advice;
    frame.text = "Fold";
    frame.platform = "wpk";
    for (const char* detail : {"对手全下 · 胜率 22%", "翻牌 K♦ 7♣ 2♠ · 底池 7BB"}) {
        frame.detail = detail;
        for (const double width : {400.0, 600.0, 800.0, 1000.0, 1200.0, 1400.0}) {
            SCOPED_TRACE(std::string(detail) + " at " + std::to_string(width));
            // The bounds keep a 4:3 aspect at each width.
            show(frame, PipLayout::block, {width, width * 3 / 4});
            LabelState info = state.infoLabel;
            // A precondition: the row must need shrinking at its full font size for the span check
            // to mean anything.
            ASSERT_GT(measurer.size(info.content()).width, info.frame.width) << "the row shrinks";
            // Joined with "|", so any wrap or cut would no longer equal the detail.
            EXPECT_EQ(labelLines(info, measurer).join("|").toStdString(), detail);
            // Alone at the canvas' left edge, so that its ink is all there is.
            info.frame.x = 0;
            info.frame.y = 0;
            // The canvas is 20 pixels wider than the frame, so any ink drawn past the frame's
            // right edge would be caught.
            const Ink ink = inkOf(paintAlone(info, {std::ceil(info.frame.width) + 20, std::ceil(info.frame.height)}));
            EXPECT_LE(ink.right, std::ceil(info.frame.width));
            // A row shrunk more than needed leaves its ink narrower, so 95% of the frame's width
            // is required.
            EXPECT_GE(ink.width(), 0.95 * info.frame.width) << "shrunk further than it must";
        }
    }
}

}  // namespace
}  // namespace tabloom::test
