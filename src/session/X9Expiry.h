#pragma once

#include <optional>
#include <string>

namespace tabloom {

// What the sign-in expiry banner says.
struct X9ExpiryNotice {
    enum class Case { soon, none, expired };

    Case kind = Case::none;
    // Only for `soon`: whole minutes left, rounded up, at least 1.
    int minutesLeft = 0;

    static X9ExpiryNotice soon(int minutesLeft) { return {Case::soon, minutesLeft}; }
    static X9ExpiryNotice none() { return {Case::none, 0}; }
    static X9ExpiryNotice expired() { return {Case::expired, 0}; }

    bool operator==(const X9ExpiryNotice&) const = default;
};

// Times are seconds since 1970.

// The "exp" of the token's JWT payload; nothing when it cannot be read.
std::optional<double> x9JWTExpiry(const std::string& token);
// Whether the user must sign in again: an empty token, or one that expires
// within the margin. A token whose expiry cannot be read counts as usable.
bool x9ShouldRefresh(const std::string& token, double now, double marginSec);
X9ExpiryNotice x9ExpiryNotice(std::optional<double> expiry, double now, bool loggedIn, double marginSec);

}  // namespace tabloom
