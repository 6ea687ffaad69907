/*
 * Checks LogReport's helpers and the early refusals of submit against tables of inputs and
 * expected results. The tables cover the user-facing message for each transport, HTTP and
 * business-code outcome, the business code parsed from a response body, the report text, the
 * feedback address, and the checks submit makes before sending. Each row streams its inputs into
 * the failure message so a failing row can be found.
 */
#include "core/LogReport.h"

#include <gtest/gtest.h>

#include "support/ScopedBundle.h"

namespace tabloom {
namespace {

using plat::HttpError;
using plat::HttpErrorCode;

TEST(LogReportTest, OutcomeOfEveryAnswer) {
    constexpr std::int64_t MiB = 1048576;
    struct Case {
        std::optional<HttpError> error;
        int status;
        std::optional<std::int64_t> code;
        std::int64_t bytes;
        std::optional<std::string> message;
    };
    // A transport error wins over the status. Sizes print as whole megabytes rounded down, so 0.7
    // MiB shows 0 and 3.5 MiB shows 3. An unknown error domain still reads as unreachable. A 2xx
    // status succeeds only with a body code of 0 or none. A 401 as either status or code means an
    // expired login, and a 413 status wins over a business code. Otherwise a non-zero code beats
    // the HTTP status.
    const std::vector<Case> cases = {
        {HttpError::make(HttpErrorCode::timedOut), 0, std::nullopt, MiB * 7 / 10, "上传超时(日志 0 MB),请换 Wi-Fi 后重试"},
        {HttpError::make(HttpErrorCode::timedOut), 0, std::nullopt, MiB * 5, "上传超时(日志 5 MB),请换 Wi-Fi 后重试"},
        {HttpError::make(HttpErrorCode::cannotConnectToHost), 0, std::nullopt, 10, "网络不可达,请稍后重试"},
        {HttpError{"other.domain", -1001, "x"}, 0, std::nullopt, 10, "网络不可达,请稍后重试"},
        {std::nullopt, 200, 0, 10, std::nullopt},
        {std::nullopt, 204, std::nullopt, 10, std::nullopt},
        {std::nullopt, 299, std::nullopt, 10, std::nullopt},
        // Code 0 on an error status did not take the report.
        {std::nullopt, 500, 0, 10, "上报失败(HTTP 500)"},
        {std::nullopt, 401, 0, 10, "登录已过期,请重新登录后再上报"},
        {std::nullopt, 401, std::nullopt, 10, "登录已过期,请重新登录后再上报"},
        {std::nullopt, 200, 401, 10, "登录已过期,请重新登录后再上报"},
        {std::nullopt, 413, std::nullopt, MiB * 7 / 2, "日志过大(3 MB),服务器拒收(HTTP 413)"},
        {std::nullopt, 413, 1001, MiB, "日志过大(1 MB),服务器拒收(HTTP 413)"},
        {std::nullopt, 200, 1001, 10, "上报失败(code=1001)"},
        {std::nullopt, 500, -3, 10, "上报失败(code=-3)"},
        {std::nullopt, 502, std::nullopt, 10, "上报失败(HTTP 502)"},
        {std::nullopt, 302, std::nullopt, 10, "上报失败(HTTP 302)"},
        {std::nullopt, -1, std::nullopt, 10, "上报失败(HTTP -1)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogReport::outcomeMessage(c.error, c.status, c.code, c.bytes), c.message)
            << c.status << " code " << c.code.value_or(-999);
}

TEST(LogReportTest, BusinessCodeIsANumericCodeOfAnObject) {
    struct Case {
        std::string body;
        std::optional<std::int64_t> code;
    };
    // Only a JSON object whose code member is a number gives a result, and fractions are
    // truncated, so 7.9 gives 7. All of these give nullopt: a value too large for int64 such as
    // 1e300, strings, booleans, null, arrays, truncated JSON and a body with bytes that do not
    // decode as text.
    const std::vector<Case> cases = {
        {R"({"code":0,"msg":"ok"})", 0}, {R"({"code":1001})", 1001},  {R"({"code":-2})", -2},
        {R"({"code":7.9})", 7},          {R"({"code":"0"})", std::nullopt}, {R"({"code":true})", std::nullopt},
        {R"({"code":null})", std::nullopt}, {R"({"msg":"x"})", std::nullopt}, {R"([0])", std::nullopt},
        {"", std::nullopt},              {"<html>bad gateway</html>", std::nullopt}, {"{\"code\":0", std::nullopt},
        {R"({"code":1e300})", std::nullopt}, {"{\"code\":0,\"m\":\"\xff\"}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LogReport::businessCode(Bytes(c.body.begin(), c.body.end())), c.code) << c.body;
}

TEST(LogReportTest, ReportTextAndAddress) {
    // ScopedBundle supplies the version string that reportText puts in brackets at the front.
    test::ScopedBundle bundle({{"CFBundleShortVersionString", std::string("2.3.1")}});
    // A session identifier is cut to its first 8 characters. A shorter one is kept whole, and an
    // empty one drops the session suffix entirely.
    EXPECT_EQ(LogReport::reportText("识别错了", "0123456789ABCDEF"), "[2.3.1]识别错了 · 会话 01234567");
    EXPECT_EQ(LogReport::reportText("识别错了", "abcde"), "[2.3.1]识别错了 · 会话 abcde");
    EXPECT_EQ(LogReport::reportText("识别错了", ""), "[2.3.1]识别错了");

    // One trailing slash is removed before the API path is appended, so a base ending in two
    // slashes keeps one of them.
    EXPECT_EQ(LogReport::feedbackAddress("https://x9.example"), "https://x9.example/api/v1/user/feedback");
    EXPECT_EQ(LogReport::feedbackAddress("https://x9.example/"), "https://x9.example/api/v1/user/feedback");
    EXPECT_EQ(LogReport::feedbackAddress("https://x9.example//"), "https://x9.example//api/v1/user/feedback");
}

TEST(LogReportTest, EarlyRefusalsCompleteOnTheCallersThread) {
    struct Case {
        std::string base;
        std::string token;
        std::string description;
        std::string message;
    };
    // A description of only white space, ideographic space included, counts as empty. A plain-http
    // base, a port with letters in it and a host that merely starts with a loopback address are
    // all rejected as invalid addresses.
    const std::vector<Case> cases = {
        {"https://x9.example", "t", " \n\t\u3000 ", "请先填写问题描述"},
        {"https://x9.example", "", "不出牌", "未登录,无法上报"},
        {"not a url", "t", "不出牌", "上报地址无效"},
        {"ftp://x9.example", "t", "不出牌", "上报地址无效"},
        // The token never travels in the clear to another machine.
        {"http://x9.example", "t", "不出牌", "上报地址无效"},
        {"http://127.0.0.1.evil.test:43641", "t", "不出牌", "上报地址无效"},
        {"https://x9.example:443a", "t", "不出牌", "上报地址无效"},
    };
    // got stays empty until the completion runs, so the assertion proves submit answered before
    // returning. The outer optional tells a missing call apart from a call that passed nullopt.
    for (const auto& c : cases) {
        std::optional<std::optional<std::string>> got;
        LogReport::submit(c.base, c.token, "wpk", "holdem", c.description, std::nullopt, "",
                          [&](std::optional<std::string> message) { got = message; });
        ASSERT_TRUE(got) << c.message;
        EXPECT_EQ(*got, c.message);
    }
}

}  // namespace
}  // namespace tabloom
