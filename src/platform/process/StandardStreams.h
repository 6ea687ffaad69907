#pragma once

namespace tabloom::plat {

// Opens /dev/null on each standard stream a launcher left closed. Else the
// first files the program opens take those numbers, and what it says on the
// terminal (its own lines, the toolkit's warnings) lands in them. Called
// first thing in main, before any other descriptor is opened.
void openClosedStandardStreams();

}  // namespace tabloom::plat
