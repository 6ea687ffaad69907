/*
 * Checks which header names and values isSendableHeader accepts, and how hasControlCharacter
 * treats a tab with and without its allowing flag.
 */
#include "platform/net/HeaderField.h"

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
    // "Bearer " is 7 bytes, so the fourth row's value is exactly kMaxHeaderValueBytes long and
    // passes, while the fifth is one byte longer and fails. Values reject CR, LF, NUL, DEL, ESC
    // and the UTF-8 forms of C1 controls (0xC2 followed by 0x80 to 0x9F). A tab, other multibyte
    // characters and a lone 0xC2 pass. Names must be non-empty and reject spaces, colons and line
    // breaks.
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
        // C1 controls in UTF-8: U+0080, U+0085 (next line), U+009F.
        {"Authorization", "Bearer a\u0080", false},
        {"Authorization", "Bearer a\u0085X-Evil: 1", false},
        {"Authorization", "Bearer a\u009f", false},
        // Their neighbours and other UTF-8 bytes are no control characters.
        {"X-Name", "\u00a0\u00c2\u0100", true},
        {"X-Name", "\xc2", true},
        {"X-Name", "桌面", true},
        {"", "v", false},
        {"X Evil", "v", false},
        {"X-Evil:", "v", false},
        {"X-A\r\nX-B", "v", false},
    };
    // The failure message prints the value's size rather than the value itself, which may be very
    // long or hold control bytes.
    for (const auto& row : rows) EXPECT_EQ(isSendableHeader(row.name, row.value), row.sendable) << row.name << " " << row.value.size();
}

TEST(HeaderField, ATabIsAControlCharacterUnlessAllowed) {
    EXPECT_TRUE(hasControlCharacter("a\tb"));
    // The second argument allows the tab only; a C1 control after it still counts.
    EXPECT_FALSE(hasControlCharacter("a\tb", true));
    EXPECT_TRUE(hasControlCharacter("a\tb\u0085", true));
}

}  // namespace
}  // namespace tabloom::plat
