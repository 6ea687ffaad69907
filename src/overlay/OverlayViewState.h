#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/Color.h"
#include "overlay/Geometry.h"
#include "overlay/HUDFrame.h"
#include "overlay/PipLayout.h"
#include "overlay/StyledText.h"
#include "overlay/ViewParts.h"

namespace tabloom {

namespace plat {
class Defaults;
}
class TextMeasurer;

// Everything the floating window paints, computed without a toolkit: one set
// of views per layout, of which only the current layout's is shown. Drawing a
// frame is `apply` (texts, colours, flags) then `layoutContent` (frames and
// fonts that fit the bounds). The window copies these fields onto its items
// and decides nothing itself. Main thread only.
class OverlayViewState {
public:
    // `brand` is the build's brand code; `defaults` holds the guide flags.
    OverlayViewState(std::shared_ptr<const plat::Defaults> defaults, std::string brand, const TextMeasurer& measurer);

    // Block layout.
    LabelState infoLabel;
    LabelState mainLabel;
    LabelState modeLabel;
    BoxState dot;
    BoxState advicePill;
    // Keeps the window's content animating, so the picture never goes stale.
    PulseLayerState heartbeat;

    // The frame to draw; set by the window controller.
    HUDFrame current;
    std::string mainText = "…";
    std::vector<std::string> mainLines;
    FontWeight mainWeight = FontWeight::bold;
    std::optional<Color> pillColor;
    bool hintShown = false;
    // The frame says why something ended: its title and its whole reason.
    bool showsReason = false;

    // Strip layout.
    BoxState stripBar;
    std::array<LabelState, 2> stripLineLabels;
    LabelState stripTagLabel;
    LabelState stripMessageLabel;
    std::vector<std::string> stripRows;
    std::string stripHeadline;
    std::string stripDetail;
    Color stripTint = Color::white(0.62);

    // Dou Di Zhu layout.
    LabelState ddzTitleLabel;
    BoxState ddzBody;
    LabelState ddzMainLabel;
    bool ddzAdvice = false;
    std::string ddzTitle;
    std::string ddzMain;

    Color rootBackground;
    // The content size to ask of the floating window.
    Size preferredContentSize{400, 300};
    // The root view's size as of the last layout pass.
    Size bounds;
    // Set when the state wants a new layout pass before the next paint.
    bool needsLayout = false;

    PipLayout layoutMode() const { return layoutMode_; }
    // Takes the layout's size and, once loaded, redraws the current frame.
    void setLayoutMode(PipLayout layout);

    bool isViewLoaded() const { return loaded_; }
    // Sets every view up once, then draws the current frame.
    void loadView();
    void viewWillAppear();
    // A layout pass at `bounds`: redraws when the guide rule flipped with the
    // size, then lays out. Returns the content size to report to the controller.
    Size layoutPass(Size newBounds);

    void apply(const HUDFrame& frame);
    void layoutContent();
    void showViews(PipLayout layout);
    void startHeartbeat();
    bool showsGuideHint(const HUDFrame& frame) const;

private:
    void applyStrip(const HUDFrame& frame);
    void applyDdz(const HUDFrame& frame);
    void applyBlock(const HUDFrame& frame);

    std::shared_ptr<const plat::Defaults> defaults_;
    std::string brand_;
    const TextMeasurer& measurer_;
    PipLayout layoutMode_ = PipLayout::block;
    bool loaded_ = false;
};

}  // namespace tabloom
