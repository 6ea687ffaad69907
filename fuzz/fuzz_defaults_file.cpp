// Settings files from arbitrary bytes: a file that decodes must encode and
// decode again to the same values.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/files/Defaults.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    auto values = tabloom::plat::DefaultsCodec::decode(text);
    if (!values) return 0;
    auto again = tabloom::plat::DefaultsCodec::decode(tabloom::plat::DefaultsCodec::encode(*values));
    if (!again || *again != *values) std::abort();
    return 0;
}
