/*
 * Checks TextUnits, which counts and cuts UTF-8 text by user-perceived characters, counts UTF-16
 * code units, validates UTF-8, trims Unicode white space, tells punctuation, uppercases, and
 * shortens text behind an ellipsis. Throughout, a byte that is not valid UTF-8 counts as one
 * character of its own and is kept, never dropped or merged.
 */
#include "core/TextUnits.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

TEST(TextUnits, CountsAndCutsUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::size_t characters;
        std::size_t utf16;
    };
    const std::vector<Case> cases = {
        {"", 0, 0},
        {"abc", 3, 3},
        {"斗地主", 3, 3},
        {"\U0001F0CF", 1, 2},                      // outside the basic plane
        {"e\u0301", 1, 2},                         // combining accent
        {"\U0001F1E8\U0001F1F3", 1, 4},            // flag: two regional indicators
        {"\U0001F468\u200D\U0001F469", 1, 5},      // joined emoji
        {"\r\n", 1, 2},
        {"a\xff" "b", 3, 3},                       // a stray byte is a character of its own
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextUnits::characterCount(c.text), c.characters);
        EXPECT_EQ(TextUnits::utf16Length(c.text), c.utf16);
        // A prefix as long as the full character count returns the text unchanged, and rejoining
        // the split pieces restores every byte.
        EXPECT_EQ(TextUnits::characterPrefix(c.text, c.characters), c.text);
        auto pieces = TextUnits::characters(c.text);
        EXPECT_EQ(pieces.size(), c.characters);
        std::string rejoined;
        for (auto piece : pieces) rejoined += piece;
        EXPECT_EQ(rejoined, c.text);
    }
    EXPECT_EQ(TextUnits::characters("a♥️b"), (std::vector<std::string_view>{"a", "♥️", "b"}));
    // Counts are in whole characters: 3 takes a, b and the eight-byte flag, 2 stops before the
    // flag, 0 gives empty, and a count past the end gives the whole text.
    EXPECT_EQ(TextUnits::characterPrefix("ab\U0001F1E8\U0001F1F3c", 3), "ab\U0001F1E8\U0001F1F3");
    EXPECT_EQ(TextUnits::characterPrefix("ab\U0001F1E8\U0001F1F3c", 2), "ab");
    EXPECT_EQ(TextUnits::characterPrefix("斗地主", 0), "");
    EXPECT_EQ(TextUnits::characterPrefix("斗地主", 8), "斗地主");
}

TEST(TextUnits, Utf8Validity) {
    EXPECT_TRUE(TextUnits::isValidUtf8(""));
    EXPECT_TRUE(TextUnits::isValidUtf8("斗地主 \U0001F0CF"));
    EXPECT_FALSE(TextUnits::isValidUtf8("a\xff"));
    EXPECT_FALSE(TextUnits::isValidUtf8("\xe6\x96"));          // cut in the middle of a character
    EXPECT_FALSE(TextUnits::isValidUtf8("\xed\xa0\x80"));      // a lone surrogate
}

TEST(TextUnits, TrimsUnicodeWhiteSpace) {
    // Trimming removes ideographic space, no-break space, line separator and next line as well as
    // ASCII blanks at both ends, and keeps inner spaces.
    EXPECT_EQ(TextUnits::trimmed(" \t\n\r\u3000\u00A0 a b \u2028\u0085"), "a b");
    EXPECT_EQ(TextUnits::trimmed(" \n "), "");
    EXPECT_EQ(TextUnits::trimmed("x"), "x");
    // The stray byte is not white space and survives trimming.
    EXPECT_EQ(TextUnits::trimmed("\xff "), "\xff");
}

TEST(TextUnits, TellsPunctuationFromLettersAndBlanks) {
    for (const std::string_view mark : {"，", "。", "」", "（", "!", "-", "…"}) EXPECT_TRUE(TextUnits::isPunctuation(mark)) << mark;
    // The no-break space, the multiplication sign, the empty string and a stray byte are not
    // punctuation.
    for (const std::string_view other : {"窗", "a", "8", " ", "\u00A0", "×", "", "\xff"})
        EXPECT_FALSE(TextUnits::isPunctuation(other)) << other;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

TEST(TextUnits, ShortensToWholeCharactersEndingInAnEllipsis) {
    const std::string flag = "\U0001F1E8\U0001F1F3";
    const std::string accented = "e\u0301";
    // One character of nine code points: e plus eight two-byte combining accents, 1 + 8 × 2 = 17
    // bytes.
    const std::string heavy = "e" + repeated("\u0301", 8);  // 17 bytes
    struct Case {
        const char* name;
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    // The ellipsis counts toward the limit: abcde at 4 keeps three letters plus the ellipsis,
    // limit 1 leaves only the ellipsis, and limit 0 leaves nothing.
    const Case cases[] = {
        {"empty", "", 4, ""},
        {"exactly at the limit", "abcd", 4, "abcd"},
        {"one over", "abcde", 4, "abc…"},
        {"limit one", "ab", 1, "…"},
        {"limit zero", "ab", 0, ""},
        {"Chinese", "斗地主加注", 4, "斗地主…"},
        {"flag at the limit stays whole", "ab" + flag, 3, "ab" + flag},
        {"flag across the cut goes whole", "ab" + flag + "cd", 4, "ab" + flag + "…"},
        {"flag right after the cut", "abc" + flag + "d", 4, "abc…"},
        {"combining accent kept with its letter", "ab" + accented + "cd", 4, "ab" + accented + "…"},
        {"joined emoji", "a\U0001F468\u200D\U0001F469b", 3, "a\U0001F468\u200D\U0001F469b"},
        {"stray byte is a character", "a\xff" "bc", 3, "a\xff…"},
        {"a 100,000-character word", repeated("x", 100000), 256, repeated("x", 255) + "…"},
        {"100,000 Chinese characters", repeated("牌", 100000), 256, repeated("牌", 255) + "…"},
        // One character stacked with marks would pass a count of characters alone.
        {"one letter under 100,000 marks", "a" + repeated("\u0301", 100000), 256, "…"},
        {"heavy characters stop at 16 bytes each", "ok " + repeated(heavy, 300), 256, "ok " + repeated(heavy, 240) + "…"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string cut = TextUnits::shortened(c.text, c.limit);
        EXPECT_LE(TextUnits::characterCount(cut), c.limit);
        // Besides the character limit, the kept text stays within 16 bytes per allowed character,
        // plus 3 for the ellipsis. In the heavy case 3 + 240 × 17 = 4083 bytes fit under 256 × 16
        // = 4096, while a 241st would make 4100. A letter with 100,000 marks fits no budget, so
        // only the ellipsis is left.
        EXPECT_LE(cut.size(), c.limit * 16 + 3);
        EXPECT_EQ(TextUnits::shortened(cut, c.limit), cut) << "cutting twice changes nothing";
        EXPECT_EQ(cut, c.expected);
        if (cut != c.text && c.limit > 0) {
            // The ellipsis is three bytes in UTF-8, so cutting the last 3 bytes leaves the kept
            // prefix.
            ASSERT_TRUE(cut.ends_with("…"));
            EXPECT_TRUE(c.text.starts_with(cut.substr(0, cut.size() - 3))) << "a prefix of the text";
        }
    }
}

TEST(TextUnits, AByteCapKeepsWholeCharactersWithinIt) {
    std::string chinese;
    for (int i = 0; i < 300; ++i) chinese += "字";
    const std::string ten = chinese.substr(0, 30);
    // Each 字 is 3 bytes, so the first 30 bytes are 10 whole characters. The byte cap limits only
    // the text before the ellipsis: 10 characters plus the ellipsis make 33 bytes under a cap of
    // 30. A cap of 31 still keeps 10, since an 11th would need 33.
    EXPECT_EQ(TextUnits::shortened(chinese, 256, 30), ten + "…");
    EXPECT_EQ(TextUnits::shortened(chinese, 256, 31), ten + "…") << "no half character";
    EXPECT_EQ(TextUnits::shortened(ten, 256, 30), ten);
    // With a generous byte cap the character limit rules: 5 allows 4 characters (12 bytes) plus
    // the ellipsis.
    EXPECT_EQ(TextUnits::shortened(chinese, 5, 1000), chinese.substr(0, 12) + "…") << "the count still holds";
}

TEST(TextUnits, UppercasesLettersAndLeavesTheRest) {
    EXPECT_EQ(TextUnits::uppercased("abc@x.com"), "ABC@X.COM");
    EXPECT_EQ(TextUnits::uppercased("\u00e9l\u00e8ve"), "\u00c9L\u00c8VE");
    EXPECT_EQ(TextUnits::uppercased("7\u6e38\u5ba2"), "7\u6e38\u5ba2");
    // Letters are uppercased even right before a stray byte, which passes through unchanged;
    // digits and Chinese have no case and stay as they are.
    EXPECT_EQ(TextUnits::uppercased("a\xff"), "A\xff");
}

}  // namespace
}  // namespace tabloom
