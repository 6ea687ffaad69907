#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process/BroadcastLauncher.h"

namespace tabloom {

// The user's words for why a capture process ended. The process says why in
// English, for the terminal and the day log, which keep its line as it is;
// the page and the floating window show these instead. A line not known
// here is never shown: its end is told by its kind (status, signal).
namespace CaptureReason {

// The words for a line the capture process wrote (its prefix taken off);
// nullopt for a line not known here.
std::optional<std::string> wordsFor(std::string_view line);
// The words for a capture program that could not be started, by the errno
// its start failed with.
std::string startWords(int error);
// The words for `end`, whichever way it went.
std::string of(const plat::BroadcastLauncher::ChildEnd& end);
// Every wording above, the general ones with their longest names, for the
// checks that each is shown whole wherever it is shown.
std::vector<std::string> everyWording();

}  // namespace CaptureReason
}  // namespace tabloom
