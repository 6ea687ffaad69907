#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tabloom {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;
// Access units travel from the loopback read to the socket write by shared
// ownership; nobody mutates them once read.
using SharedBytes = std::shared_ptr<const Bytes>;

}  // namespace tabloom
