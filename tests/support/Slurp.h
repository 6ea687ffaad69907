#pragma once

#include <filesystem>
#include <string>

namespace tabloom::test {

// The whole of a file; empty when it cannot be read.
std::string slurp(const std::filesystem::path& path);

// Every file under `dir`, one after the other, as a search in logs needs.
std::string everyFileUnder(const std::filesystem::path& dir);

}  // namespace tabloom::test
