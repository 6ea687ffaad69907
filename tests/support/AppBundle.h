#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tabloom::test {

// Writes into `dir` the built application's Info.plist with some of its
// string values replaced; a key the plist lacks fails the test. Its loopback
// port is a free one unless `values` names one.
void writeAppBundle(const std::filesystem::path& dir, const std::map<std::string, std::string>& values);

}  // namespace tabloom::test
