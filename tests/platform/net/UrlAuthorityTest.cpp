/*
 * Checks three functions: curlAuthority reads a URL's host and port the way libcurl does,
 * readsLikeCurl tells whether a Boost.URL parse gives that same authority, and namesAHost accepts
 * only addresses and well-formed host names. The cases mix URLs where the two parsers agree with
 * ones where Boost.URL reads a different host or port, and readsLikeCurl must be false for the
 * latter.
 */
#include "platform/net/UrlAuthority.h"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

namespace tabloom::plat {
// Lets gtest print an authority as the host and an optional ":port" in failure messages.
void PrintTo(const UrlAuthority& a, std::ostream* out) {
    *out << a.host << (a.port ? ":" + std::to_string(*a.port) : "");
}

namespace {

TEST(UrlAuthorityTest, ChecksReadTheHostLibcurlConnectsTo) {
    struct Case {
        const char* text;
        std::optional<UrlAuthority> curl;
        bool boostAgrees;
    };
    // Results are normalized: userinfo is dropped, an empty port counts as none, IPv6 is
    // compressed, a short IPv4 form is expanded and percent escapes are decoded. Ports with
    // letters or above 65535, and a zone index, give nullopt. A single slash after the scheme is
    // still read as a host by curlAuthority, but Boost disagrees.
    const Case cases[] = {
        {"wss://gw.example:8443/ws/stream?x=1", UrlAuthority{"gw.example", 8443}, true},
        {"ws://u:p@gw.example/ws", UrlAuthority{"gw.example", std::nullopt}, true},
        {"ws://gw.example:/ws", UrlAuthority{"gw.example", std::nullopt}, true},
        {"ws://[::1]:80", UrlAuthority{"[::1]", 80}, true},
        {"ws://[0:0::1]:80", UrlAuthority{"[::1]", 80}, true},
        {"ws://127.1:80", UrlAuthority{"127.0.0.1", 80}, true},
        {"ws://g%77.example", UrlAuthority{"gw.example", std::nullopt}, true},
        // Boost.URL 1.81 takes the IPv4 prefix as the host and the rest as a path.
        {"http://127.0.0.1.evil.test:43641/x", UrlAuthority{"127.0.0.1.evil.test", 43641}, false},
        {"wss://10.1.2.3.sslip.io:8443", UrlAuthority{"10.1.2.3.sslip.io", 8443}, false},
        // ... and a port followed by letters as a port and a path.
        {"ws://gw.example:443a", std::nullopt, false},
        {"ws://gw.example:abc", std::nullopt, false},
        {"ws://gw.example:65536", std::nullopt, false},
        {"ws://[fe80::1%25eth0]/", std::nullopt, false},
        {"ws:/gw.example/ws", UrlAuthority{"gw.example", std::nullopt}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(curlAuthority(c.text), c.curl) << c.text;
        auto parsed = boost::urls::parse_uri(c.text);
        // A failed Boost parse counts as not agreeing.
        EXPECT_EQ(parsed && readsLikeCurl(*parsed), c.boostAgrees) << c.text;
    }
    // The length 26 keeps the embedded NUL; a host containing it gives nullopt rather than being
    // cut short at the NUL.
    EXPECT_EQ(curlAuthority(std::string("ws://gw.example\0.evil.test", 26)), std::nullopt);
}

TEST(UrlAuthorityTest, AHostIsAnAddressOrANameOfLabels) {
    const std::string longest(63, 'a');
    // Three 63-byte labels, three dots and 61 bytes make 189 + 3 + 61 = 253, the longest name
    // accepted; one more byte fails.
    const std::string longName = longest + "." + longest + "." + longest + "." + std::string(61, 'a');  // 253 bytes
    // A label is 1 to 63 letters, digits, hyphens or underscores and may not start or end with a
    // hyphen, even a percent-encoded one. A trailing dot is allowed but empty labels are not.
    // Percent-encoded UTF-8 and punycode pass, an encoded space does not, and an IPvFuture
    // literal, an empty host and a URL with no authority are refused.
    const std::pair<std::string, bool> cases[] = {
        {"ws://gw.example", true},
        {"ws://gw.example.:80", true},
        {"ws://localhost", true},
        {"ws://my-gw_1.example", true},
        {"ws://127.0.0.1", true},
        {"ws://127.1", true},
        {"ws://[::1]:80", true},
        {"ws://" + longest + ".example", true},
        {"ws://xn--bcher-kva.example", true},
        {"ws://b%C3%BCcher.example", true},
        {"ws://-x", false},
        {"ws://--platform", false},
        {"ws://%2Dx", false},
        {"ws://gw-.example", false},
        {"ws://gw..example", false},
        {"ws://.example", false},
        {"ws://.", false},
        {"ws://" + longest + "a.example", false},
        {"ws://" + longName, true},
        {"ws://" + longName + "a", false},
        {"ws://gw!.example", false},
        {"ws://gw%20x.example", false},
        {"ws://[v1.x]", false},
        {"ws://:80", false},
        {"ws:/gw.example", false},
    };
    for (const auto& [text, host] : cases) {
        auto parsed = boost::urls::parse_uri(text);
        // Every case must parse with Boost.URL, so each refusal comes from namesAHost.
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(namesAHost(*parsed), host) << text;
    }
}

}  // namespace
}  // namespace tabloom::plat
