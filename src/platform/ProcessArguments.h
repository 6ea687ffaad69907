#pragma once

#include <string>
#include <vector>

namespace tabloom::plat {

// This process's command line, the executable path first; empty when it
// cannot be read.
std::vector<std::string> processArguments();

// `arguments` without every occurrence of `flags` and the argument after each,
// whatever that is: options that take the next argument as their value, kept
// from a parser that would refuse them or take them for its own. The first
// argument (the executable) always stays.
std::vector<std::string> withoutValuedFlags(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& flags);

}  // namespace tabloom::plat
