/*
 * Reads files whole into strings for tests to search.
 */
#include "support/Slurp.h"

#include <fstream>
#include <sstream>

namespace tabloom::test {

std::string slurp(const std::filesystem::path& path) {
    // Binary mode keeps the bytes unchanged.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string everyFileUnder(const std::filesystem::path& dir) {
    std::string all;
    std::error_code error;
    // With the error_code overload, a missing folder yields "" instead of throwing. Files follow
    // the directory iteration's order.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, error))
        if (entry.is_regular_file()) all += slurp(entry.path());
    return all;
}

}  // namespace tabloom::test
