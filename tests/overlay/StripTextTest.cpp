/*
 * Checks how a frame becomes the strip's parts and styled text: stripParts picks a headline, up to
 * three rows and a detail; stripSegments cuts rows into labels, cards and one discard; stripLine,
 * stripMessage and suitAttributed turn these into runs of font and colour. Each test compares
 * whole results, so a change to any run's text, font or colour fails it.
 */
#include "overlay/StripText.h"
#include "overlay/OverlayColors.h"
#include "overlay/SuitText.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

using Rows = std::vector<std::string>;

// Every frame carries the same platform value, so cases differ only in text, rows, headline and
// detail.
HUDFrame frameWith(std::string text, Rows rows = {}, std::string headline = "", std::string detail = "") {
    HUDFrame frame;
    frame.text = std::move(text);
    frame.rows = std::move(rows);
    frame.headline = std::move(headline);
    frame.detail = std::move(detail);
    frame.platform = "ypk";
    return frame;
}

// Given rows are kept, at most three, and the text becomes the headline whole, line breaks and
// all. A given headline takes the text's place.
TEST(StripText, PartsFromRowsAndHeadline) {
    struct Case {
        HUDFrame frame;
        StripParts parts;
    } cases[] = {
        {frameWith("主", {"头 A", "中 B", "尾 C", "尾 D"}, "", "细"), {"主", {"头 A", "中 B", "尾 C"}, "细"}},
        {frameWith("主", {}, "标题", "细"), {"标题", {}, "细"}},
        {frameWith("主\n头 A\n中 B", {"x"}, "", ""), {"主\n头 A\n中 B", {"x"}, ""}},  // rows win over the text
    };
    for (const Case& c : cases) EXPECT_EQ(stripParts(c.frame), c.parts);
}

TEST(StripText, PartsFromTheMainLine) {
    struct Case {
        std::string text;
        StripParts parts;
    } cases[] = {
        {"", {"…", {}, "细"}},
        {"一行", {"一行", {}, "细"}},
        {"\n一行\n\n", {"\n一行\n\n", {}, "细"}},  // one line: the text itself
        {"摆牌\n头 A♠\n中 K♥\n尾 Q♦", {"摆牌", {"头 A♠", "中 K♥", "尾 Q♦"}, ""}},
        {"摆牌\n头 A\n说明\n中 K\n尾 Q\n头 J\n备注", {"摆牌", {"头 A", "中 K", "尾 Q"}, "说明 备注"}},
        {"摆牌\n头 A\n说明", {"摆牌", {}, "头 A 说明"}},  // one row line goes to the detail
        {"摆牌\n 头 A\n 中 K", {"摆牌", {}, " 头 A  中 K"}},  // lines are not trimmed
        {"头 A\n中 K", {"头 A", {}, "中 K"}},  // the first line is never a row
    };
    // Without given rows, a text of several lines is split. Its first line is the headline, and
    // the first line starting with each of 头, 中 and 尾 is a row. Other lines join the detail with
    // one blank between them, replacing the frame's own detail. A single row line is not kept as a
    // row: "摆牌\n头 A\n说明" gives no rows and the detail "头 A 说明".
    for (const Case& c : cases) EXPECT_EQ(stripParts(frameWith(c.text, {}, "", "细")), c.parts) << c.text;
}

TEST(StripText, PartsTranslateAdvice) {
    HUDFrame frame = frameWith("Raise 3\n头 A\n中 K");
    frame.state = PipState::advice;
    // Only the advice state translates the headline; the thinking state shows it as given.
    EXPECT_EQ(stripParts(frame).headline, "加注 3");
    frame.state = PipState::thinking;
    EXPECT_EQ(stripParts(frame).headline, "Raise 3");
}

TEST(StripText, Segments) {
    using Segs = std::vector<StripSegment>;
    struct Case {
        Rows rows;
        Segs segments;
    } cases[] = {
        {{}, {}},
        {{"头 A♠ K♠", "中  Q♥ ", "尾 —"}, {{"头", "A♠ K♠"}, {"中", "Q♥"}, {"尾", ""}}},
        {{"头 A 弃 7♣ ", "中 K"}, {{"头", "A"}, {"中", "K"}, {"弃", "7♣"}}},
        {{"头 A 弃 7♣", "中 K 弃 8♦"}, {{"头", "A"}, {"中", "K"}, {"弃", "8♦"}}},  // the last discard wins
        {{"头 A 弃 7♣", "中 K 弃 \t"}, {{"头", "A"}, {"中", "K"}}},  // an empty later discard clears it
        {{"头 A弃7♣"}, {{"头", "A弃7♣"}}},  // the mark needs its blanks
        {{"头", "", "  "}, {{"头", ""}, {"", ""}, {"", ""}}},
        {{"头 A", "中 B", "尾 C", "头 D 弃 2♠"}, {{"头", "A"}, {"中", "B"}, {"尾", "C"}}},  // a fourth row is ignored
    };
    // Each row splits at its first blanks into a label and trimmed cards, and "—" stands for no
    // cards. A " 弃 " mark with blanks on both sides moves what follows it into a discard segment
    // placed after the rows. A later row's discard replaces an earlier one, and an empty one
    // removes it.
    for (const Case& c : cases) EXPECT_EQ(stripSegments(c.rows), c.segments);
}

TEST(StripText, LineRuns) {
    // Labels run at 0.8 of the card size (16 for 20) in semibold dimmed white. Cards are
    // monospaced bold, each coloured by its suit. Two blanks after a segment's cards part them
    // from the next label, and empty cards show as a dim dash.
    StyledText line = stripLine({{"头", "A♥ K♠"}, {"尾", ""}}, 20);
    Font card = Font::monospacedSystem(20, FontWeight::bold);
    Font label = Font::system(16, FontWeight::semibold);
    std::vector<TextRun> expected{
        {"头 ", label, Color::white(0.7)},
        {"A♥", card, {1.0, 0.42, 0.42, 1}},
        {" K♠  ", card, Color::white(1)},
        {"尾 ", label, Color::white(0.7)},
        {"—", card, Color::white(0.45)},
    };
    EXPECT_EQ(line.runs(), expected);
    EXPECT_TRUE(stripLine({}, 20).empty());
}

TEST(StripText, MessageRuns) {
    Font bold = Font::system(10, FontWeight::bold);
    EXPECT_EQ(stripMessage("", "", 10).runs(), (std::vector<TextRun>{{"…", bold, Color::white(1)}}));
    // The headline is bold at the given size, then two blanks at regular weight, then the detail
    // at 0.8 of the size (8 for 10) in info gray. An empty headline shows an ellipsis.
    StyledText message = stripMessage("等", "第一次用", 10);
    std::vector<TextRun> expected{
        {"等", bold, Color::white(1)},
        {"  ", Font::system(10), Color::white(1)},
        {"第一次用", Font::system(8, FontWeight::medium), OverlayColors::infoGray},
    };
    EXPECT_EQ(message.runs(), expected);
}

TEST(SuitText, PiecesTakeTheirFirstSuit) {
    Font font = Font::system(12);
    Color base = Color::white(0.5);
    const Color hearts{1.0, 0.42, 0.42, 1}, diamonds{0.42, 0.70, 1.0, 1}, clubs{0.45, 0.85, 0.45, 1};
    // Each blank-separated piece takes a single suit colour for all its text. Blanks and suitless
    // pieces keep the base colour and join neighbours of that colour, as " 9" shows.
    StyledText styled = suitAttributed("A♥  K♦ Q♣ J♠ T♠♥ 9", font, base);
    EXPECT_EQ(styled.string(), "A♥  K♦ Q♣ J♠ T♠♥ 9");  // double blanks kept
    std::vector<TextRun> expected{
        {"A♥", font, hearts},     {"  ", font, base}, {"K♦", font, diamonds}, {" ", font, base},
        {"Q♣", font, clubs},      {" ", font, base},  {"J♠", font, Color::white(1)}, {" ", font, base},
        {"T♠♥", font, hearts},    {" 9", font, base},
    };
    EXPECT_EQ(styled.runs(), expected);
    EXPECT_TRUE(suitAttributed("", font, base).empty());
}

TEST(SuitText, GatewayTextIsDrawnAsItIs) {
    // Markup, format placeholders, a direction override, entities and link syntax all come back
    // character for character.
    for (std::string text : {"<b>A♥</b>", "%@ %s {0}", "\u202EK♦", "&lt;i&gt;", "[链接](http://x)"}) {
        StyledText styled = suitAttributed(text, Font::system(12), Color::white(1));
        EXPECT_EQ(styled.string(), text);
    }
}

}  // namespace
}  // namespace tabloom
