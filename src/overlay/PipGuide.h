#pragma once

#include <string_view>

#include "overlay/Geometry.h"
#include "overlay/HUDFrame.h"
#include "overlay/PipLayout.h"

namespace tabloom {

namespace plat {
class Defaults;
}

// The first-use guides: while a layout's guide is due the window shows a fixed
// guide frame in place of the current one. The session model writes the flags
// when the user finishes a guide; the overlay only reads them.
namespace PipGuide {

enum class BlockGame { texas, mahjong };

// Picks the block layout's guide; set by the session model on a platform change.
// Main thread only.
inline BlockGame blockGame = BlockGame::texas;

inline constexpr std::string_view guideDoneKey = "tabloom.pipGuideDone";
inline constexpr std::string_view majsoulBlockGuideDoneKey = "tabloom.pipMajsoulBlockGuideDone";
inline constexpr std::string_view stripGuideDoneKey = "tabloom.pipStripGuideDone";
inline constexpr std::string_view ddzMiniGuideDoneKey = "tabloom.pipDdzMiniGuideDone";

// Made once, on first use, stamped with that moment.
const HUDFrame& hintFrame();
const HUDFrame& majsoulHintFrame();
const HUDFrame& stripHintFrame();
const HUDFrame& ddzHintFrame();

// The guide frame of a layout; the block layout's follows `blockGame`.
const HUDFrame& frame(PipLayout layout);
// The flag that marks the guide of a layout finished; block follows `blockGame`.
std::string_view flagKey(PipLayout layout);

// Whether the guide of `layout` is due while `current` is the frame and the
// content is `bounds` large. The flag is read from `defaults` on every call.
bool showsGuideHint(const HUDFrame& current, PipLayout layout, Size bounds, const plat::Defaults& defaults);

}  // namespace PipGuide

}  // namespace tabloom
