#include <cmath>

#include "overlay/FitBound.h"
#include "window/WindowFixture.h"

namespace tabloom::test {
namespace {

class QtTextMeasurerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Desktop::shared().ready()) GTEST_SKIP() << "no Xvfb";
    }
    QtTextMeasurer measurer;
};

TEST_F(QtTextMeasurerTest, ChineseIsSetInTheCJKFaceAtAboutOneEmEach) {
    const Font font = Font::system(20);
    const double width = measurer.lineWidth("等待开始录屏", font);
    EXPECT_NEAR(width, 6 * 20, 6) << "six full-width characters";
    EXPECT_GT(measurer.lineWidth("等待开始录屏", Font::system(20, FontWeight::heavy)), 0);
    EXPECT_LT(measurer.lineWidth("Raise 40", font), width);
    EXPECT_NEAR(measurer.lineHeight(font), 29, 3) << "Noto Sans CJK's line spacing";
}

TEST_F(QtTextMeasurerTest, OnlyALimitedWidthWrapsText) {
    const Font font = Font::system(16);
    const std::string text = "头道 A♠ A♥ 中道 K♦ Q♦ J♦ 尾道 2♣ 2♦ 2♥";
    const Size line = measurer.boundingBox(text, font, TextMeasurer::unbounded);
    EXPECT_NEAR(line.height, measurer.lineHeight(font), 1) << "one line";
    const Size wrapped = measurer.boundingBox(text, font, line.width / 2);
    EXPECT_LE(wrapped.width, line.width / 2);
    EXPECT_GE(wrapped.height, 2 * line.height - 1);
    EXPECT_NEAR(measurer.boundingBox("一\n二", font, TextMeasurer::unbounded).height, 2 * line.height, 1)
        << "its own line breaks end lines";
}

TEST_F(QtTextMeasurerTest, StyledRunsAddUpAsTheirOwnFontsDo) {
    StyledText text;
    text.append("加注 ", Font::system(18, FontWeight::heavy), Color::white(1));
    text.append("40", Font::monospacedSystem(12), Color::white(0.5));
    const Size size = measurer.size(text);
    const double parts = measurer.lineWidth("加注 ", Font::system(18, FontWeight::heavy)) +
                         measurer.lineWidth("40", Font::monospacedSystem(12));
    EXPECT_NEAR(size.width, parts, 2);
    EXPECT_NEAR(size.height, measurer.lineHeight(Font::system(18, FontWeight::heavy)), 2) << "the tallest run";
    EXPECT_NEAR(measurer.size(text.withFontsScaled(0.5)).width, size.width / 2, 2);
}

// The font-size bounds leave out of their measure every character whose width
// does not grow with the font size, and only those; every line's height grows
// with it. Each character is set between two letters at two sizes: the Basic
// Multilingual Plane and the Supplementary one whole, the Ideographic plane's
// uniform ideographs sampled.
TEST_F(QtTextMeasurerTest, FitBoundLeavesOutWhatDoesNotGrowWithTheSize) {
    // Whole pixels and rounding only: a pixel a glyph, and a little more.
    const auto follows = [](double small, double large) { return std::abs(large - 3 * small) <= 3 + 0.01 * large; };
    int mismatches = 0;
    int leftOut = 0;
    for (char32_t c = 1; c < 0x30000; c += c < 0x20000 ? 1 : 61) {
        if (c >= 0xD800 && c < 0xE000) continue;  // surrogates are no characters
        const std::string text = "a" + QString::fromUcs4(&c, 1).toStdString() + "a";
        const Size small = measurer.boundingBox(text, Font::system(20), TextMeasurer::unbounded);
        const Size large = measurer.boundingBox(text, Font::system(60), TextMeasurer::unbounded);
        const bool leavesOut = !FitBound::widthFollowsSize(static_cast<std::int32_t>(c));
        leftOut += leavesOut;
        if ((follows(small.width, large.width) == leavesOut || !follows(small.height, large.height)) &&
            ++mismatches <= 10)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << std::dec << ": " << small.width << "x"
                          << small.height << " at 20, " << large.width << "x" << large.height << " at 60";
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(leftOut, 1) << "the tab";
}

}  // namespace
}  // namespace tabloom::test
