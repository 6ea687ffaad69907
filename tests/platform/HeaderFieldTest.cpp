/*
 * Checks isSendableHeader against a table of names and values. Tabs, UTF-8 bytes and values up to
 * kMaxHeaderValueBytes pass, while line breaks, NUL, DEL, escape and longer values fail, as do
 * empty names or names holding spaces, colons or line breaks.
 */
#include "platform/HeaderField.h"

#include <gtest/gtest.h>

#include <string>

namespace tabloom::plat {
namespace {

TEST(HeaderField, OnlyFieldsThatTravelAsGivenAreSendable) {
    struct Row {
        std::string name;
        std::string value;
        bool sendable;
    };
    // "Bearer " is 7 bytes, so kMaxHeaderValueBytes - 7 't's make a value exactly at the bound,
    // and - 6 makes one a byte over it.
    const Row rows[] = {
        {"Authorization", "Bearer h.p.s", true},
        {"X-Tabloom-Machine-ID", "", true},
        {"Accept", "a,\tb", true},
        {"Authorization", "Bearer " + std::string(kMaxHeaderValueBytes - 7, 't'), true},
        {"Authorization", "Bearer " + std::string(kMaxHeaderValueBytes - 6, 't'), false},
        {"Authorization", "Bearer a\r\nX-Evil: 1", false},
        {"Authorization", "Bearer a\nb", false},
        {"Authorization", "Bearer a\rb", false},
        {"Authorization", std::string("Bearer a\0b", 10), false},
        {"Authorization", "Bearer a\x7f", false},
        {"Authorization", "Bearer a\x1b[2J", false},
        // UTF-8 bytes are no control characters.
        {"X-Name", "桌面", true},
        {"", "v", false},
        {"X Evil", "v", false},
        {"X-Evil:", "v", false},
        {"X-A\r\nX-B", "v", false},
    };
    // Only the value's size goes into the failure message, since values can hold control bytes or
    // run to the bound.
    for (const auto& row : rows) EXPECT_EQ(isSendableHeader(row.name, row.value), row.sendable) << row.name << " " << row.value.size();
}

}  // namespace
}  // namespace tabloom::plat
