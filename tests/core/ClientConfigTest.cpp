/*
 * Table tests of two functions. httpBase maps a gateway base to the HTTP base of the same server.
 * openPlatforms reads the open platform keys from a config answer and gives nullopt for any answer
 * it refuses.
 */
#include "core/ClientConfig.h"

#include <gtest/gtest.h>

#include "support/TextBytes.h"

namespace tabloom {
namespace {

using test::textBytes;

TEST(ClientConfigTest, HttpBaseOfAGatewayBase) {
    struct Case {
        std::string serverBase;
        std::optional<std::string> base;
    };
    // ws becomes http and wss becomes https; http and https pass through, with the scheme
    // lowercased. Trailing slashes go but the rest of the path stays, and user info, query and
    // fragment go. A scheme with an authority is required, so gw.example:8080 and ws:/path give
    // nullopt.
    const std::vector<Case> cases = {
        {"wss://gw.example:8443", "https://gw.example:8443"},
        {"ws://gw.example:8080/ws/stream", "http://gw.example:8080/ws/stream"},
        {"WSS://gw.example/ws/stream///", "https://gw.example/ws/stream"},
        {"  ws://gw.example/\n", "http://gw.example"},
        {"http://gw.example", "http://gw.example"},
        {"HTTPS://gw.example:443/", "https://gw.example:443"},
        {"wss://user:pw@gw.example:9/p?token=x#frag", "https://gw.example:9/p"},
        {"ws://[::1]:7000/", "http://[::1]:7000"},
        {"ftp://gw.example", std::nullopt},
        {"gw.example:8080", std::nullopt},
        {"ws:///path", std::nullopt},
        {"ws:/path", std::nullopt},
        {"", std::nullopt},
        {" \n\t", std::nullopt},
        {"ws://gw example", std::nullopt},
        {"wss://gw.example:abc", std::nullopt},
        {"ws://127.0.0.1.evil.test:43641", std::nullopt},
        {"wss://10.1.2.3.sslip.io:8443", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ClientConfig::httpBase(c.serverBase), c.base) << c.serverBase;
}

TEST(ClientConfigTest, OpenPlatformsOfAnAnswer) {
    using List = std::vector<std::string>;
    struct Case {
        int status;
        std::string body;
        std::optional<List> list;
    };
    // Only status 200 is accepted, with schema equal to the number 1 and an array of strings: 1.0
    // passes, while 1.5, 2 and the string "1" do not. Entries are trimmed, and blanks and repeats
    // are dropped in first-seen order. One non-string rejects the whole answer, and extra fields
    // are ignored.
    const std::vector<Case> cases = {
        {200, R"({"schema":1,"open_platforms":["wpk"," aa","","wpk","hh"]})", List{"wpk", "aa", "hh"}},
        {200, R"({"schema":1,"open_platforms":[" \n "],"extra":{"x":1}})", List{}},
        {200, R"({"schema":1,"open_platforms":[]})", List{}},
        {200, R"({"schema":1.0,"open_platforms":["jj"]})", List{"jj"}},
        {200, R"({"schema":2,"open_platforms":["wpk"]})", std::nullopt},
        {200, R"({"schema":1.5,"open_platforms":["wpk"]})", std::nullopt},
        {200, R"({"schema":"1","open_platforms":["wpk"]})", std::nullopt},
        {200, R"({"open_platforms":["wpk"]})", std::nullopt},
        {200, R"({"schema":1})", std::nullopt},
        {200, R"({"schema":1,"open_platforms":null})", std::nullopt},
        {200, R"({"schema":1,"open_platforms":["wpk",3]})", std::nullopt},
        {200, R"({"schema":1,"open_platforms":"wpk"})", std::nullopt},
        {200, R"([1])", std::nullopt},
        {200, "", std::nullopt},
        {200, "<html></html>", std::nullopt},
        {201, R"({"schema":1,"open_platforms":["wpk"]})", std::nullopt},
        {503, R"({"schema":1,"open_platforms":["wpk"]})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ClientConfig::openPlatforms(c.status, textBytes(c.body)), c.list) << c.body;
}

}  // namespace
}  // namespace tabloom
