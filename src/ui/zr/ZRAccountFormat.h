#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tabloom {

class AppModel;

// Writes a whole number for the screen: the shell groups it by the user's
// locale; tests and accessibility labels pass a fixed writer.
using ZRNumberText = std::function<std::string(std::int64_t)>;

// Plain decimal digits, no grouping.
std::string zrPlainNumber(std::int64_t value);

// The balance values the texts read.
struct ZRBalance {
    bool gasKnown = false;
    std::int64_t gas = 0;
    std::int64_t handCost = 0;

    static ZRBalance of(const AppModel& model);
};

// The balance texts of the home screen's account chip and the account page.
struct ZRAccountFormat {
    static std::string number(std::int64_t value, const ZRNumberText& write);
    // About how many hands the balance pays for; nothing while the balance
    // or the cost of a hand is unknown.
    static std::optional<std::string> hands(const ZRBalance& balance, const ZRNumberText& write);
    static std::string chip(const ZRBalance& balance, const ZRNumberText& write);
};

}  // namespace tabloom
