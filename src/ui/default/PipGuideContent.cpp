#include "ui/default/PipGuideContent.h"

#include "ui/common/LineBreaks.h"

namespace tabloom {
namespace {

// Shared first step of the block, ddz and majsoul guides; its pinch flag makes it end in the size
// chip.
const PipGuideStep pinchStep{"双指捏小悬浮窗，捏到最小", "捏到最小会自动打勾", true};
const std::string rememberBoth = "大小和位置系统都会记住，只需要做一次";

}  // namespace

PipGuideContent pipGuideContent(PipGuideCard card) {
    switch (card) {
        case PipGuideCard::block:
            return {"第一次用：把悬浮窗变小，放到右下角",
                    {pinchStep, {"按住悬浮窗，拖到右下角", "放好后点右边的按钮"}},
                    rememberBoth};
        // The strip guide has a single drag step and no pinch step, and its footer speaks of
        // position alone.
        case PipGuideCard::strip:
            return {"第一次用：把悬浮条拖到屏幕最上边",
                    {{"按住悬浮条，拖到屏幕最上边", "放在顶部不挡牌；放好后点右边的按钮"}},
                    "位置系统会记住，只需要做一次"};
        case PipGuideCard::ddz:
            return {"第一次用：把悬浮窗捏到最小，放到左上角",
                    {pinchStep,
                     {"按住悬浮窗，拖到左上角最角落", "横屏时放在左家人物左边，不挡对家出的牌和剩牌数；放好后点右边的按钮"}},
                    rememberBoth};
        case PipGuideCard::majsoul:
            return {"第一次用：把悬浮窗捏到最小，放到右上角",
                    {pinchStep, {"按住悬浮窗，拖到右上角最角落", "横屏时贴紧右上角，不挡牌；放好后点右边的按钮"}},
                    rememberBoth};
    }
    // Reached only for an out-of-range enumerator; the empty content has no steps.
    return {};
}

std::string drawnStepText(std::string_view text) {
    // The words of the steps a line was seen to split.
    return LineBreaks::sentence(text, {"悬浮窗", "开始", "牌局", "屏幕", "右下角"});
}

}  // namespace tabloom
