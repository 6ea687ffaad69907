/*
 * Holds the floating window's view state: the current frame plus the labels and texts of three
 * layouts (strip, ddz and block). apply cuts a frame to what a screen shows, decides whether a
 * guide hint or an end reason replaces its usual text, fills the active layout's fields and hides
 * the other layouts' views. layoutPass stores the bounds and hands positioning to the layout
 * functions. No frame is applied before loadView, which sets the label defaults once. After that,
 * setLayoutMode reapplies the current frame when the layout changes, and layoutPass reapplies it
 * when the hint decision flips.
 */
#include "overlay/OverlayViewState.h"

#include "core/GameCatalog.h"
#include "overlay/ContentLayout.h"
#include "overlay/DdzText.h"
#include "overlay/MajsoulHUD.h"
#include "overlay/OverlayColors.h"
#include "overlay/PipGuide.h"
#include "overlay/StripText.h"
#include "overlay/TextMeasurer.h"
#include "platform/base/Clock.h"
#include "platform/files/Defaults.h"

namespace tabloom {
namespace {

// The frame shown before any real one arrives: idle, made locally, stamped with the wall clock, on
// platform "wpk".
HUDFrame waitingFrame() {
    HUDFrame frame;
    frame.text = "等待开始录屏";
    frame.state = PipState::idle;
    frame.atMs = static_cast<double>(plat::Clock::system().wallMs());
    frame.source = HUDFrame::Source{HUDFrame::Source::local{}};
    frame.platform = "wpk";
    return frame;
}

}  // namespace

OverlayViewState::OverlayViewState(std::shared_ptr<const plat::Defaults> defaults, std::string brand,
                                   const TextMeasurer& measurer)
    : current(waitingFrame()), defaults_(std::move(defaults)), brand_(std::move(brand)), measurer_(measurer) {}

void OverlayViewState::setLayoutMode(PipLayout layout) {
    // Setting the same layout again changes nothing and asks for no layout pass.
    if (layout == layoutMode_) return;
    layoutMode_ = layout;
    preferredContentSize = layout.preferredContentSize();
    // Before loading, only the mode and its size are stored, and loadView applies the frame later.
    if (!loaded_) return;
    apply(current);
    needsLayout = true;
}

void OverlayViewState::loadView() {
    if (loaded_) return;
    // The flag is set first, so any later call returns at once.
    loaded_ = true;
    // A layout chosen before loading keeps its size.
    preferredContentSize = layoutMode_.preferredContentSize();
    rootBackground = OverlayColors::blockBackground;
    dot.background = Color::white(0.62);
    infoLabel.textColor = OverlayColors::infoGray;
    infoLabel.numberOfLines = 1;
    // The info row shrinks its text down to 0.55 of its size before it gives up.
    infoLabel.minimumScaleFactor = 0.55;
    advicePill.hidden = true;
    mainLabel.textColor = Color::white(1);
    mainLabel.lineBreak = LineBreakMode::truncateTail;
    modeLabel.textColor = Color::white(1);
    modeLabel.numberOfLines = 1;
    modeLabel.alignment = TextAlignment::right;
    modeLabel.minimumScaleFactor = 0.7;
    stripBar.hidden = true;
    for (LabelState& label : stripLineLabels) {
        label.numberOfLines = 1;
        label.lineBreak = LineBreakMode::truncateTail;
        label.hidden = true;
    }
    stripTagLabel.alignment = TextAlignment::right;
    stripTagLabel.numberOfLines = 1;
    stripTagLabel.hidden = true;
    stripMessageLabel.lineBreak = LineBreakMode::truncateTail;
    stripMessageLabel.hidden = true;
    ddzTitleLabel.numberOfLines = 1;
    ddzTitleLabel.lineBreak = LineBreakMode::truncateTail;
    ddzTitleLabel.hidden = true;
    ddzTitleLabel.minimumScaleFactor = 0.7;
    ddzBody.hidden = true;
    ddzMainLabel.numberOfLines = 2;
    ddzMainLabel.alignment = TextAlignment::center;
    ddzMainLabel.lineBreak = LineBreakMode::truncateTail;
    ddzMainLabel.hidden = true;
    // A 1×1 view at alpha 0.001 carries the opacity pulse.
    heartbeat.frame = {0, 0, 1, 1};
    heartbeat.background = Color::white(1, 0.001);
    startHeartbeat();
    apply(current);
}

void OverlayViewState::viewWillAppear() { startHeartbeat(); }

void OverlayViewState::startHeartbeat() {
    // An animation that is already running is kept, so repeated appearances do not stack pulses.
    if (heartbeat.animation) return;
    heartbeat.animation = OpacityPulse{};
}

Size OverlayViewState::layoutPass(Size newBounds) {
    bounds = newBounds;
    needsLayout = false;
    // The guide rule depends on the size: pinching the window small may hide it.
    if (showsGuideHint(current) != hintShown) apply(current);
    layoutContent();
    return bounds;
}

bool OverlayViewState::showsGuideHint(const HUDFrame& frame) const {
    // defaults_ is dereferenced here, so it must not be null.
    return PipGuide::showsGuideHint(frame, layoutMode_, bounds, *defaults_);
}

void OverlayViewState::apply(const HUDFrame& frame) {
    // Each layout pass measures the texts at several font sizes: what it
    // measures stays within what a screen shows, whoever made the frame.
    const HUDFrame shown = frame.shown();
    hintShown = showsGuideHint(shown);
    // A reason is shown only when no hint covers the frame.
    showsReason = !hintShown && shown.saysWhyItEnded();
    switch (layoutMode_) {
        case PipLayout::strip: applyStrip(shown); break;
        case PipLayout::ddz: applyDdz(shown); break;
        case PipLayout::block: applyBlock(shown); break;
    }
}

void OverlayViewState::applyStrip(const HUDFrame& frame) {
    // While the hint shows, the guide's frame replaces the frame whole, its state and tint
    // included.
    const HUDFrame& f = hintShown ? PipGuide::stripHintFrame() : frame;
    StripParts parts = stripParts(f);
    stripHeadline = std::move(parts.headline);
    stripRows = std::move(parts.rows);
    // Only the reason goes through the measurer's wrappable; the ordinary detail is kept as
    // stripParts made it.
    stripDetail = showsReason ? measurer_.wrappable(parts.detail) : std::move(parts.detail);
    stripTint = f.state.tint();
    showViews(PipLayout::strip);
}

void OverlayViewState::applyDdz(const HUDFrame& frame) {
    const HUDFrame& f = hintShown ? PipGuide::ddzHintFrame() : frame;
    ddzAdvice = f.state == PipState::advice;
    // With a reason, the title is the frame's text and the body is its detail; otherwise the title
    // is state plus mode and the body is the main line.
    ddzTitle = showsReason ? f.text : ddzTitleText(f);
    ddzMain = showsReason ? measurer_.wrappable(f.detail) : f.mainLine();
    // A placeholder stands in for an empty body, so the card never shows a blank middle.
    if (ddzMain.empty()) ddzMain = "等待云端更新";
    showViews(PipLayout::ddz);
}

void OverlayViewState::applyBlock(const HUDFrame& frame) {
    showViews(PipLayout::block);
    const HUDFrame& f = hintShown ? PipGuide::frame(PipLayout::block) : frame;
    const bool advice = f.state == PipState::advice;
    infoLabel.setText(f.detail);

    // Cleared on every apply, so lines from an earlier headline never linger.
    mainLines.clear();
    // Headline lines are built only for mahjong platforms that have a headline; otherwise
    // mainLines stays empty.
    if (GameCatalog::mahjongPlatforms().contains(f.platform) && !f.headline.empty())
        mainLines = MajsoulHUD::blockLines(f.headline);
    // The block holds five lines at its smallest size; each line more costs
    // every font size tried. A sixth line of "…" says there were more.
    constexpr std::size_t shownLines = 6;
    if (mainLines.size() > shownLines) {
        // For example, eight lines become the first five plus "…".
        mainLines.resize(shownLines);
        mainLines.back() = "…";
    }

    std::string line = f.mainLine();
    // Translation happens only for advice; any other state shows the line as it is.
    std::string shown = advice ? HUDFrame::localizedAdvice(line, f.platform) : line;
    // The title goes to the row, and the reason gets the box to wrap in.
    if (showsReason) {
        infoLabel.setText(f.text);
        // With a reason shown, the frame's text moves into the info row, replacing the detail set
        // above.
        shown = measurer_.wrappable(f.detail);
    }
    // An ellipsis stands in for an empty main text.
    mainText = shown.empty() ? "…" : shown;
    modeLabel.setText(f.mode);
    dot.background = f.state.tint();

    // The pill colour comes from the untranslated word.
    pillColor = advice ? HUDFrame::adviceButtonColor(line, f.platform) : std::nullopt;
    advicePill.hidden = !pillColor;
    if (pillColor) advicePill.background = *pillColor;

    if (advice) {
        // Text is white on a coloured pill and gold when no word matched.
        mainLabel.textColor = pillColor ? Color::white(1) : OverlayColors::adviceGold;
        mainWeight = FontWeight::heavy;
    } else {
        // adjustSettings draws its text in white, and every other non-advice state uses the softer
        // grey.
        mainLabel.textColor = f.state == PipState::adjustSettings ? Color::white(1) : OverlayColors::mainGray;
        mainWeight = FontWeight::bold;
    }
}

void OverlayViewState::showViews(PipLayout layout) {
    const bool strip = layout == PipLayout::strip;
    stripBar.hidden = !strip;
    // The strip's sub-labels are only hidden here; nothing in this method shows them.
    if (!strip) {
        for (LabelState& label : stripLineLabels) label.hidden = true;
        stripTagLabel.hidden = true;
        stripMessageLabel.hidden = true;
    }
    const bool ddz = layout == PipLayout::ddz;
    ddzTitleLabel.hidden = !ddz;
    ddzBody.hidden = !ddz;
    ddzMainLabel.hidden = !ddz;
    const bool block = layout == PipLayout::block;
    dot.hidden = !block;
    infoLabel.hidden = !block;
    mainLabel.hidden = !block;
    modeLabel.hidden = !block;
    // Outside block the pill is hidden; inside block it is left to applyBlock, which sets it from
    // pillColor.
    if (!block) advicePill.hidden = true;

    switch (layout) {
        case PipLayout::strip:
            // Only the "qv" brand gets its own strip background; every other brand shares the
            // block's background.
            rootBackground = brand_ == "qv" ? OverlayColors::qvStripBackground : OverlayColors::blockBackground;
            break;
        case PipLayout::ddz: rootBackground = OverlayColors::ddzBackground; break;
        case PipLayout::block: rootBackground = OverlayColors::blockBackground; break;
    }
}

void OverlayViewState::layoutContent() {
    // The same switch as apply, so the layout that filled the fields is the one that lays them
    // out.
    switch (layoutMode_) {
        case PipLayout::strip: layoutStrip(*this, measurer_); break;
        case PipLayout::ddz: layoutDdz(*this, measurer_); break;
        case PipLayout::block: layoutBlock(*this, measurer_); break;
    }
}

}  // namespace tabloom
