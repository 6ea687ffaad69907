#include <QImage>
#include <QPainter>

#include "overlay/OverlayViewState.h"
#include "shell/OverlayPainter.h"
#include "window/WindowFixture.h"

namespace tabloom::test {
namespace {

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Rows of an image that hold light pixels: the ink of white text on black.
struct Ink {
    int top = -1;
    int bottom = -1;  // inclusive
    int height() const { return top < 0 ? 0 : bottom - top + 1; }
};

Ink inkOf(const QImage& image) {
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) > 60) {
                if (ink.top < 0) ink.top = y;
                ink.bottom = y;
                break;
            }
    return ink;
}

class OverlayPainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Desktop::shared().ready()) GTEST_SKIP() << "no Xvfb";
        for (auto key : {PipGuide::guideDoneKey, PipGuide::stripGuideDoneKey}) defaults->set(std::string(key), true);
        state.loadView();
    }

    void show(const HUDFrame& frame, PipLayout layout, Size bounds) {
        state.setLayoutMode(layout);
        state.current = frame;
        state.apply(frame);
        state.layoutPass(bounds);
    }

    // `label` alone, white on black, in a canvas of `size`.
    QImage paintAlone(LabelState label, Size size) {
        OverlayViewState alone = state;
        alone.showViews(PipLayout::ddz);
        alone.ddzTitleLabel.hidden = alone.ddzBody.hidden = alone.ddzMainLabel.hidden = true;
        alone.rootBackground = Color{0, 0, 0, 1};
        label.hidden = false;
        label.textColor = Color::white(1);
        alone.ddzMainLabel = label;
        QImage image(static_cast<int>(size.width), static_cast<int>(size.height), QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        paintOverlay(painter, alone, measurer);
        return image;
    }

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
        ASSERT_EQ(lines.size(), c.label.numberOfLines);
        EXPECT_TRUE(lines.back().endsWith(ellipsis)) << lines.back().toStdString();
        EXPECT_LE(measurer.lineWidth(lines.back().toStdString(), c.label.font), c.label.frame.width);
    }
}

TEST_F(OverlayPainterTest, AMainTextThatFitsNowhereShowsWholeLinesOnly) {
    HUDFrame frame;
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
        const double block = main.numberOfLines * measurer.lineHeight(main.font);
        const double top = main.frame.y + (main.frame.height - block) / 2;
        EXPECT_LE(ink.bottom, top + block) << "frame ends at " << main.frame.maxY();
        EXPECT_GE(ink.top, main.frame.y - 1);
    }
}

TEST_F(OverlayPainterTest, EveryLineBreakOfTheTextRulesEndsALine) {
    const Font font = Font::system(16);
    // The line separator, as the layout itself ends lines.
    const Size twoLines = measurer.boundingBox("一\u2028二", font, TextMeasurer::unbounded);
    ASSERT_GT(twoLines.height, 1.8 * measurer.lineHeight(font));
    ASSERT_LT(twoLines.width, 1.2 * measurer.lineWidth("一", font));
    for (const std::string breaks : {"\n", "\r", "\v", "\f", "\u0085", "\u2029", "\r\n"}) {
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

TEST_F(OverlayPainterTest, TheStripsRowsShowWholeGlyphs) {
    HUDFrame frame;
    frame.state = PipState::advice;
    frame.platform = "hh";
    frame.headline = "头道 A♠ A♥ · 中道 K♦ Q♦ J♦";
    frame.rows = {"头: A♠ A♥", "中: K♦ Q♦ J♦ 10♦ 9♦", "尾: 2♣ 2♦ 2♥ 7♠ 7♣"};
    frame.detail = "摆牌建议";
    const Size bounds{420, 35};
    show(frame, PipLayout::strip, bounds);
    ASSERT_FALSE(state.stripLineLabels[1].hidden) << "two rows";
    for (const LabelState& row : state.stripLineLabels) {
        ASSERT_GT(measurer.size(row.content()).height, row.frame.height) << "the font is taller than its row";
        // The same row in a box with room to spare: its glyphs whole.
        LabelState roomy = row;
        roomy.frame.y = 40;
        roomy.frame.height = 100;
        const Ink whole = inkOf(paintAlone(roomy, {420, 200}));
        const Ink shown = inkOf(paintAlone(row, bounds));
        EXPECT_EQ(shown.height(), whole.height()) << "row at " << row.frame.y;
        EXPECT_GE(shown.top, 0);
        EXPECT_LT(shown.bottom, bounds.height);
    }
}

}  // namespace
}  // namespace tabloom::test
