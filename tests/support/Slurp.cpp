#include "support/Slurp.h"

#include <fstream>
#include <sstream>

namespace tabloom::test {

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace tabloom::test
