/*
 * Tests three expiry helpers: x9JWTExpiry reads a numeric exp claim from a token's payload piece,
 * x9ShouldRefresh decides whether a sign-in is needed, and x9ExpiryNotice picks the banner state
 * from the time left against a margin. jwt() builds tokens from readable claims, so the tables
 * stay checkable.
 */
#include "session/X9Expiry.h"

#include <gtest/gtest.h>

#include "platform/base/Base64.h"

namespace tabloom {
namespace {

// A token whose payload is `claims`, in base64url without padding.
std::string jwt(const std::string& claims) {
    // Standard base64 becomes base64url by stripping padding and swapping '+' and '/' for '-' and
    // '_', so the parser's alphabet and its missing padding both get exercised.
    std::string payload = plat::base64Encode(Bytes(claims.begin(), claims.end()));
    while (!payload.empty() && payload.back() == '=') payload.pop_back();
    for (char& c : payload) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    // Only the payload piece is read, so the header and signature pieces are fixed.
    return "eyJhbGciOiJIUzI1NiJ9." + payload + ".c2ln";
}

TEST(X9JWTExpiry, ReadsTheExpClaim) {
    struct Row {
        std::string token;
        std::optional<double> expiry;
    };
    const Row rows[] = {
        {jwt(R"({"exp":1800000000})"), 1800000000},
        {jwt(R"({"exp":1800000000.5})"), 1800000000.5},
        // Payload pieces of 18 and 15 characters get "==" and "=".
        {jwt(R"({"exp":12345})"), 12345},
        {jwt(R"({"exp":123})"), 123},
        // Empty pieces are dropped before the payload is picked.
        {"..h..eyJleHAiOjF9.", 1},
        // base64url: "_" and "-" stand for "/" and "+".
        {"h.eyJleHAiOjMsIngiOiI_Pz8ifQ.s", 3},
        {"h.eyJleHAiOjMsIngiOiJ-fn4ifQ.s", 3},
        {"h.eyJleHAiOjMsIngiOiI/Pz8ifQ==.s", 3},
        {jwt(R"({"exp":"1800000000"})"), std::nullopt},
        {jwt(R"({"iat":1})"), std::nullopt},
        {jwt(R"([1])"), std::nullopt},
        {"only-one-piece", std::nullopt},
        {"h.!!!!.s", std::nullopt},
        {"h.a.s", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) EXPECT_EQ(x9JWTExpiry(row.token), row.expiry) << row.token;
}

TEST(X9ShouldRefresh, OnlyAnEmptyOrNearlyExpiredTokenNeedsASignIn) {
    const double now = 1'800'000'000;
    EXPECT_TRUE(x9ShouldRefresh("", now, 600));
    // A non-empty token with no readable expiry never asks for a sign-in.
    EXPECT_FALSE(x9ShouldRefresh("not-a-jwt", now, 600));
    EXPECT_FALSE(x9ShouldRefresh(jwt(R"({"sub":"x"})"), now, 600));
    EXPECT_FALSE(x9ShouldRefresh(jwt(R"({"exp":1800000601})"), now, 600));
    // Exactly 600 seconds left against a margin of 600 is still fine, and 599 needs a refresh, so
    // a refresh is due only when strictly less than the margin remains.
    EXPECT_FALSE(x9ShouldRefresh(jwt(R"({"exp":1800000600})"), now, 600));
    EXPECT_TRUE(x9ShouldRefresh(jwt(R"({"exp":1800000599})"), now, 600));
    EXPECT_TRUE(x9ShouldRefresh(jwt(R"({"exp":1700000000})"), now, 600));
}

TEST(X9ExpiryNotice, BannerStateAroundTheMargin) {
    const double now = 1'800'000'000;
    struct Row {
        double left;
        X9ExpiryNotice notice;
    };
    const Row rows[] = {
        {601, X9ExpiryNotice::none()},       {600, X9ExpiryNotice::none()},   {599, X9ExpiryNotice::soon(10)},
        {540.5, X9ExpiryNotice::soon(10)},   {540, X9ExpiryNotice::soon(9)},  {90, X9ExpiryNotice::soon(2)},
        {30, X9ExpiryNotice::soon(1)},       {0.1, X9ExpiryNotice::soon(1)},  {0, X9ExpiryNotice::expired()},
        {-1, X9ExpiryNotice::expired()},
    };
    for (const auto& row : rows) EXPECT_EQ(x9ExpiryNotice(now + row.left, now, true, 600), row.notice) << row.left;
    // With the third argument false, even a passed expiry shows no banner, and neither does an
    // unknown expiry.
    EXPECT_EQ(x9ExpiryNotice(now - 5, now, false, 600), X9ExpiryNotice::none());
    EXPECT_EQ(x9ExpiryNotice(std::nullopt, now, true, 600), X9ExpiryNotice::none());
}

}  // namespace
}  // namespace tabloom
