#pragma once

#include <string>
#include <vector>

namespace tabloom::plat {

// Variables the program sets for itself alone (how it draws, a driver's
// cache): the programs it starts, a browser or a helper a library starts
// included, see the environment the user gave it.

// Sets `name` to `value` for this process unless the user set it (set
// empty counts as not set). Main thread, before other threads start. From
// the first such variable on, a child of fork() runs its program in the
// user's environment.
void setForThisProcess(const std::string& name, const std::string& value);

// This process's environment with each variable it set for itself as the
// user gave it ("NAME=VALUE" entries): what a program it starts gets.
std::vector<std::string> userEnvironment();

}  // namespace tabloom::plat
