// The platform layer's folders stand in one order: a unit includes from its
// own folder and from those before it, never from one after it, and every
// unit sits in a folder of that order.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tabloom::plat {
namespace {

namespace fs = std::filesystem;

// Splits the TABLOOM_PLATFORM_FOLDERS macro at each comma into the allowed order, earliest folder
// first; two adjacent commas would add an empty entry.
std::vector<std::string> folderOrder() {
    std::vector<std::string> folders;
    std::stringstream list(TABLOOM_PLATFORM_FOLDERS);
    for (std::string folder; std::getline(list, folder, ',');) folders.push_back(folder);
    return folders;
}

// Returns the text after "platform/" of each quoted include. Angle-bracket includes are skipped,
// and so is any line with other text before the #. Each line yields at most one match.
std::vector<std::string> platformIncludes(const fs::path& file) {
    static const std::regex include(R"re(^\s*#\s*include\s*"platform/([^"]*)")re");
    std::ifstream in(file);
    std::vector<std::string> found;
    std::smatch match;
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, match, include)) found.push_back(match[1]);
    return found;
}

TEST(PlatformFolders, EachUnitIncludesOnlyItsOwnFolderAndThoseBeforeIt) {
    const auto order = folderOrder();
    ASSERT_FALSE(order.empty());
    const fs::path root = fs::path(TABLOOM_SOURCE_DIR) / "src" / "platform";
    // A folder absent from the order ranks order.size(). With the order {a, b}, such a folder
    // ranks 2: the unit check below fails it, and an include into it ranks above every known
    // folder.
    const auto rank = [&](const std::string& folder) {
        return std::find(order.begin(), order.end(), folder) - order.begin();
    };
    int units = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
        ++units;
        const auto relative = fs::relative(entry.path(), root);
        // The first part of the relative path is the folder. For a file that sits directly under
        // root, it is the file name itself, which the next assertion rejects.
        const std::string folder = relative.begin()->string();
        ASSERT_NE(relative.parent_path(), fs::path()) << relative << " sits outside the folders";
        ASSERT_LT(rank(folder), static_cast<long>(order.size())) << relative << ": " << folder << " is not in the order";
        for (const auto& included : platformIncludes(entry.path())) {
            const auto slash = included.find('/');
            // A folder-less include such as "platform/X.h" cannot be ranked, so it fails outright.
            ASSERT_NE(slash, std::string::npos) << relative << " includes platform/" << included << " without its folder";
            const std::string target = included.substr(0, slash);
            EXPECT_LE(rank(target), rank(folder)) << relative << " reaches up into " << included;
        }
    }
    // Guards against a root that holds no .h or .cpp files, in which case the loop would check
    // nothing.
    EXPECT_GT(units, 0);
}

}  // namespace
}  // namespace tabloom::plat
