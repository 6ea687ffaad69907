// Arbitrary byte streams through the loopback packet reader, in chunks whose
// sizes come from the input: no crash, and every event agrees with the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "link/LoopbackPacketReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte picks a chunk size of 1 to 64, so 0x45 (69) gives 69 % 64 + 1 = 6. The stream
    // is the remaining bytes.
    std::size_t chunk = static_cast<std::size_t>(data[0]) % 64 + 1;
    tabloom::ByteView stream(data + 1, size - 1);
    tabloom::LoopbackPacketReader reader;
    std::size_t at = 0;
    // Feeding stops at the end of the stream or once the reader has failed.
    while (at < stream.size() && !reader.failed()) {
        std::size_t length = std::min(chunk, stream.size() - at);
        std::size_t used = reader.feed(stream.subspan(at, length), [](tabloom::LoopbackPacketReader::Event event) {
            using R = tabloom::LoopbackPacketReader;
            if (auto* sample = std::get_if<R::VideoSample>(&event)) {
                // A video sample must have the video kind and an access unit 16 bytes shorter than
                // its stated payload length.
                if (sample->header.kind != tabloom::PacketKind::videoSample ||
                    sample->accessUnit->size() + 16 != sample->header.payloadLength)
                    std::abort();
            } else if (auto* bad = std::get_if<R::BadLength>(&event)) {
                // A bad length may be reported only for zero or for more than maxVideoPayload.
                if (bad->length != 0 && bad->length <= R::maxVideoPayload) std::abort();
            }
        });
        if (used > length) std::abort();
        at += used;
        // A reader that has not failed must use the whole chunk. A reader that used nothing
        // without failing would leave this loop stuck.
        if (used < length && !reader.failed()) std::abort();
    }
    return 0;
}
