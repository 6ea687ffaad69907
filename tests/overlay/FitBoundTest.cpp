/*
 * Tests FitBound, the cheap bound that rules font sizes out before a real measurement. One test
 * checks what each helper strips: inkText drops every kind of blank and line break,
 * inkedParagraphs counts only paragraphs with ink, and scalingText drops only tabs. The other runs
 * a fixed-advance measurer down the grid of sizes from 30 and checks that wrappedCouldFit and
 * unwrappedCouldFit never reject a size that really fits, while still rejecting some.
 */
#include "overlay/FitBound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/GridScale.h"
#include "support/FixedAdvanceMeasurer.h"

namespace tabloom {
namespace {

// Ink leaves out blanks and line breaks; the scaling text only tabs.
TEST(FitBoundTest, WhatEachMeasureLeavesOut) {
    struct Case {
        std::string text;
        std::string ink;
        std::size_t paragraphs;
        std::string scaling;
    };
    const std::vector<Case> cases = {
        {"", "", 0, ""},
        {"   ", "", 0, "   "},
        {"加注 40", "加注40", 1, "加注 40"},
        {"顶对\n胜率\u3000 81%", "顶对胜率81%", 2, "顶对\n胜率\u3000 81%"},
        {"a\r\n\r\nb\u2028\u2029c\t ", "abc", 3, "a\r\n\r\nb\u2028\u2029c "},
        {"\u00A0x\u2003y\u0085", "xy", 1, "\u00A0x\u2003y\u0085"},
        {"\xff \xfe", "\xff\xfe", 1, "\xff \xfe"},
        {"加注 A\tB\t\t", "加注AB", 1, "加注 AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FitBound::inkText(c.text), c.ink);
        EXPECT_EQ(FitBound::inkedParagraphs(c.text), c.paragraphs);
        EXPECT_EQ(FitBound::scalingText(c.text), c.scaling);
    }
}

// Wherever a wrapped or unwrapped text fits its room, the bound lets the
// size through: sizes it rules out are only ever sizes that do not fit.
TEST(FitBoundTest, NeverRulesOutASizeThatFits) {
    const test::FixedAdvanceMeasurer measurer;
    const std::vector<std::string> texts = {"加注 40",
                                            "Q♥J♣AKo听花跟注2.5BB",
                                            "顶对\n胜率 81%",
                                            "Raise to 2.5BB with AKo",
                                            "a b c d e f g h i j k",
                                            "等待开始录屏\n\n…"};
    const Size room{110, 61};
    int ruledOut = 0;
    for (const std::string& text : texts) {
        const double top = 30;
        const Font atTop = Font::system(top);
        // Both inputs to the bound are measured once, at the top size; the bound then scales them
        // to each smaller size rather than measuring again.
        const double ink = measurer.lineWidth(FitBound::inkText(text), atTop);
        const Size unwrapped = measurer.boundingBox(FitBound::scalingText(text), atTop, TextMeasurer::unbounded);
        // stepDown walks the size grid down from 30 and the loop stops once a step would reach 2
        // or less.
        for (int step = 0; stepDown(top, step) > 2; ++step) {
            const double size = stepDown(top, step);
            SCOPED_TRACE(text + " at " + std::to_string(size));
            const Font font = Font::system(size);
            const Size wrapped = measurer.boundingBox(text, font, room.width);
            // Fitting is judged on widths and heights rounded up, as the layout rounds them,
            // against the 110x61 room.
            const bool wrappedFits = roundedUp(wrapped.width) <= room.width && roundedUp(wrapped.height) <= room.height;
            const bool wrappedCould = FitBound::wrappedCouldFit(ink, FitBound::inkedParagraphs(text), top, size,
                                                                measurer.lineHeight(font), room);
            if (wrappedFits) {
                EXPECT_TRUE(wrappedCould);
            }
            const Size line = measurer.boundingBox(text, font, TextMeasurer::unbounded);
            const bool lineFits = roundedUp(line.width) <= room.width && roundedUp(line.height) <= room.height;
            if (lineFits) {
                EXPECT_TRUE(FitBound::unwrappedCouldFit(unwrapped, top, size, room));
            }
            // Counts the sizes the wrapped bound rejected, so the final check can show the bound
            // is not trivially always true.
            ruledOut += !wrappedCould;
        }
    }
    EXPECT_GT(ruledOut, 0) << "the bound rules out the sizes far too large";
}

}  // namespace
}  // namespace tabloom
