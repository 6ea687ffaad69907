#pragma once

#include <string>
#include <string_view>
#include <vector>

// Mahjong HUD texts.
namespace tabloom::MajsoulHUD {

// The headline cut into the short lines of the block layout: at every "·",
// and once more before a "（" that does not open its piece.
std::vector<std::string> blockLines(std::string_view headline);

// `main` trimmed when it has anything, else the first line of `text` trimmed.
std::string mainLine(std::string_view main, std::string_view text);

}  // namespace tabloom::MajsoulHUD
