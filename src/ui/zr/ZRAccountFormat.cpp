/*
 * Formats the account balance for the ZR screens, using the injected number writer, or plain
 * digits when none is given.
 */
#include "ui/zr/ZRAccountFormat.h"

#include "session/AppModel.h"

namespace tabloom {

std::string zrPlainNumber(std::int64_t value) { return std::to_string(value); }

ZRBalance ZRBalance::of(const AppModel& model) { return {*model.gasKnown, *model.gas, *model.handCost}; }

std::string ZRAccountFormat::number(std::int64_t value, const ZRNumberText& write) {
    return write ? write(value) : zrPlainNumber(value);
}

std::optional<std::string> ZRAccountFormat::hands(const ZRBalance& balance, const ZRNumberText& write) {
    if (!balance.gasKnown || balance.handCost <= 0) return std::nullopt;
    // C++ division truncates toward zero, as the count must.
    return number(balance.gas / balance.handCost, write);
}

std::string ZRAccountFormat::chip(const ZRBalance& balance, const ZRNumberText& write) {
    // Falls back from a hand estimate to the raw balance, then to a dash: gas 1000 with handCost
    // 30 reads "约 33 手"; with cost 0 it reads "算力 1000".
    if (const auto count = hands(balance, write)) return "约 " + *count + " 手";
    if (balance.gasKnown) return "算力 " + number(balance.gas, write);
    return "算力 —";
}

}  // namespace tabloom
