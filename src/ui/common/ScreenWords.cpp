#include "ui/common/ScreenWords.h"

namespace tabloom::ScreenWords {

const std::vector<std::string_view>& words() {
    static const std::vector<std::string_view> list{
        // Places on the screen.
        "顶部", "横屏", "控制中心",
        // What the screens show and name.
        "悬浮窗", "悬浮条", "画中画", "录屏", "服务器", "服务端", "云识别", "云端", "账号", "验证码", "算力", "余额",
        "牌面", "双色", "记分牌", "浅绿", "典雅黑", "长尺寸", "建房页", "对局", "对家", "左家", "剩牌数", "个节点", "牌桌上",
        "翻倍", "条数", "档位",
        // Games and apps.
        "雀魂", "斗地主", "大菠萝", "德州扑克",
        // What the user and the program do.
        "切到", "上传", "重试", "绑定", "重连", "放好", "捏到", "挂起",
        // Words of the notes and their states.
        "手动", "下一手", "稍后", "进行中", "普通局", "暴击局", "鱿鱼局",
    };
    return list;
}

const std::vector<std::string_view>& measures() {
    static const std::vector<std::string_view> list{"分钟", "小时", "处", "个", "条", "倍", "行", "次", "手",
                                                     "轮", "句", "位", "种", "张", "局", "份", "项", "步",
                                                     "天", "秒", "档", "家", "页"};
    return list;
}

}  // namespace tabloom::ScreenWords
