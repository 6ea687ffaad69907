#pragma once

namespace tabloom {

class OverlayViewState;
class TextMeasurer;

// Each layout is drawn on a fixed grid, scaled uniformly to fit the view's
// bounds and centred in them; font sizes step down by half points until the
// text fits. A view too small for its layout keeps every frame as it was.

// Grid 128 x 96: state dot, info and mode labels, the main text or advice pill.
void layoutBlock(OverlayViewState& state, const TextMeasurer& measurer);
// Grid 420 x 35: tint bar, then card rows on one or two lines, or a message.
void layoutStrip(OverlayViewState& state, const TextMeasurer& measurer);
// Grid 128 x 96: a title over a rounded card with up to two lines.
void layoutDdz(OverlayViewState& state, const TextMeasurer& measurer);

}  // namespace tabloom
