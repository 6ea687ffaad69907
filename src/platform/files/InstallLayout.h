#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tabloom::plat {

// Where `cmake --install` puts the program under its prefix, as Linux
// programs are laid out: the application in bin/, the capture program as a
// helper in libexec/tabloom/, each executable's Info.plist in
// share/tabloom/<executable>/. Each part is found from the executable's own
// place, so an installed prefix can be moved as a whole. The build tree
// keeps each executable in a folder of its own, beside its Info.plist.

// The prefix `executable` is installed under: set when it sits where the
// layout puts an executable of its name.
std::optional<std::filesystem::path> installedPrefix(const std::filesystem::path& executable);
// The folder of the installed Info.plist of the executable named `name`.
std::filesystem::path installedBundleDirectory(const std::filesystem::path& prefix, const std::string& name);
// The installed capture program.
std::filesystem::path installedCaptureProgram(const std::filesystem::path& prefix);

}  // namespace tabloom::plat
