// A stored token is outside input: its expiry read must never crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "session/X9Expiry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string token(reinterpret_cast<const char*>(data), size);
    // An expiry may be absent, but one that is read must not be NaN.
    auto expiry = tabloom::x9JWTExpiry(token);
    if (expiry && std::isnan(*expiry)) __builtin_trap();
    // The refresh check and the notice use the same fixed clock and 600 margin. The check's result
    // is not tested.
    tabloom::x9ShouldRefresh(token, 1'800'000'000, 600);
    auto notice = tabloom::x9ExpiryNotice(expiry, 1'800'000'000, true, 600);
    // A "soon" notice must give 1 to 10 minutes left.
    if (notice.kind == tabloom::X9ExpiryNotice::Case::soon && (notice.minutesLeft < 1 || notice.minutesLeft > 10))
        __builtin_trap();
    return 0;
}
