#pragma once

#include <cstdint>

#include "platform/base/Bytes.h"
#include "shared/LoopbackProtocol.h"

namespace tabloom {

// One access unit as the loopback receiver hands it to a gateway client.
struct LoopbackVideoSample {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::uint64_t ptsMs = 0;  // the packet header's timestampMs
    VideoSampleHeader header;
    // Annex-B bytes behind the 16-byte sample header; shared with the socket
    // read that produced them, never copied on the way to the gateway.
    SharedBytes annexB;

    std::size_t accessUnitSize() const { return annexB ? annexB->size() : 0; }
};

}  // namespace tabloom
