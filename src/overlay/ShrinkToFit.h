#pragma once

#include <functional>

namespace tabloom {

// The scale, from 1 down to `least`, at which a one-line text set at `size`
// fits `width`, given `widthAt(scale)`: its width at that scale, measured as
// it is drawn. A text system sets a font at the whole pixel size nearest the
// one asked, so the width does not follow the scale: a guess in proportion
// may be set a pixel larger and overflow. So each guess is a whole size,
// measured, and the next one is taken in proportion to what that measure
// overflowed, at least a pixel smaller. `least` when none of them fits: a
// text that overflows there is cut there.
double shrinkScale(double width, double least, double size, const std::function<double(double)>& widthAt);

}  // namespace tabloom
