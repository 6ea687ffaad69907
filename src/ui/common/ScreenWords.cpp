/*
 * Holds the fixed vocabulary that the line breaker keeps whole, an index of it by first character,
 * and the counting measures. Each list is a function-local static built on first call and returned
 * by reference. Its string_views point at literals, so they stay valid for the whole run. words()
 * feeds both the plain list and the index.
 */
#include "ui/common/ScreenWords.h"

#include <unordered_map>

#include "core/TextUnits.h"

namespace tabloom::ScreenWords {

const std::vector<std::string_view>& words() {
    static const std::vector<std::string_view> list{
        // Places on the screen.
        "右上角", "左上角", "右下角", "左下角", "左侧", "右侧", "顶部", "底部", "上边", "左边", "右边", "角落", "屏幕",
        "横屏", "控制中心",
        // What the screens show and name.
        "悬浮窗", "悬浮条", "画中画", "窗口", "按钮", "菜单", "示例", "引导", "指南", "标识", "系统", "录屏", "直播",
        "广播", "服务器", "服务端", "云识别", "识别", "云端", "识别失败", "环境", "平台", "账号", "邮箱", "地址", "验证码",
        "凭证", "算力", "余额", "日志", "日期", "会话", "版本", "设备", "网络", "游戏", "牌局", "牌桌", "桌面", "桌布",
        "牌面", "四色", "双色", "记分牌", "单位", "数字", "风格", "浅绿", "经典", "典雅黑", "长尺寸", "人物", "图案", "房间",
        "个性", "建房页", "对局", "对家", "左家", "上家", "下家", "剩牌数", "鱿鱼", "节点", "个节点", "倍率", "翻倍", "持有",
        "条数", "持有条数", "档位", "模式", "建议", "状态", "问题", "描述", "时间", "参数", "横幅", "本机", "音频",
        // Games, apps and platforms; a platform's name is one name.
        "雀魂", "麻将", "斗地主", "菠萝", "大菠萝", "德州扑克", "扑克", "鱼扑克", "范特西",
        // The cards' and the advice's words.
        "下注", "加注", "跟注", "弃牌", "过牌", "让牌", "全下", "底池", "手牌", "翻牌", "翻牌前", "顶对", "听牌", "同花",
        "胜率", "摆牌", "首轮", "本手", "向听", "进张", "立直",
        // What the user and the program do.
        "开始", "停止", "登录", "重新登录", "退出", "切换", "切到", "设置", "修改", "选择", "填写", "上报", "上传", "刷新",
        "重试", "重发", "发送", "获取", "绑定", "连接", "断开", "重连", "等待", "显示", "提醒", "调整", "恢复", "生效", "完成",
        "使用", "继续", "进入", "打开", "开启", "关闭", "保存", "清除", "拖到", "放到", "放好", "捏到", "捏小", "双指", "贴紧",
        "打勾", "检查", "应用", "安装", "注册", "打包", "挂起", "开播",
        // Words of the notes and their states.
        "默认", "当前", "现在", "到期", "有效期", "过期", "失败", "成功", "错误", "业务错误", "异常", "自动", "手动", "要求",
        "需要", "不用", "最小", "最近", "首次", "下一手", "一致", "必须", "即可", "及时", "稍后", "请先", "不能", "不挡",
        "入口", "以及", "如果", "例如", "对应", "只在", "进行中", "普通局", "暴击局", "鱿鱼局",
    };
    return list;
}

const std::vector<std::string_view>& startingWith(std::string_view character) {
    // Built once on first use: each word is filed under its first character as TextUnits splits
    // it, so a multi-byte character is one key. Within a bucket, order follows words().
    static const auto byFirst = [] {
        std::unordered_map<std::string_view, std::vector<std::string_view>> map;
        // Every listed word is non-empty, so front() always has a character.
        for (const std::string_view word : words()) map[TextUnits::characters(word).front()].push_back(word);
        return map;
    }();
    // A shared empty list lets a miss still return a reference, so callers get no dangling result.
    static const std::vector<std::string_view> none;
    const auto found = byFirst.find(character);
    // Example: startingWith("右") returns 右上角, 右下角, 右侧, 右边 in list order, and a character that
    // starts no word gets the empty list.
    return found == byFirst.end() ? none : found->second;
}

const std::vector<std::string_view>& measures() {
    // The two-character measures lead, so a scan that tries them in order matches 分钟 or 小时 before
    // any single-character one.
    static const std::vector<std::string_view> list{"分钟", "小时", "处", "个", "条", "倍", "行", "次", "手",
                                                     "轮", "句", "位", "种", "张", "局", "份", "项", "步",
                                                     "天", "秒", "档", "家", "页"};
    return list;
}

}  // namespace tabloom::ScreenWords
