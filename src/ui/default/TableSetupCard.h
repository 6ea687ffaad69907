#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tabloom {

struct TableExample {
    // A picture beside the views, by name.
    std::string picture;
    std::string label;
};

// What the hold'em table-setup card and its example sheet say for one
// platform: AaPoker's for exactly "aa", WePoker's for every other key.
struct TableSetupContent {
    std::string intro;
    // Title and value of each setting to choose in the game.
    std::vector<std::pair<std::string, std::string>> requirements;
    std::string exampleTitle;
    TableExample wrong;
    TableExample right;
    std::string entry;
};

TableSetupContent tableSetupContent(const std::string& platform);

}  // namespace tabloom
