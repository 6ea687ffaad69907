#include "ui/common/LineBreaks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "core/TextUnits.h"
#include "ui/common/DictionaryWords.h"
#include "ui/default/PipGuideContent.h"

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

// The plain text with "^" at each place a line may not break.
std::string heldShown(const std::string& text) {
    const std::vector<std::size_t> held = LineBreaks::heldBreaks(text);
    std::string shown;
    std::size_t from = 0;
    for (const std::size_t at : held) {
        shown += text.substr(from, at - from) + "^";
        from = at;
    }
    return shown + text.substr(from);
}

TEST(LineBreaks, HoldQuotedNamesCountsAndTheScreensWords) {
    const std::vector<LineBreakCase> cases{
        {"a quoted name", heldShown("选「典雅黑」。"), "选「^典^雅^黑^」。"},
        {"a quoted name inside brackets", heldShown("（默认是「经典」，要改）"), "（默^认是「^经^典^」，要改）"},
        {"a quote left open holds only its words", heldShown("选「典雅"), "选「典^雅"},
        {"a Chinese count", heldShown("改两处：改一处"), "改两^处：改一^处"},
        {"a count in digits", heldShown("最多 8 行。"), "最^多^ ^8^ ^行。"},
        {"an ordinal", heldShown("第 1 个节点"), "第^ ^1^ ^个^节^点"},
        {"an ordinal in Chinese", heldShown("第一次用"), "第^一^次用"},
        {"a range with its word", heldShown("倍率 2–8，后一个"), "倍^率^ ^2^–^8，后一^个"},
        {"a numeral alone is no count", heldShown("二和三"), "二和三"},
        {"a table row holds apart from the next", heldShown("3条×2 10条×4"), "3^条×2 1^0^条×4"},
        {"a number in an ASCII word", heldShown("code=502"), "code=5^0^2"},
        {"a place word", heldShown("放到右上角"), "放^到右^上^角"},
        {"words the texts hold", heldShown("那一轮服务器"), "那一^轮服^务^器"},
        {"a line breaks between two words", heldShown("建议现在重新登录"), "建^议现^在重^新^登^录"},
        {"the pinch step breaks only between its words", heldShown("双指捏小悬浮窗，捏到最小"), "双^指捏^小悬^浮^窗，捏^到最^小"},
        {"a word in ASCII text", heldShown("HHPoker 斗地主"), "HHPoker 斗^地^主"},
        {"no text", heldShown(""), ""},
    };
    for (const LineBreakCase& c : cases) EXPECT_EQ(c.shown, c.expected) << c.name;
}

TEST(LineBreaks, HoldTheDictionarysWordsAndBreakBetweenThem) {
    const std::vector<LineBreakCase> cases{
        {"words of no list", heldShown("写一句发生了什么、出现过程和大概时间"), "写一^句发^生了什^么、出^现过^程和大^概时^间"},
        {"the corner words", heldShown("拖到右上角最角落"), "拖^到右^上^角最角^落"},
        {"a count after a word", heldShown("后一个"), "后一^个"},
        {"a word the dictionary parts", heldShown("切换账号"), "切^换账^号"},
        {"a word the dictionary parts in its text", heldShown("要和牌桌上显示的一致"), "要和牌^桌^上显^示的一^致"},
        {"no Chinese word in ASCII", heldShown("WePoker App"), "WePoker App"},
    };
    for (const LineBreakCase& c : cases) EXPECT_EQ(c.shown, c.expected) << c.name;
}

// The words of the screens that must not split over two lines: the words
// of the texts the screens, the floating window and the model's messages
// show, each under where it first shows, and the advice's words the gateway
// sends.
const std::vector<std::string_view> screensWords{
    // AppModelAccount
    "现在",
    // AppModelCommands
    "引导",
    // AppModelSession
    "开播",
    // GameCatalog
    "德州扑克", "扑克", "鱼扑克",
    // HUDFrame
    "下注", "加注", "跟注", "弃牌", "让牌",
    // KeepAlive
    "挂起",
    // LogDayPicker
    "本机",
    // LogReport
    "打包",
    // LogReportCard
    "麻将",
    // NotConfiguredNotice
    "地址",
    // OverlayViewState
    "等待",
    // PipGuideContent
    "右上角", "右下角", "上边", "左边", "右边", "角落", "横屏", "悬浮条", "对家", "左家", "剩牌数", "拖到", "放到", "捏到", "捏小", "双指", "贴紧", "打勾",
    "最小", "不挡",
    // QVHomeView
    "画中画", "指南", "广播", "大菠萝", "摆牌", "首次",
    // RemoteHUD
    "音频", "雀魂", "斗地主", "打开", "应用",
    // StatusBannerList
    "安装", "异常",
    // X9LoginError
    "服务端", "网络", "注册", "业务错误",
    // ZRAaMultiplierTableSheet
    "建房页", "鱿鱼", "倍率", "翻倍", "持有", "条数", "持有条数", "设置", "填写", "清除", "不能",
    // ZRAccountFormat
    "算力",
    // ZRAccountPage
    "平台", "账号", "邮箱", "余额", "登录", "退出", "刷新", "重试", "获取", "显示", "过期", "失败",
    // ZRAccountView
    "顶部", "屏幕", "控制中心", "标识", "系统", "录屏", "云识别", "识别", "停止", "重新登录", "断开", "有效期", "需要",
    // ZRAdviceModelCard
    "档位", "本手", "选择", "生效", "使用", "继续", "当前", "下一手",
    // ZRAdviceModelCardView
    "对局", "切换",
    // ZRBroadcastManualRow
    "开启",
    // ZRDisplayProfileExample
    "左上角", "左侧", "右侧", "悬浮窗", "菜单", "示例", "识别失败", "牌局", "牌桌", "桌面", "桌布", "牌面", "四色", "双色", "记分牌", "单位", "数字", "风格",
    "浅绿", "经典", "典雅黑", "长尺寸", "人物", "图案", "房间", "个性", "修改", "提醒", "调整", "恢复", "完成", "检查", "默认", "自动", "要求", "及时",
    "入口",
    // ZRFeedbackView
    "日志", "日期", "会话", "建议", "问题", "描述", "时间", "上报", "上传", "最近",
    // ZRFirstUseCard
    "开始",
    // ZRGamePage
    "底部", "窗口", "直播", "服务器", "状态", "切到", "关闭",
    // ZRGamePageView
    "环境", "放好",
    // ZRGamesSection
    "游戏",
    // ZRHomePage
    "版本", "进入", "不用", "稍后", "请先", "进行中",
    // ZRLoginNote
    "凭证", "发送", "到期", "成功",
    // ZRLoginPage
    "验证码", "重发", "错误", "即可",
    // ZRPineappleSettingsCardView
    "菠萝",
    // ZRPlatformCard
    "设备", "绑定",
    // ZRPlatformCardView
    "云端",
    // ZRRunStatus
    "按钮", "连接", "重连", "手动",
    // ZRSquidMultiplierSheet
    "节点", "个节点", "一致", "必须", "例如", "对应",
    // ZRSquidSettingsCard
    "模式", "参数", "保存", "只在", "普通局", "暴击局", "鱿鱼局",
    // the demo gateway's advice and banners
    "上家", "下家", "横幅", "范特西", "全下", "底池", "手牌", "翻牌", "翻牌前", "顶对", "胜率", "首轮", "向听", "进张", "立直",
    // the earlier list's, and the advice the gateway sends
    "左下角", "过牌", "听牌", "同花", "以及", "如果",

};

// Where a line may break inside `word` when it stands at `at` in `text`:
// the characters of the word a line may start with.
std::vector<std::string> splitsOf(const std::string& text, std::size_t at, std::string_view word) {
    const std::vector<std::size_t> held = LineBreaks::heldBreaks(text);
    std::vector<std::string> splits;
    const std::vector<std::string_view> characters = TextUnits::characters(word);
    for (std::size_t index = 1, offset = characters[0].size(); index < characters.size(); offset += characters[index++].size())
        if (!std::binary_search(held.begin(), held.end(), at + offset)) splits.emplace_back(characters[index]);
    return splits;
}

// Every screen word whole wherever it stands: at the start, the end or in
// the middle of a text, after and before characters that make words of
// their own with its first and last ones. Checked with the dictionary as
// installed and with none, so that what holds does not rest on which words
// the installed dictionary knows.
TEST(LineBreaks, KeepEveryScreenWordWholeWhateverTheDictionaryHolds) {
    const std::string before[]{"", "点", "把", "的", "在", "以", "后", "下", "双", "A ", "2 ", "「", "：", "。"};
    const std::string after[]{"", "的", "了", "上", "中", "小", "时", "数", "局", "1", " B", "」", "，"};
    for (const bool dictionary : {true, false}) {
        const std::optional<DictionaryWords::WithoutDictionary> none =
            dictionary ? std::nullopt : std::make_optional<DictionaryWords::WithoutDictionary>();
        for (const std::string_view word : screensWords)
            for (const std::string& head : before)
                for (const std::string& tail : after) {
                    const std::string text = head + std::string(word) + tail;
                    const std::vector<std::string> splits = splitsOf(text, head.size(), word);
                    EXPECT_TRUE(splits.empty()) << word << " splits before " << splits.front() << " in " << text
                                                << (dictionary ? "" : " without the dictionary");
                }
    }
}

// The dictionary is in use: it holds words no list names.
TEST(LineBreaks, TheDictionaryHoldsWordsOfNoList) {
    for (const std::string_view word : {"什么", "发生", "重新", "出现", "大概"})
        EXPECT_TRUE(DictionaryWords::holdsWhole(word)) << word;
    EXPECT_FALSE(DictionaryWords::holdsWhole(""));
    const DictionaryWords::WithoutDictionary none;
    EXPECT_FALSE(DictionaryWords::holdsWhole("什么"));
}

// Each thread segments with an iterator of its own.
TEST(LineBreaks, SegmentOnManyThreadsAtOnce) {
    const std::string text = "写一句发生了什么、出现过程和大概时间；拖到右上角最角落";
    const std::vector<std::size_t> expected = LineBreaks::heldBreaks(text);
    std::vector<int> alike(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < alike.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) alike[t] += LineBreaks::heldBreaks(text) == expected ? 1 : 0;
        });
    for (std::thread& thread : threads) thread.join();
    for (const int count : alike) EXPECT_EQ(count, 200);
}

TEST(LineBreaks, WrappedTextsJoinWhatIsHeldAndReadAsTheyAre) {
    const std::vector<LineBreakCase> cases{
        {"a held break gets a joiner", LineBreaks::wrapped("改两处"), "改两" + J + "处"},
        {"a blank inside a count does not part", LineBreaks::wrapped("8 条"), "8" + J + NB + J + "条"},
        {"the joiners already there stay", LineBreaks::wrapped(LineBreaks::brokenAtBlanks("3条×2 10条×4")),
         LineBreaks::brokenAtBlanks("3条×2 10条×4")},
        {"a second pass adds nothing", LineBreaks::wrapped(LineBreaks::wrapped("点「停止直播」")),
         LineBreaks::wrapped("点「停止直播」")},
        {"no character alone at the end", LineBreaks::wrapped("请先停止系统录屏。"),
         "请" + J + "先停" + J + "止系" + J + "统录" + J + "屏。"},
        {"ASCII letters need no joiner", LineBreaks::wrapped("WePoker"), "WePoker"},
        {"no text", LineBreaks::wrapped(""), ""},
    };
    for (const LineBreakCase& c : cases) EXPECT_EQ(c.shown, c.expected) << c.name;
    for (const std::string text : {"入口：牌局界面左上角菜单 → 桌面设置。改两处：牌面设置选右侧四色牌面，桌面风格选「典雅黑」。",
                                   "照建房页填写每个翻倍节点的倍率。例如第 1 个节点是 3 条、对应 2 倍，第 1 个节点就选 2。",
                                   "登录还有 5 分钟到期，建议现在重新登录", "服务端返回业务错误 code=502"})
        EXPECT_EQ(LineBreaks::plain(LineBreaks::wrapped(text)), text);
}

// Each split seen on the window, as the texts were drawn: the break between
// `before` and `after` in `text` is held.
TEST(LineBreaks, HoldTheSplitsSeenOnTheWindow) {
    struct Split {
        std::string text, before;
    };
    const std::vector<Split> splits{
        {"入口：牌局界面左上角菜单 → 桌面设置。改两处：牌面设置选右侧四色牌面，桌面风格选「典雅黑」。", "风格选「典"},
        {"入口：牌局界面左上角菜单 → 桌面设置。改两处：牌面设置选右侧四色牌面，桌面风格选「典雅黑」。", "改两"},
        {"入口：牌局界面左上角菜单 → 桌面设置。改两处：牌面设置选右侧四色牌面，桌面风格选「典雅黑」。", "四色牌"},
        {"「W 风格」里选「浅绿」（默认是「经典」，要改）", "是「经"},
        {"「W 风格」里选「浅绿」（默认是「经典」，要改）", "（默"},
        {"停止时点底部「停止录屏」，在系统窗口里点「停止直播」", "点「停止"},
        {"第一次用：把悬浮窗捏到最小，放到右上角", "放到右"},
        {"入口：牌局内菜单 → 个性设置 → 房间设置。改一处：桌布设置选「W 风格」里的「浅绿」（默认是「经典」）。", "改一"},
        {"倍率 2–8，后一个必须比前一个大。", "后一"},
        {"倍率 2–8，后一个必须比前一个大。", "倍"},
        {"节点个数要和牌桌上显示的一致。对不上时，那一轮服务器不发鱿鱼建议。", "那一轮服"},
        {"例如第 1 个节点是 3 条、对应 2 倍", "第 1 个"},
        {"照建房页填写：持有几条鱿鱼时按几倍结算。持有条数 2–15、从小到大", "。持"},
        {"「长尺寸」里左侧带人物图案的牌面（默认即是）", "里左"},
        {"服务端返回业务错误 code=502", "业务错"},
        {"横屏时放在左家人物左边，不挡对家出的牌和剩牌数；放好后点右边的按钮", "剩牌"},
        {"登录还有 5 分钟到期，建议现在重新登录", "建议现"},
        {"遇到识别不准、没有建议等问题时，写一句发生了什么、出现过程和大概时间", "写一句发生了什"},
        // The demo gateway's guidance banner, the default guide's pinch step,
        // the raw advice card and a platform's name.
        {"演示：云端的提示以横幅显示在这里", "以横"},
        {pipGuideContent(PipGuideCard::block).steps.front().title, "双"},
        {pipGuideContent(PipGuideCard::block).steps.front().title, "双指捏"},
        {"下注 5BB", "下"},
        {"游戏平台 鱼扑克，使用中", "鱼"},
        {"鱼扑克", "鱼扑"},
    };
    for (const Split& split : splits) {
        const std::size_t at = split.text.find(split.before);
        ASSERT_NE(at, std::string::npos) << split.before;
        const std::vector<std::size_t> held = LineBreaks::heldBreaks(split.text);
        EXPECT_TRUE(std::binary_search(held.begin(), held.end(), at + split.before.size()))
            << split.before << "| in " << split.text;
    }
}

}  // namespace
}  // namespace tabloom
