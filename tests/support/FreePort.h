#pragma once

#include <cstdint>

namespace tabloom::test {

// A loopback port nobody listens on right now, for a server the test starts later.
std::uint16_t freeLoopbackPort();

}  // namespace tabloom::test
