/*
 * Supplies the fixed texts that show how the poker table's display must be set for recognition: an
 * example with a default and a correct picture, and the requirement checklist of the setup card.
 * Both functions give the AaPoker content for the key "aa" and the WePoker content for any other
 * key, the empty one included. The sheet builds its snapshot from the example for its current
 * platform, and a new "platform" argument replaces that platform and redraws.
 */
#include "ui/zr/ZRDisplayProfileExample.h"

#include "ui/common/LineBreaks.h"
#include "ui/default/PipGuideContent.h"

namespace tabloom {

ZRDisplayProfileExample zrDisplayProfileExample(const std::string& platform) {
    if (platform == "aa") {
        return {"AaPoker 牌桌设置示例",
                {false, "AATableSettingsDefault", "AaPoker 默认牌桌设置：经典桌布——需要改成浅绿"},
                {true, "AATableSettingsExample", "AaPoker 牌桌设置示例：长尺寸带人物图案的牌面、W 风格浅绿桌布"},
                "入口：牌局内菜单 → 个性设置 → 房间设置。改一处：桌布设置选「W 风格」里的「浅绿」（默认是「经典」）。"
                "牌面保持默认的「长尺寸」左侧。桌布风格切换在下一手生效。"};
    }
    // Every key except "aa" ends up here.
    return {"WePoker 牌桌设置示例",
            {false, "TableSettingsDefault", "WePoker 默认牌桌设置：经典绿桌面、双色牌面——两处都需要修改"},
            {true, "TableSettingsExample", "WePoker 牌桌设置示例：常规数字、简洁四色牌面、典雅黑桌面"},
            "入口：牌局界面左上角菜单 → 桌面设置。改两处：牌面设置选右侧四色牌面，桌面风格选「典雅黑」。"};
}

ZRSetupChecklist zrSetupChecklist(const std::string& platform) {
    if (platform == "aa") {
        return {"请按示例完成 AaPoker 牌桌设置。",
                {{"牌面设置", "「长尺寸」里左侧带人物图案的牌面（默认即是）"},
                 {"桌布设置", "「W 风格」里选「浅绿」（默认是「经典」，要改）"}}};
    }
    // The WePoker list has three requirements and the AaPoker one two, so the view must not assume
    // a fixed count.
    return {"请按示例完成 WePoker 牌桌设置。录屏后会自动检查；若设置不符合要求，悬浮窗会及时提醒，调整完成后自动恢复。",
            {{"记分牌显示单位", "选择「常规数字」"}, {"牌面设置", "选择右侧的简洁四色牌面"}, {"桌面风格", "选择「典雅黑」"}}};
}

ViewState ZRDisplayProfileExampleSheet::snapshot() const {
    const ZRDisplayProfileExample example = zrDisplayProfileExample(platform_);
    // Each snapshot rebuilds the example from platform_, so a platform changed through
    // updateArguments shows at once.
    return {{"title", example.title},
            // A narrow column wraps the tag before the bracket, never inside "识别失败".
            {"leftTag", LineBreaks::keepingWhole("默认（识别失败）", "（识别失败）")},
            {"rightTag", std::string("正确设置")},
            {"leftImage", example.left.image},
            {"leftLabel", example.left.label},
            {"rightImage", example.right.image},
            {"rightLabel", example.right.label},
            {"instructions", drawnStepText(example.instructions)}};
}

}  // namespace tabloom
