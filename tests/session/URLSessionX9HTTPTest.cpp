/*
 * Tests URLSessionX9HTTP's base address and the requests it refuses to send. Construction trims
 * one trailing slash. request gives up on a base that is not a URL, on a malformed port, and on a
 * bearer going over plain http to a host it does not take as local. A refused request calls its
 * completion once, at once, with no reply.
 */
#include "session/URLSessionX9HTTP.h"

#include <gtest/gtest.h>

namespace tabloom {
namespace {

TEST(URLSessionX9HTTP, DropsExactlyOneTrailingSlash) {
    EXPECT_EQ(URLSessionX9HTTP("https://h.example/").base(), "https://h.example");
    EXPECT_EQ(URLSessionX9HTTP("https://h.example//").base(), "https://h.example/");
    EXPECT_EQ(URLSessionX9HTTP("https://h.example").base(), "https://h.example");
}

TEST(URLSessionX9HTTP, RequestsThatCannotGoCompleteAtOnceWithoutReply) {
    struct Row {
        std::string base;
        std::optional<std::string> bearer;
    };
    // Not a URL; the token over plain http to another machine, also one that
    // only Boost.URL reads as a loopback address.
    const Row rows[] = {{"not a url", std::nullopt},
                        {"http://h.example", "secret"},
                        {"http://10.0.0.1:8080", "secret"},
                        {"http://127.0.0.1.evil.test:8080", "secret"},
                        {"http://127.0.0.1.evil.test", "secret"},
                        {"http://localhost:80a", "secret"}};
    for (const auto& row : rows) {
        int calls = 0;
        // The reply starts as an empty object, not nullopt, so seeing nullopt afterwards proves
        // the completion really passed no reply.
        std::optional<nlohmann::json> reply = nlohmann::json::object();
        URLSessionX9HTTP(row.base).request("POST", "/api/v1/user/info", std::nullopt, row.bearer, [&](auto r) {
            ++calls;
            reply = r;
        });
        EXPECT_EQ(calls, 1) << row.base;
        EXPECT_EQ(reply, std::nullopt) << row.base;
    }
}

}  // namespace
}  // namespace tabloom
