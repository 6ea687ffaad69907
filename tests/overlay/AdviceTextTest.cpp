/*
 * Checks three HUDFrame text rules: which line the main area shows, how an English advice word at
 * the start of the text is translated per platform, and which button colour that word selects.
 */
#include "overlay/HUDFrame.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

TEST(AdviceText, MainLinePicksMainOnlyWithAMode) {
    struct Case {
        std::string text, main, mode, line;
    } cases[] = {
        {"T", "M", "", "T"},
        {"T", "M", "锦标赛", "M"},
        {"T", "", "锦标赛", "T"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        HUDFrame frame;
        frame.text = c.text;
        frame.main = c.main;
        frame.mode = c.mode;
        // main replaces text only when both main and mode are non-empty; otherwise text is shown,
        // even when it is empty.
        EXPECT_EQ(frame.mainLine(), c.line) << c.text << "/" << c.main << "/" << c.mode;
    }
}

TEST(AdviceText, LocalizedAdvice) {
    struct Case {
        std::string text, platform, localized;
    } cases[] = {
        {"Fold", "wpk", "弃牌"},
        {"Check", "wpk", "让牌"},
        {"Call", "wpk", "跟注"},
        {"Raise", "wpk", "加注"},
        {"Bet", "wpk", "下注"},
        {"Bet", "aa", "加注"},
        {"Bet", "ypk", "下注"},
        {"All-in", "aa", "All in"},
        {"Raise 2.5BB", "wpk", "加注 2.5BB"},
        {"Raise  to 40 ", "wpk", "加注  to 40 "},  // the rest follows unchanged
        {"Call ", "hh", "跟注 "},
        {"raise 40", "wpk", "raise 40"},  // case-sensitive
        {" Raise 40", "wpk", " Raise 40"},  // a leading blank is not skipped
        {"Raise\t40", "wpk", "Raise\t40"},  // only a blank ends the word
        {"Raised", "wpk", "Raised"},
        {"", "wpk", ""},
        {"等待", "wpk", "等待"},
    };
    // Only the first word is swapped, and only when it matches exactly, case included, and is
    // followed by the end of the text or a space; the rest is copied unchanged. On aa, Bet reads
    // the same as Raise and All-in becomes "All in".
    for (const Case& c : cases)
        EXPECT_EQ(HUDFrame::localizedAdvice(c.text, c.platform), c.localized) << '"' << c.text << "\" on " << c.platform;
}

TEST(AdviceText, ButtonColors) {
    const Color red = Color::rgb255(216, 46, 85), blue = Color::rgb255(38, 166, 226),
                green = Color::rgb255(34, 182, 64), brightGreen = Color::rgb255(43, 221, 81);
    const Color aaRed = Color::rgb255(230, 64, 84), aaGreen = Color::rgb255(58, 190, 95),
                aaBlue = Color::rgb255(28, 156, 229);
    struct Case {
        std::string text, platform;
        std::optional<Color> color;
    } cases[] = {
        {"Fold", "wpk", red},           {"Call", "wpk", blue},       {"Check", "wpk", green},
        {"Raise", "wpk", blue},         {"Bet", "wpk", blue},        {"All-in", "wpk", brightGreen},
        {"Fold", "aa", aaRed},          {"Call", "aa", aaGreen},     {"Check", "aa", aaGreen},
        {"Raise", "aa", aaBlue},        {"Bet", "aa", aaBlue},       {"All-in", "aa", aaGreen},
        {"Raise 40", "hh", blue},
        {"  Raise 40", "wpk", blue},  // leading blanks skipped here, unlike the translation
        {"raise", "wpk", std::nullopt}, {"弃牌", "wpk", std::nullopt}, {"", "wpk", std::nullopt},
        {"   ", "wpk", std::nullopt},   {"Raise\t40", "wpk", std::nullopt},
    };
    // Colour lookup skips leading spaces before the word, unlike localizedAdvice, but a tab still
    // breaks the match. Unknown words and blank text give no colour. aa has its own palette, and
    // hh colours Raise as wpk does.
    for (const Case& c : cases)
        EXPECT_EQ(HUDFrame::adviceButtonColor(c.text, c.platform), c.color) << '"' << c.text << "\" on " << c.platform;
    EXPECT_EQ(HUDFrame::localizedAdvice("  Raise 40", "wpk"), "  Raise 40");
}

}  // namespace
}  // namespace tabloom
