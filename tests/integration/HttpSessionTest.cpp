#include "platform/net/Http.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "RawHttpPeer.h"
#include "platform/base/SerialQueue.h"
#include "standin/AccountService.h"
#include "support/TempDir.h"

namespace tabloom::plat {
namespace {

using namespace std::chrono_literals;
using standin::AccountService;
using standin::ScriptedReply;

struct Outcome {
    std::optional<Bytes> data;
    std::optional<HttpResponse> response;
    std::optional<HttpError> error;
    bool onDelegateQueue = false;
    // Empty when the completion got no data, so a failed request compares as an empty string.
    std::string text() const { return data ? std::string(data->begin(), data->end()) : std::string(); }
};

class HttpSessionTest : public ::testing::Test {
protected:
    // The completion captures the shared promise and the queue and reads isCurrent inside itself,
    // so onDelegateQueue tells whether the session called back on the queue it was given.
    std::future<Outcome> start(HttpRequest request, HttpTaskPtr* task = nullptr) {
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        auto t = session.start(std::move(request), [promise, q = queue](auto data, auto response, auto error) {
            promise->set_value(Outcome{std::move(data), response, std::move(error), q->isCurrent()});
        });
        // The task handle is handed out only when asked for, by tests that cancel.
        if (task) *task = t;
        return future;
    }
    static Outcome await(std::future<Outcome>& future) {
        // Throws after 30 s rather than hanging when no completion ever comes.
        if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no completion");
        return future.get();
    }

    AccountService service;
    std::shared_ptr<SerialQueue> queue = SerialQueue::make("test.http.delegate");
    // Built from queue, which is declared earlier and so is initialized first.
    HttpSession session{queue};
};

TEST_F(HttpSessionTest, GetDeliversStatusBodyAndHeadersOnTheDelegateQueue) {
    // 203 rather than 200 shows that the status is passed through, not assumed.
    service.scriptConfig(ScriptedReply{203, "hello"});
    auto future = start({service.baseUrl() + "/client/config", "GET", {{"Accept", "application/json"}}});
    Outcome out = await(future);
    ASSERT_FALSE(out.error);
    EXPECT_TRUE(out.onDelegateQueue);
    EXPECT_EQ(out.response->status, 203);
    EXPECT_EQ(out.text(), "hello");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].headers["accept"], "application/json");
    EXPECT_EQ(requests[0].headers.count("cookie"), 0u);
}

TEST_F(HttpSessionTest, RedirectIsTheFinalAnswer) {
    service.scriptConfig(ScriptedReply{302, "", "text/plain", {{"Location", service.baseUrl() + "/elsewhere"}}});
    auto future = start({service.baseUrl() + "/client/config"});
    Outcome out = await(future);
    ASSERT_TRUE(out.response);
    EXPECT_EQ(out.response->status, 302);
    // One recorded request means the Location was not followed; the 302 itself is the answer.
    EXPECT_EQ(service.requests().size(), 1u);
}

TEST_F(HttpSessionTest, PostStreamsTheBodyFileByteForByte) {
    test::TempDir dir;
    std::string body;
    // 3 MiB plus 17 bytes of i × 31 mod 251: byte 0 is 0, byte 1 is 31 and byte 9 is 279 mod 251 =
    // 28. A period of 251 does not line up with powers of two, so any dropped or shifted chunk
    // changes the bytes.
    for (int i = 0; i < 3 * 1024 * 1024 + 17; ++i) body.push_back(static_cast<char>(i * 31 % 251));
    std::string boundary = "Boundary-X";
    std::string multipart = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"log_file\"; filename=\"a.log\"\r\n" +
                            "Content-Type: text/plain; charset=utf-8\r\n\r\n" + body + "\r\n--" + boundary + "--\r\n";
    auto path = dir.path() / "body";
    // The stream is a temporary, closed and flushed at the end of this statement, before the
    // request opens the file.
    std::ofstream(path, std::ios::binary) << multipart;
    // The fourth field is the path of the body file, which the session streams from disk.
    HttpRequest request{service.baseUrl() + "/api/v1/user/feedback", "POST",
                        {{"Content-Type", "multipart/form-data; boundary=" + boundary}, {"Authorization", "Bearer t"}},
                        path};
    auto future = start(request);
    Outcome out = await(future);
    ASSERT_FALSE(out.error) << out.error->description;
    EXPECT_EQ(out.response->status, 200);
    ASSERT_EQ(service.uploads().size(), 1u);
    EXPECT_EQ(service.uploads()[0].fileBytes, body);
}

TEST_F(HttpSessionTest, ErrorsCarryStableCodes) {
    // A port that was bound and released: nothing listens there.
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port; once the acceptor is closed nothing listens there,
    // so a connect is refused.
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto closedPort = acceptor.local_endpoint().port();
    acceptor.close();

    struct Case {
        std::string name;
        HttpRequest request;
        HttpErrorCode code;
    };
    std::vector<Case> cases = {
        {"refused", {"http://127.0.0.1:" + std::to_string(closedPort) + "/x"}, HttpErrorCode::cannotConnectToHost},
        {"missing body file", {service.baseUrl() + "/api/v1/user/feedback", "POST", {}, "/nonexistent/body"},
         HttpErrorCode::cannotOpenFile},
        {"other scheme", {"ftp://127.0.0.1/x"}, HttpErrorCode::unsupportedURL},
        {"header injection", {service.baseUrl() + "/client/config", "GET", {{"Accept", "a\r\nX-Evil: 1"}}},
         HttpErrorCode::badURL},
        {"lone line feed", {service.baseUrl() + "/client/config", "GET", {{"Authorization", "Bearer a\nb"}}},
         HttpErrorCode::badURL},
        {"header value too long",
         {service.baseUrl() + "/client/config", "GET", {{"Authorization", "Bearer " + std::string(100000, 't')}}},
         HttpErrorCode::badURL},
        {"header name with a space", {service.baseUrl() + "/client/config", "GET", {{"X Evil", "1"}}},
         HttpErrorCode::badURL},
    };
    // Each case must fail with the HTTP error domain, the expected code and a description, and
    // with no response.
    for (auto& c : cases) {
        auto future = start(c.request);
        Outcome out = await(future);
        ASSERT_TRUE(out.error) << c.name;
        EXPECT_EQ(out.error->domain, kHttpErrorDomain) << c.name;
        EXPECT_EQ(out.error->code, static_cast<int>(c.code)) << c.name;
        EXPECT_FALSE(out.error->description.empty()) << c.name;
        EXPECT_FALSE(out.response) << c.name;
    }
}

TEST_F(HttpSessionTest, NothingOfARefusedRequestReachesTheServer) {
    // A CR LF in a header value is refused before connecting, so the server records no request at
    // all.
    auto future = start({service.baseUrl() + "/client/config", "GET", {{"Authorization", "Bearer a\r\nX-Evil: 1"}}});
    Outcome out = await(future);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(HttpSessionTest, AnAnswerOverTheCapKeepsItsStatusAndDropsItsBody) {
    struct Case {
        int status;
        std::size_t bodyBytes;
        bool bodyKept;
    };
    // Exactly the cap is kept and one byte over drops the body; error statuses with 1 MiB and a 30
    // MiB 200 keep their status but no data.
    const Case cases[] = {
        {200, kHttpMaxResponseBytes, true},
        {200, kHttpMaxResponseBytes + 1, false},
        {401, 1024 * 1024, false},
        {502, 1024 * 1024, false},
        {200, 30 * 1024 * 1024, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " with " + std::to_string(c.bodyBytes) + " bytes");
        test::RawHttpPeer peer(c.status, c.bodyBytes);
        // Both methods run against the same peer, so in the 30 MiB case it is asked for 60 MiB in
        // all.
        for (const char* method : {"GET", "POST"}) {
            auto future = start({peer.base() + "/api/v1/user/info", method});
            Outcome out = await(future);
            ASSERT_FALSE(out.error) << method;
            ASSERT_TRUE(out.response);
            EXPECT_EQ(out.response->status, c.status);
            // A missing body counts as zero bytes.
            EXPECT_EQ(out.data.value_or(Bytes{}).size(), c.bodyKept ? c.bodyBytes : 0u);
        }
        // The transfer ends at the cap: two long answers together are not
        // read as far as one would go (socket buffers take a few MiB).
        if (c.bodyBytes >= 30 * 1024 * 1024) {
            // Fewer bytes written than a single answer shows the session stopped reading and the
            // peer's writes stalled.
            EXPECT_LT(peer.bodyBytesWritten(), c.bodyBytes);
        }
    }
}

TEST_F(HttpSessionTest, APostWithoutABodyCarriesNoContentType) {
    auto future = start({service.baseUrl() + "/api/v1/user/info", "POST", {{"Authorization", "Bearer t"}}});
    await(future);
    // A content type the caller sets without a body is sent as given, even under a lower-case
    // name.
    future = start({service.baseUrl() + "/api/v1/user/info", "POST", {{"content-type", "text/plain"}}});
    await(future);
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers.count("content-type"), 0u);
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[1].headers["content-type"], "text/plain");
}

TEST_F(HttpSessionTest, SilentServerTimesOutOnTheRequestTimeOut) {
    service.scriptConfig(ScriptedReply{200, "late", "text/plain", {}, 2000ms});
    HttpRequest request{service.baseUrl() + "/client/config"};
    // 0.2 s against a reply held back for 2 s.
    request.timeout = 0.2;
    auto future = start(request);
    Outcome out = await(future);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->is(HttpErrorCode::timedOut));
    // The numeric code is pinned as well as the enum, so callers that compare numbers keep seeing
    // the same value.
    EXPECT_EQ(out.error->code, -1001);
}

TEST_F(HttpSessionTest, ResourceTimeOutBoundsTheWholeExchange) {
    service.scriptConfig(ScriptedReply{200, "late", "text/plain", {}, 2000ms});
    HttpRequest request{service.baseUrl() + "/client/config"};
    // Only the resource timeout is set, and it alone ends the exchange early.
    request.resourceTimeout = 0.2;
    auto future = start(request);
    EXPECT_TRUE(await(future).error->is(HttpErrorCode::timedOut));
}

TEST_F(HttpSessionTest, CancelEndsTheTaskWithCancelled) {
    service.scriptConfig(ScriptedReply{200, "late", "text/plain", {}, 5000ms});
    HttpTaskPtr task;
    auto future = start({service.baseUrl() + "/client/config"}, &task);
    // Waiting until the server has the request makes the cancel hit an exchange that is in flight.
    ASSERT_TRUE(service.waitForRequests(1, 30s));
    task->cancel();
    Outcome out = await(future);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->is(HttpErrorCode::cancelled));
}

TEST_F(HttpSessionTest, DestroyingTheSessionCancelsWhatIsOutstanding) {
    service.scriptConfig(ScriptedReply{200, "late", "text/plain", {}, 5000ms});
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    {
        HttpSession shortLived(queue);
        // Only the promise is captured, so the completion can still run after the session is gone;
        // onDelegateQueue keeps its default and is not checked.
        shortLived.start({service.baseUrl() + "/client/config"}, [promise](auto data, auto response, auto error) {
            promise->set_value(Outcome{std::move(data), response, std::move(error)});
        });
        // The block then ends and destroys the session while the server is still holding its reply
        // for 5 s.
        ASSERT_TRUE(service.waitForRequests(1, 30s));
    }
    Outcome out = await(future);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->is(HttpErrorCode::cancelled));
}

TEST_F(HttpSessionTest, ProxySettingsOfTheEnvironmentAreIgnored) {
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) setenv(name, "http://127.0.0.1:9", 1);
    // With no_proxy unset, no loopback exemption can make a client that honours proxies go direct.
    unsetenv("no_proxy");
    unsetenv("NO_PROXY");
    auto future = start({service.baseUrl() + "/client/config"});
    Outcome out = await(future);
    // Cleared before the assertions, so a failed ASSERT cannot leave them set for later tests.
    for (const char* name : {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(name);
    ASSERT_FALSE(out.error) << out.error->description;
    EXPECT_EQ(out.response->status, 200);
}

// A TLS server with a certificate nobody vouches for must be refused.
TEST_F(HttpSessionTest, UntrustedCertificateIsRefused) {
    test::TempDir dir;
    auto cert = dir.path() / "cert.pem";
    auto key = dir.path() / "key.pem";
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                          "-addext subjectAltName=IP:127.0.0.1 -keyout " + key.string() + " -out " + cert.string() +
                          " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl cannot make a certificate";

    namespace asio = boost::asio;
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_server);
    tls.use_certificate_chain_file(cert.string());
    tls.use_private_key_file(key.string(), asio::ssl::context::pem);
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, tls);
    bool handshakeSucceeded = false;
    // The server takes one connection and records whether its handshake completed.
    acceptor.async_accept(stream.lowest_layer(), [&](boost::system::error_code ec) {
        if (ec) return;
        stream.async_handshake(asio::ssl::stream_base::server,
                               [&](boost::system::error_code hec) { handshakeSucceeded = !hec; });
    });
    std::thread server([&] { io.run(); });

    auto future = start({"https://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/client/config"});
    Outcome out = await(future);
    // Stopping the context lets run return even if the handshake handler is still pending, so join
    // does not block.
    io.stop();
    server.join();
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.error->is(HttpErrorCode::serverCertificateUntrusted)) << out.error->code;
    // The client must have aborted the handshake.
    EXPECT_FALSE(handshakeSucceeded);
}

}  // namespace
}  // namespace tabloom::plat
