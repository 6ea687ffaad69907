// Arbitrary server bytes through the close-frame scanner, in chunks whose
// sizes come from the input: no crash, a kept reason never longer than a
// control frame allows, and the same result as reading all bytes at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/net/CloseFrameScanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = static_cast<std::size_t>(data[0]) % 32 + 1;
    tabloom::plat::CloseFrameScanner whole;
    tabloom::plat::CloseFrameScanner chunked;
    whole.feed(data + 1, size - 1);
    for (std::size_t at = 1; at < size; at += chunk) chunked.feed(data + at, std::min(chunk, size - at));
    if (whole.lastClose() != chunked.lastClose()) std::abort();
    if (whole.lastClose() && whole.lastClose()->reason.size() > 123) std::abort();
    return 0;
}
