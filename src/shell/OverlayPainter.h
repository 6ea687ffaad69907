#pragma once

#include <QStringList>

class QPainter;

namespace tabloom {

class OverlayViewState;
class TextMeasurer;
struct LabelState;

// Paints the floating window's content as the overlay computed it: the
// background, then every shown box and label at its own rectangle, in the
// order the views stack. Decides no geometry.
void paintOverlay(QPainter& painter, const OverlayViewState& state, const TextMeasurer& measurer);

// The texts of the labels paintOverlay draws, whole, in the order it draws
// them, a line each.
QString overlayText(const OverlayViewState& state);
// The lines a label shows, as painted: a cut text's last line ends in "…".
QStringList labelLines(const LabelState& label, const TextMeasurer& measurer);

}  // namespace tabloom
