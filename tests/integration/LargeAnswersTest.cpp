// Answers longer than the HTTP layer's cap, from a bare loopback server: each
// caller still sees the status, so a 401 is a sign-in that expired, a 502 a
// server fault, and a 2xx with a long answer a success where a 2xx suffices.
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "RawHttpPeer.h"
#include "core/LogReport.h"
#include "platform/net/Http.h"
#include "session/URLSessionX9HTTP.h"
#include "support/ScopedBundle.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Body length passed to every RawHttpPeer: 1024 * 1024 = 1,048,576 bytes.
constexpr std::size_t kLong = 1024 * 1024;

// One submission per status: 200 gives no message, while 401 and 502 each give their own message.
// Every case must record exactly one event that carries the HTTP status, with biz_code staying -1
// even for the 200.
TEST(LargeAnswers, AProblemReportKeepsTheStatusOfALongAnswer) {
    test::TempDir dir;
    test::ScopedBundle bundle{{{"CFBundleShortVersionString", std::string("2.3.1")}}};
    fs::create_directories(dir.path() / "Documents");
    fs::create_directories(dir.path() / "tmp");
    std::ofstream(dir.path() / "Documents" / "diag.log") << "a line\n";
    // A nullopt message means the report counts as sent.
    struct Case {
        int status;
        std::optional<std::string> message;
    };
    const Case cases[] = {
        {200, std::nullopt},
        {401, "登录已过期,请重新登录后再上报"},
        {502, "上报失败(HTTP 502)"},
    };
    // Each case gets a fresh peer, so each submission sees only its own status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        test::RawHttpPeer peer(c.status, kLong);
        LogReport::Options options;
        options.logDirectory = dir.path() / "Documents";
        options.temporaryDirectory = dir.path() / "tmp";
        std::vector<nlohmann::json> events;
        options.recordEvent = [&events](const std::string&, const nlohmann::json& fields) { events.push_back(fields); };
        std::promise<std::optional<std::string>> outcome;
        LogReport::submit(peer.base(), "tok-123", "wpk", "holdem", "卡住了", std::nullopt, "",
                          [&outcome](std::optional<std::string> message) { outcome.set_value(message); }, options);
        auto future = outcome.get_future();
        ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(future.get(), c.message);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["http_status"], c.status);
        EXPECT_EQ(events[0]["biz_code"], -1);
    }
}

// A long 401 or 502 must still come back from URLSessionX9HTTP as a JSON object that carries the
// status under both kBareStatusKey and "code". A long 200 must give nullopt.
TEST(LargeAnswers, AnAccountCallKeepsTheStatusOfALongAnswer) {
    struct Case {
        int status;
        std::optional<int> bareStatus;
    };
    const Case cases[] = {{200, std::nullopt}, {401, 401}, {502, 502}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        test::RawHttpPeer peer(c.status, kLong);
        URLSessionX9HTTP http(peer.base());
        std::promise<std::optional<nlohmann::json>> reply;
        http.request("GET", "/api/v1/user/info", std::nullopt, std::string("tok-123"),
                     [&reply](std::optional<nlohmann::json> answer) { reply.set_value(std::move(answer)); });
        auto future = reply.get_future();
        ASSERT_EQ(future.wait_for(60s), std::future_status::ready);
        auto answer = future.get();
        // No bare status is expected for 200, so the only check is that nothing came back.
        if (!c.bareStatus) {
            EXPECT_EQ(answer, std::nullopt) << "a 200 without its body is no answer";
            continue;
        }
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)[X9HTTP::kBareStatusKey], *c.bareStatus);
        EXPECT_EQ((*answer)["code"], *c.bareStatus);
    }
}

}  // namespace
}  // namespace tabloom
