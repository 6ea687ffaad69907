#pragma once

#include <cstdint>
#include <map>

namespace tabloom::plat {

// When each pointer last crossed a window's edge and last did anything else
// in it, in the X server's milliseconds. A crossing is moot once the same
// pointer crossed again with nothing of its own between: handling the newer
// one alone leaves the pointer where handling both does.
class PointerCrossings {
public:
    // A crossing (enter or leave), or another event of `pointer` in the window (a move, a button).
    void crossed(std::uint16_t pointer, std::uint32_t time);
    void acted(std::uint16_t pointer, std::uint32_t time);

    // Whether `pointer`'s crossing at `time` is followed by a newer one, with
    // nothing else of the pointer's since `time`.
    bool moot(std::uint16_t pointer, std::uint32_t time) const;

    // Crossings the toolkit acts on: a plain crossing (no grab), of the window itself.
    static bool counts(std::uint8_t mode, std::uint8_t detail);

private:
    struct Last {
        std::uint32_t crossing = 0;
        bool crossed = false;
        std::uint32_t other = 0;
        bool acted = false;
    };
    std::map<std::uint16_t, Last> pointers_;
};

}  // namespace tabloom::plat
