#include "ui/common/LineBreaks.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

// U+2060 WORD JOINER and U+00A0 NO-BREAK SPACE, spelled out so that each
// case shows where a line may still break.
const std::string J = "\u2060";
const std::string NB = "\u00A0";

struct LineBreakCase {
    std::string name, shown, expected;
};

TEST(LineBreaks, KeepValuesUnitsAndNamesWhole) {
    const std::vector<LineBreakCase> cases{
        {"a table row", LineBreaks::brokenAtBlanks("8条×2"), "8" + J + "条" + J + "×" + J + "2"},
        {"table rows break between rows only", LineBreaks::brokenAtBlanks("3条×2 10条×4"),
         "3" + J + "条" + J + "×" + J + "2 10" + J + "条" + J + "×" + J + "4"},
        {"a summary and its table", LineBreaks::brokenAtBlanks("当前设置 3条×2"),
         "当" + J + "前" + J + "设" + J + "置 3" + J + "条" + J + "×" + J + "2"},
        {"no text", LineBreaks::brokenAtBlanks(""), ""},
        {"a blank at each end stays a blank", LineBreaks::brokenAtBlanks(" 2 "), " 2 "},
        {"a name with a blank", LineBreaks::unbroken("HH 菠萝"), "HH" + J + NB + J + "菠" + J + "萝"},
        {"one name", LineBreaks::nameList({"WePoker"}), "WePoker"},
        {"two names", LineBreaks::nameList({"WePoker", "AaPoker"}), "WePoker ·" + NB + "AaPoker"},
        {"the dot goes with the name after it", LineBreaks::nameList({"鱼扑克", "HH 菠萝"}),
         "鱼" + J + "扑" + J + "克 ·" + NB + "HH" + J + NB + J + "菠" + J + "萝"},
        {"no names", LineBreaks::nameList({}), ""},
        {"a word at the end of a line", LineBreaks::keepingWhole("建议显示在悬浮窗", "悬浮窗"),
         "建议显示在悬" + J + "浮" + J + "窗"},
        {"each occurrence", LineBreaks::keepingWhole("悬浮窗与悬浮窗", "悬浮窗"),
         "悬" + J + "浮" + J + "窗与悬" + J + "浮" + J + "窗"},
        {"a word not in the text", LineBreaks::keepingWhole("录屏中", "悬浮窗"), "录屏中"},
        {"no word", LineBreaks::keepingWhole("录屏中", ""), "录屏中"},
        {"the last two characters hold", LineBreaks::withoutOrphan("捏到最小"), "捏到最" + J + "小"},
        {"closing punctuation aside", LineBreaks::withoutOrphan("放到右上角」。"), "放到右上" + J + "角」。"},
        {"a name after a blank", LineBreaks::withoutOrphan("切到 雀魂"), "切到 雀" + J + "魂"},
        {"a word kept whole already", LineBreaks::withoutOrphan(LineBreaks::keepingWhole("显示在悬浮窗", "悬浮窗")),
         "显示在悬" + J + "浮" + J + "窗"},
        {"a last word of its own", LineBreaks::withoutOrphan("切到 A"), "切到 A"},
        {"an ASCII word holds", LineBreaks::withoutOrphan("WePoker"), "WePoker"},
        {"a trailing blank", LineBreaks::withoutOrphan("录屏 "), "录屏 "},
        {"one character", LineBreaks::withoutOrphan("小。"), "小。"},
        {"no text", LineBreaks::withoutOrphan(""), ""},
        {"a sentence keeps its words and its end", LineBreaks::sentence("点按钮 → 开始直播", {"开始"}),
         "点按钮 → 开" + J + "始直" + J + "播"},
        {"a sentence ending in a word kept whole", LineBreaks::sentence("放到右下角", {"右下角"}),
         "放到右" + J + "下" + J + "角"},
        {"a sentence without words", LineBreaks::sentence("请先停止系统录屏。"), "请先停止系统录" + J + "屏。"},
        {"read without its joiners", LineBreaks::plain(LineBreaks::sentence("牌局 App 切到 雀魂", {"牌局"})),
         "牌局 App 切到 雀魂"},
        {"no-break spaces read as blanks", LineBreaks::plain(LineBreaks::nameList({"HH 菠萝", "鱼"})), "HH 菠萝 · 鱼"},
    };
    for (const LineBreakCase& c : cases) EXPECT_EQ(c.shown, c.expected) << c.name;
}

}  // namespace
}  // namespace tabloom
