#include "platform/desktop/PointerCrossings.h"

namespace tabloom::plat {
namespace {

// Server time wraps after 49 days: compared as a signed difference.
bool after(std::uint32_t time, std::uint32_t than) { return static_cast<std::int32_t>(time - than) > 0; }

// XI2's NotifyNormal, NotifyVirtual and NotifyNonlinearVirtual.
constexpr std::uint8_t normalMode = 0;
constexpr std::uint8_t virtualDetail = 1;
constexpr std::uint8_t nonlinearVirtualDetail = 4;

}  // namespace

void PointerCrossings::crossed(std::uint16_t pointer, std::uint32_t time) {
    Last& last = pointers_[pointer];
    if (!last.crossed || after(time, last.crossing)) last.crossing = time;
    last.crossed = true;
}

void PointerCrossings::acted(std::uint16_t pointer, std::uint32_t time) {
    Last& last = pointers_[pointer];
    if (!last.acted || after(time, last.other)) last.other = time;
    last.acted = true;
}

bool PointerCrossings::moot(std::uint16_t pointer, std::uint32_t time) const {
    const auto found = pointers_.find(pointer);
    if (found == pointers_.end() || !found->second.crossed) return false;
    const Last& last = found->second;
    // Anything of the pointer's in the same millisecond may lie between.
    return after(last.crossing, time) && (!last.acted || after(time, last.other));
}

bool PointerCrossings::counts(std::uint8_t mode, std::uint8_t detail) {
    return mode == normalMode && detail != virtualDetail && detail != nonlinearVirtualDetail;
}

}  // namespace tabloom::plat
