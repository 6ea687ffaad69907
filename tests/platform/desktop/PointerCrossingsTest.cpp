#include "platform/desktop/PointerCrossings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tabloom {
namespace {

struct Seen {
    bool crossing;
    std::uint16_t pointer;
    std::uint32_t time;
};

// A crossing is moot only when the same pointer crossed later and did
// nothing else from its time on.
TEST(PointerCrossings, ACrossingIsMootOnlyOnceTheSamePointerCrossedAgainWithNothingBetween) {
    const struct {
        std::string name;
        std::vector<Seen> seen;
        std::uint16_t pointer;
        std::uint32_t time;
        bool moot;
    } cases[] = {
        {"nothing heard", {}, 2, 100, false},
        {"it is the newest", {{true, 2, 100}}, 2, 100, false},
        {"a newer one", {{true, 2, 100}, {true, 2, 101}}, 2, 100, true},
        {"a newer one of another pointer", {{true, 2, 100}, {true, 4, 105}}, 2, 100, false},
        {"newer within the same millisecond", {{true, 2, 100}, {true, 2, 100}}, 2, 100, false},
        {"a move between", {{true, 2, 100}, {false, 2, 102}, {true, 2, 104}}, 2, 100, false},
        {"a move in the same millisecond", {{false, 2, 100}, {true, 2, 100}, {true, 2, 104}}, 2, 100, false},
        {"a move before it", {{false, 2, 99}, {true, 2, 100}, {true, 2, 104}}, 2, 100, true},
        {"another pointer's move between", {{true, 2, 100}, {false, 4, 102}, {true, 2, 104}}, 2, 100, true},
        {"a move after the newer one", {{true, 2, 100}, {true, 2, 104}, {false, 2, 108}}, 2, 100, false},
        {"heard out of order", {{true, 2, 104}, {true, 2, 101}}, 2, 101, true},
        {"across the server clock's wrap", {{true, 2, 0xfffffff0u}, {true, 2, 5}}, 2, 0xfffffff0u, true},
        {"an older one across the wrap", {{true, 2, 5}}, 2, 0xfffffff0u, true},
        {"a newer one across the wrap is not older", {{true, 2, 0xfffffff0u}}, 2, 5, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        plat::PointerCrossings crossings;
        for (const Seen& event : test.seen) {
            if (event.crossing) {
                crossings.crossed(event.pointer, event.time);
            } else {
                crossings.acted(event.pointer, event.time);
            }
        }
        EXPECT_EQ(crossings.moot(test.pointer, test.time), test.moot);
    }
}

// The toolkit acts on a crossing of the window itself with no grab; only such count.
TEST(PointerCrossings, OnlyPlainCrossingsOfTheWindowItselfCount) {
    const struct {
        std::uint8_t mode;
        std::uint8_t detail;
        bool counts;
    } cases[] = {
        {0, 0, true},   // normal, from or to an ancestor
        {0, 3, true},   // normal, nonlinear
        {0, 2, true},   // normal, from or to an inferior
        {0, 1, false},  // virtual: passing through on the way to a child
        {0, 4, false},  // nonlinear virtual
        {1, 0, false},  // grab
        {2, 0, false},  // ungrab
        {3, 0, false},  // while grabbed
    };
    for (const auto& test : cases)
        EXPECT_EQ(plat::PointerCrossings::counts(test.mode, test.detail), test.counts)
            << "mode " << int(test.mode) << " detail " << int(test.detail);
}

}  // namespace
}  // namespace tabloom
