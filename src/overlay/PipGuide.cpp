/*
 * Builds the fixed first-use guide frames, each once, and picks a layout's guide frame and
 * finished-flag key, with the block layout's following blockGame. showsGuideHint combines the
 * stored flag, the current frame's state and, for the block layout only, the content size to
 * decide whether a guide is due.
 */
#include "overlay/PipGuide.h"

#include <string>

#include "platform/base/Clock.h"
#include "platform/files/Defaults.h"

namespace tabloom::PipGuide {
namespace {

// A window pinched below these is minimised: the block guide waits.
constexpr double blockGuideMinWidth = 170;
constexpr double blockGuideMinHeight = 20;

// Guide frames report the idle state and a local source; the wall-clock stamp is the moment the
// caller's static first builds the frame.
HUDFrame guideFrame(std::string text, std::string detail) {
    HUDFrame frame;
    frame.text = std::move(text);
    frame.state = PipState::idle;
    frame.detail = std::move(detail);
    frame.atMs = static_cast<double>(plat::Clock::system().wallMs());
    frame.source = HUDFrame::Source{HUDFrame::Source::local{}};
    frame.platform = "wpk";
    return frame;
}

}  // namespace

const HUDFrame& hintFrame() {
    static const HUDFrame frame = guideFrame("双指捏小我·再拖到右下角 ↘", "第一次用");
    return frame;
}

const HUDFrame& majsoulHintFrame() {
    static const HUDFrame frame = guideFrame("捏到最小·拖到右上角 ↗", "第一次用");
    return frame;
}

const HUDFrame& stripHintFrame() {
    static const HUDFrame frame = guideFrame("按住我·拖到屏幕最上边 ↑", "第一次用");
    return frame;
}

const HUDFrame& ddzHintFrame() {
    static const HUDFrame frame = guideFrame("捏到最小，拖到左上角 ↖", "");
    return frame;
}

const HUDFrame& frame(PipLayout layout) {
    switch (layout) {
        case PipLayout::block: return blockGame == BlockGame::mahjong ? majsoulHintFrame() : hintFrame();
        case PipLayout::strip: return stripHintFrame();
        case PipLayout::ddz: return ddzHintFrame();
    }
    // Reached only by a value outside the three cases; this fallback and the one in flagKey both
    // use the texas block guide.
    return hintFrame();
}

std::string_view flagKey(PipLayout layout) {
    switch (layout) {
        case PipLayout::block: return blockGame == BlockGame::mahjong ? majsoulBlockGuideDoneKey : guideDoneKey;
        case PipLayout::strip: return stripGuideDoneKey;
        case PipLayout::ddz: return ddzMiniGuideDoneKey;
    }
    return guideDoneKey;
}

// A missing flag counts as unfinished. E.g. a 128×96 block window with no flag and an idle frame
// gets no guide, being under 170 wide, while a strip window of any size does.
bool showsGuideHint(const HUDFrame& current, PipLayout layout, Size bounds, const plat::Defaults& defaults) {
    if (defaults.boolean(std::string(flagKey(layout))).value_or(false)) return false;
    if (current.state != PipState::idle && current.state != PipState::waiting) return false;
    if (layout != PipLayout::block) return true;
    return bounds.height >= blockGuideMinHeight && bounds.width >= blockGuideMinWidth;
}

}  // namespace tabloom::PipGuide
