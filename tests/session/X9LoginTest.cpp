/*
 * Tests X9Login, which builds the code, token, user-info and bind requests and turns envelope
 * replies into results, together with URLSessionX9HTTP::handleReply, which maps an HTTP status and
 * body to a reply. outcome() runs a status and body through both, so the main table fixes the
 * rules: an integer business code decides, success needs a 2xx status as well, and an error status
 * without a JSON body reports that status. The fixture's fake transport has no queue, so each
 * answer reaches its completion before answer returns.
 */
#include "session/X9Login.h"

#include <gtest/gtest.h>

#include "core/DiagLog.h"
#include "session/FakeX9HTTP.h"
#include "session/URLSessionX9HTTP.h"

namespace tabloom {
namespace {

using json = nlohmann::json;
using LoginCase = X9LoginError::Case;

// What reaches the caller for an HTTP status and body, through the
// transport's reply handling and the envelope's unwrap.
// {"code":0,"data":{"a":{"a":...0...}}}: `depth` levels of objects in all.
std::string deeplyNested(std::size_t depth) {
    std::string text = R"({"code":0,"data":)";
    // For depth 3 the loop adds two {"a": openings, giving {"code":0,"data":{"a":{"a":0}}}, which
    // is three objects counting the envelope.
    for (std::size_t i = 1; i < depth; ++i) text += R"({"a":)";
    text += "0";
    text.append(depth - 1, '}');
    return text + "}";
}

// Wraps 0 in levels objects keyed "a", so nestedObject(2) is {"a":{"a":0}}.
json nestedObject(std::size_t levels) {
    json value = 0;
    for (std::size_t i = 0; i < levels; ++i) value = json{{"a", std::move(value)}};
    return value;
}

X9Login::Result<json> outcome(int status, const std::string& body) {
    std::optional<Bytes> data;
    // An empty body is passed as no data, not as an empty byte buffer.
    if (!body.empty()) data = Bytes(body.begin(), body.end());
    auto reply = URLSessionX9HTTP::handleReply("POST", "/api/v1/user/info", data, plat::HttpResponse{status},
                                               std::nullopt, DiagLog("test"));
    return X9Login::unwrap(reply);
}

TEST(X9LoginUnwrap, StatusBodyAndCodeGiveTheCallersOutcome) {
    struct Row {
        int status;
        std::string body;
        X9Login::Result<json> expected;
    };
    // Below 400, a body that is not JSON is transport (399 with "<html>"), while 4xx and 5xx
    // without a JSON body report the status, "{broken" included. For the depth rows, 31 objects
    // come back as 30 levels of data, {"a": nestedObject(29)}; 33 already fails. A 100000-deep
    // body under 401 just reports 401.
    const Row rows[] = {
        {200, R"({"code":0,"data":{"a":1}})", json{{"a", 1}}},
        {200, R"({"code":0})", json::object()},
        {200, R"({"code":0,"data":[1]})", json::object()},
        {200, R"({"code":201})", X9LoginError::of(LoginCase::verifyCodeWrong)},
        {200, R"({"code":301})", X9LoginError::of(LoginCase::codeSendFailed)},
        {200, R"({"code":302})", X9LoginError::of(LoginCase::codeTooFrequent)},
        {200, R"({"code":404})", X9LoginError::of(LoginCase::codeNotRegistered)},
        {200, R"({"code":501})", X9LoginError::of(LoginCase::machineAlreadyBound)},
        {200, R"({"code":777})", X9LoginError::otherBusiness(777)},
        {200, R"({"code":-3})", X9LoginError::otherBusiness(-3)},
        // A business body decides even under an HTTP error status...
        {404, R"({"code":404,"msg":"x"})", X9LoginError::of(LoginCase::codeNotRegistered)},
        {403, R"({"code":201})", X9LoginError::of(LoginCase::verifyCodeWrong)},
        // ...but only a 2xx reply succeeds: code 0 under any other is the status.
        {500, R"({"code":0})", X9LoginError::otherBusiness(500)},
        {307, R"({"code":0,"data":{"access_token":"t"}})", X9LoginError::otherBusiness(307)},
        {304, R"({"code":0})", X9LoginError::otherBusiness(304)},
        {204, R"({"code":0})", json::object()},
        // "code" given as text, a fraction or missing: no usable reply.
        {200, R"({"code":"0"})", X9LoginError::of(LoginCase::transport)},
        {200, R"({"code":0.5})", X9LoginError::of(LoginCase::transport)},
        {200, R"({"code":null})", X9LoginError::of(LoginCase::transport)},
        {200, R"({})", X9LoginError::of(LoginCase::transport)},
        {200, R"({"data":{}})", X9LoginError::of(LoginCase::transport)},
        {200, R"([0])", X9LoginError::of(LoginCase::transport)},
        {200, "not json", X9LoginError::of(LoginCase::transport)},
        {200, "", X9LoginError::of(LoginCase::transport)},
        {399, "<html>", X9LoginError::of(LoginCase::transport)},
        // HTTP errors without a JSON body are HTTP failures with their status.
        {401, "", X9LoginError::otherBusiness(401)},
        {502, "<html>bad gateway</html>", X9LoginError::otherBusiness(502)},
        {404, "", X9LoginError::otherBusiness(404)},
        {501, "", X9LoginError::otherBusiness(501)},
        {404, "{broken", X9LoginError::otherBusiness(404)},
        // A server cannot pass its body off as a bare status.
        {200, R"({"code":501,"$http_status":500})", X9LoginError::of(LoginCase::machineAlreadyBound)},
        // Nesting beyond the limit is no JSON, whatever the depth.
        {200, deeplyNested(33), X9LoginError::of(LoginCase::transport)},
        {200, deeplyNested(100000), X9LoginError::of(LoginCase::transport)},
        {401, deeplyNested(100000), X9LoginError::otherBusiness(401)},
        {200, deeplyNested(31), json{{"a", nestedObject(29)}}},
    };
    for (const auto& row : rows) EXPECT_EQ(outcome(row.status, row.body), row.expected) << row.status << " " << row.body;
}

TEST(X9LoginUnwrap, NoReplyOrATransportErrorIsTransport) {
    // No reply maps to transport, and a timed-out request yields no reply, so a timeout also ends
    // as transport.
    EXPECT_EQ(X9Login::unwrap(std::nullopt), X9Login::Result<json>(X9LoginError::of(LoginCase::transport)));
    auto reply = URLSessionX9HTTP::handleReply("GET", "/x", std::nullopt, std::nullopt,
                                               plat::HttpError::make(plat::HttpErrorCode::timedOut), DiagLog("test"));
    EXPECT_EQ(reply, std::nullopt);
}

TEST(X9LoginError, HintsAreTheScreensTexts) {
    // hint() must return these exact texts, punctuation included, since each row compares the
    // whole string.
    const std::pair<X9LoginError, std::string> rows[] = {
        {X9LoginError::of(LoginCase::codeNotRegistered), "邮箱未注册,请先在平台注册"},
        {X9LoginError::of(LoginCase::codeTooFrequent), "验证码发送过于频繁,稍后再试"},
        {X9LoginError::of(LoginCase::codeSendFailed), "验证码发送失败,请联系运营"},
        {X9LoginError::of(LoginCase::verifyCodeWrong), "验证码错误或已过期,请重新获取"},
        {X9LoginError::of(LoginCase::machineAlreadyBound), "机器已绑定"},
        {X9LoginError::of(LoginCase::credentialStore), "登录凭证无法安全保存，请重试"},
        {X9LoginError::of(LoginCase::transport), "网络不可达或响应异常"},
        {X9LoginError::otherBusiness(502), "服务端返回业务错误 code=502"},
    };
    for (const auto& [error, hint] : rows) EXPECT_EQ(error.hint(), hint);
}

class X9LoginTest : public ::testing::Test {
protected:
    std::shared_ptr<test::FakeX9HTTP> http = std::make_shared<test::FakeX9HTTP>();
    X9Login login{http};
};

TEST_F(X9LoginTest, CodeRequestEncodesTheEmailAsOneQueryValue) {
    std::vector<std::optional<X9LoginError>> results;
    login.sendVerifyCode("a+b&x=1@x.com", [&](auto error) { results.push_back(error); });
    ASSERT_EQ(http->requests.size(), 1u);
    EXPECT_EQ(http->requests[0].method, "GET");
    // The email travels as a single query value: '+', '&', '=' and '@' are all percent-encoded, so
    // none of them can split it or add a parameter.
    EXPECT_EQ(http->requests[0].path, "/api/v1/user/verify_code?email=a%2Bb%26x%3D1%40x.com");
    EXPECT_FALSE(http->requests[0].bearer);
    EXPECT_FALSE(http->requests[0].body);
    // percentEncoded keeps letters, digits and "-._~" and encodes every other UTF-8 byte, so the
    // space becomes %20 and é becomes %C3%A9.
    EXPECT_EQ(X9Login::percentEncoded("Az09-._~ é"), "Az09-._~%20%C3%A9");

    http->answer(0, json{{"code", 302}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], X9LoginError::of(LoginCase::codeTooFrequent));
}

TEST_F(X9LoginTest, LoginNeedsAnAccessTokenAHeaderCanCarry) {
    const std::string longest(X9Login::kMaxTokenBytes, 'x');
    // kMaxTokenBytes bytes are accepted and one more is refused. CR, LF, tab, NUL, DEL and the C1
    // characters U+0085 and U+009F are refused, but the no-break space U+00A0 passes. A missing,
    // empty or non-string token under code 0 comes back as otherBusiness(0).
    const std::pair<json, X9Login::Result<std::string>> rows[] = {
        {{{"code", 0}, {"data", {{"access_token", "h.p.s"}}}}, std::string("h.p.s")},
        {{{"code", 0}, {"data", {{"access_token", longest}}}}, longest},
        {{{"code", 0}, {"data", {{"access_token", longest + "x"}}}}, X9LoginError::otherBusiness(0)},
        {{{"code", 0}, {"data", {{"access_token", std::string(100000, 'x')}}}}, X9LoginError::otherBusiness(0)},
        {{{"code", 0}, {"data", {{"access_token", "a\r\nX-Injected: 1"}}}}, X9LoginError::otherBusiness(0)},
        {{{"code", 0}, {"data", {{"access_token", "a\nb"}}}}, X9LoginError::otherBusiness(0)},
        {{{"code", 0}, {"data", {{"access_token", "a\tb"}}}}, X9LoginError::otherBusiness(0)},
        {{{"code", 0}, {"data", {{"access_token", std::string("a\0b", 3)}}}}, X9LoginError::otherBusiness(0)},
        {{{"code", 0}, {"data", {{"access_token", "a\x7f"}}}}, X9LoginError::otherBusiness(0)},
        {{{"code", 0}, {"data", {{"access_token", "a\u0085b"}}}}, X9LoginError::otherBusiness(0)},
        {{{"code", 0}, {"data", {{"access_token", "a\u009fb"}}}}, X9LoginError::otherBusiness(0)},
        {{{"code", 0}, {"data", {{"access_token", "a\u00a0b"}}}}, std::string("a\u00a0b")},
        {{{"code", 0}}, X9LoginError::otherBusiness(0)},
        {{{"code", 0}, {"data", {{"access_token", ""}}}}, X9LoginError::otherBusiness(0)},
        {{{"code", 0}, {"data", {{"access_token", 5}}}}, X9LoginError::otherBusiness(0)},
        {{{"code", 201}}, X9LoginError::of(LoginCase::verifyCodeWrong)},
    };
    // Each row makes a fresh login call, and request i is answered with row i because the fake
    // keeps every earlier request.
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        std::optional<X9Login::Result<std::string>> result;
        login.login("a@b.c", "123456", [&](auto r) { result = r; });
        EXPECT_EQ(http->requests.back().path, "/api/v1/token");
        EXPECT_EQ(*http->requests.back().body, (json{{"email", "a@b.c"}, {"verify_code", "123456"}}));
        http->answer(i, rows[i].first);
        EXPECT_EQ(result, rows[i].second) << rows[i].first.dump();
    }
}

TEST_F(X9LoginTest, UserInfoReadsTextsAndIntegersWithDefaults) {
    std::optional<X9Login::Result<X9AccountInfo>> result;
    login.fetchUserInfo("tok", [&](auto r) { result = r; });
    EXPECT_EQ(http->requests[0].method, "POST");
    EXPECT_EQ(http->requests[0].path, "/api/v1/user/info");
    EXPECT_EQ(http->requests[0].bearer, "tok");
    // Fields of the wrong type fall back to defaults: a numeric user_id, a text gas and a
    // fractional expires give an all-default X9AccountInfo.
    http->answer(0, json{{"code", 0}, {"data", {{"user_id", 7}, {"gas", "12"}, {"expires", 1.5}}}});
    EXPECT_EQ(result, X9Login::Result<X9AccountInfo>(X9AccountInfo{}));

    login.fetchUserInfo("tok", [&](auto r) { result = r; });
    http->answer(1, json{{"code", 0},
                         {"data", {{"user_id", "u1"}, {"uid", "9"}, {"email", "a@b.c"}, {"gas", 1000}, {"expires", 1800000000}}}});
    // The values follow the aggregate order used here: user_id, uid, email, gas, expires.
    EXPECT_EQ(result, X9Login::Result<X9AccountInfo>(X9AccountInfo{"u1", "9", "a@b.c", 1000, 1800000000}));
}

TEST_F(X9LoginTest, LoginAndBindBindsWithTheNewToken) {
    std::optional<X9Login::Result<std::string>> signedIn;
    std::optional<X9LoginError> bindError = X9LoginError::of(LoginCase::transport);
    login.loginAndBind("a@b.c", "1", "wpk", "machine", "desk", [&](auto r, auto e) {
        signedIn = r;
        bindError = e;
    });
    // Once the token arrives, loginAndBind sends the bind itself with the new token as bearer,
    // before its completion has run.
    http->answer(0, json{{"code", 0}, {"data", {{"access_token", "t1"}}}});
    ASSERT_EQ(http->requests.size(), 2u);
    EXPECT_EQ(http->requests[1].path, "/api/v1/user/bind_machine");
    EXPECT_EQ(http->requests[1].bearer, "t1");
    EXPECT_EQ(*http->requests[1].body,
              (json{{"bind_machine_id", "machine"}, {"bind_machine_name", "desk"}, {"platform_name", "wpk"}}));
    http->answer(1, json{{"code", 0}});
    // The completion gives the token and the bind outcome together, only after the bind answer
    // arrives.
    EXPECT_EQ(signedIn, X9Login::Result<std::string>(std::string("t1")));
    EXPECT_EQ(bindError, std::nullopt);
}

}  // namespace
}  // namespace tabloom
