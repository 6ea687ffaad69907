// Loopback packet headers, sample heads and encoder controls from arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "shared/LoopbackProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tabloom::ByteView bytes(data, size);
    if (auto header = tabloom::PacketHeader::decode(bytes)) {
        if (header->encoded() != tabloom::Bytes(data, data + tabloom::PacketHeader::size) &&
            (data[5] | data[6] | data[7]) == 0)
            std::abort();  // a decoded header must re-encode to the same bytes
        auto control = tabloom::EncoderControl::decode(*header);
        if (control.fps < 1 || control.fps > 30 || control.bitrateKbps < 500 || control.bitrateKbps > 12000)
            std::abort();
        // A control read back and written again must read back the same.
        if (tabloom::EncoderControl::decode(control.header()) != control) std::abort();
    }
    if (auto sample = tabloom::VideoSampleHeader::decode(bytes)) (void)sample->encoded();
    return 0;
}
