#pragma once

#include <cstddef>
#include <string_view>

namespace tabloom {

// The program's lines for whoever started it: standard error (say) and
// standard output (print: what a caller reads, the first frame, the probes,
// a hand-over), at the start, while the program runs and at its end. No
// line waits for its reader: a terminal stopped with Ctrl-S, a paused pager
// or a launcher that stopped reading drops it, and the day log names it
// with its count; a start that writes no day log names it in the system
// log as it ends. Any thread. Only the help, which is the job of its start,
// is printed by the toolkit and waits.
namespace Terminal {

// False when the text was dropped.
bool say(std::string_view text);
bool print(std::string_view text);

// Only a start that holds its settings folder writes the day log: a
// refused start leaves no file, and a second start must not write into the
// log of the copy that runs. From this call on a dropped line is named
// there, after those dropped before it (the first `heldLines`). Without
// this call they go to the system log as the process exits.
void keepDropsInDayLog();
inline constexpr std::size_t heldLines = 64;

// Lines dropped so far, on both streams.
std::size_t dropped();

// First thing in main, before anything writes: takes both streams, and the
// toolkit's messages go out the same way from its first one on.
void open();

}  // namespace Terminal
}  // namespace tabloom
