/*
 * Colours shared by the overlay layouts. The ddz colours come in advice and idle pairs, and the
 * backgrounds carry an alpha just below one.
 */
#pragma once

#include "overlay/Color.h"

namespace tabloom::OverlayColors {

inline constexpr Color infoGray = Color::white(0.88);
inline constexpr Color mainGray = Color::white(0.93);
inline constexpr Color adviceGold{1.0, 0.84, 0.30, 1};
inline constexpr Color ddzAdviceTitle = Color::rgb255(255, 226, 94);
inline constexpr Color ddzIdleTitle = Color::rgb255(195, 218, 207);
inline constexpr Color ddzAdviceBody = Color::rgb255(255, 253, 245);
inline constexpr Color ddzIdleBody = Color::rgb255(34, 51, 44);
inline constexpr Color ddzAdviceText = Color::rgb255(22, 30, 26);
// The fourth argument is an alpha between 0 and 1, not a byte.
inline constexpr Color qvStripBackground = Color::rgb255(28, 20, 38, 0.96);
inline constexpr Color blockBackground{0.06, 0.09, 0.08, 0.93};
// Alpha 240 out of 255 is written as a fraction, keeping it on the same 0 to 1 scale as the strip
// background's 0.96.
inline constexpr Color ddzBackground = Color::rgb255(15, 23, 20, 240 / 255.0);

}  // namespace tabloom::OverlayColors
