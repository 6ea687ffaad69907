#pragma once

#include <filesystem>
#include <string>

namespace tabloom::test {

// The whole of a file; empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);

}  // namespace tabloom::test
