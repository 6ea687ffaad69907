/*
 * Reads a JWT's exp claim and turns it into two decisions: whether the user must sign in again,
 * and which expiry banner to show.
 */
#include "session/X9Expiry.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/base/Base64.h"

namespace tabloom {

std::optional<double> x9JWTExpiry(const std::string& token) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // Splits on dots and keeps no empty pieces. For example, "aa.bb.cc" gives aa, bb and cc, and
    // the loop ends once start passes the end.
    while (start <= token.size()) {
        std::size_t dot = token.find('.', start);
        if (dot == std::string::npos) dot = token.size();
        if (dot > start) pieces.push_back(token.substr(start, dot - start));
        start = dot + 1;
    }
    if (pieces.size() < 2) return std::nullopt;

    // The payload is base64url, so it is mapped to standard base64 and padded; a 10-character
    // payload gets two "=".
    std::string payload = pieces[1];
    for (char& c : payload) {
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    while (payload.size() % 4 != 0) payload.push_back('=');
    auto bytes = plat::base64Decode(payload);
    if (!bytes) return std::nullopt;

    // Parsing without exceptions means a bad payload gives a discarded value instead of throwing.
    auto claims = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (claims.is_discarded() || !claims.is_object()) return std::nullopt;
    auto exp = claims.find("exp");
    if (exp == claims.end() || !exp->is_number()) return std::nullopt;
    return exp->get<double>();
}

bool x9ShouldRefresh(const std::string& token, double now, double marginSec) {
    if (token.empty()) return true;
    auto expiry = x9JWTExpiry(token);
    if (!expiry) return false;
    return *expiry - now < marginSec;
}

X9ExpiryNotice x9ExpiryNotice(std::optional<double> expiry, double now, bool loggedIn, double marginSec) {
    if (!loggedIn || !expiry) return X9ExpiryNotice::none();
    double left = *expiry - now;
    if (left <= 0) return X9ExpiryNotice::expired();
    // Minutes are rounded up: 90 s left gives 2, and 10 s gives 1.
    if (left < marginSec) return X9ExpiryNotice::soon(std::max(1, static_cast<int>(std::ceil(left / 60))));
    return X9ExpiryNotice::none();
}

}  // namespace tabloom
