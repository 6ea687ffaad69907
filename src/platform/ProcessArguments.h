#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tabloom::plat {

// This process's command line, the executable path first; empty when it
// cannot be read.
std::vector<std::string> processArguments();

// Options that take a value, given as "--flag VALUE" (the next argument,
// whatever it is) or as "--flag=VALUE". The first argument of a command line
// (the executable) is never an option.

// `arguments` without every occurrence of `flags` and its value: options
// kept from a parser that would refuse them or take them for its own.
std::vector<std::string> withoutValuedFlags(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& flags);

// The value of the first occurrence of `flag`; nullopt when it does not
// occur, or occurs first as the last argument.
std::optional<std::string> valuedFlagValue(const std::vector<std::string>& arguments, const std::string& flag);

// Why `arguments` cannot be used, for the terminal: a flag without its value
// (last, or empty) or with one longer than `longest` bytes. nullopt when fine.
std::optional<std::string> valuedFlagsProblem(const std::vector<std::string>& arguments,
                                              const std::vector<std::string>& flags, std::size_t longest);

}  // namespace tabloom::plat
