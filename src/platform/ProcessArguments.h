#pragma once

#include <string>
#include <vector>

namespace tabloom::plat {

// This process's command line, the executable path first; empty when it
// cannot be read.
std::vector<std::string> processArguments();

}  // namespace tabloom::plat
