/*
 * Integration tests that drive OpenPlatformSync against a local AccountService over the real HTTP
 * layer. Each test builds a sync with makeSync, starts a refresh whose outcome comes back through
 * a promise on the fixture's serial queue, and waits at most 30 s for it. The tests check that a
 * fetched platform list is trimmed, loses empty and duplicate entries, and is cached per server in
 * the defaults file, where it survives a new sync object. They also check that failures leave the
 * cache alone, and how time-outs, refused connections, overlapping refreshes and unusable server
 * URLs are reported.
 */
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include <condition_variable>
#include <future>

#include "core/OpenPlatformSync.h"
#include "platform/base/SerialQueue.h"
#include "standin/AccountService.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using standin::AccountService;
using standin::ScriptedReply;
using Sync = OpenPlatformSync;

// The real HTTP layer, optionally with a shorter time-out.
Sync::Transport transportWithTimeout(std::optional<double> timeout) {
    // The timeout is captured by value, and the request is copied so the override never touches
    // the caller's request.
    return [timeout](const plat::HttpRequest& request, plat::HttpCompletion completion) {
        plat::HttpRequest copy = request;
        // Both time-outs get the same value: makeSync(0.2) gives 0.2 s, so a reply delayed by 2000
        // ms fails as a time-out.
        if (timeout) copy.timeout = copy.resourceTimeout = *timeout;
        Sync::sessionTransport(copy, std::move(completion));
    };
}

class OpenPlatformFetchTest : public ::testing::Test {
protected:
    std::shared_ptr<Sync> makeSync(std::optional<double> timeout = std::nullopt) {
        // Every sync shares the fixture's defaults file and queue, so a second sync on the same
        // file reads what the first one cached.
        return Sync::make(defaults, queue, transportWithTimeout(timeout));
    }
    std::string wsBase(const AccountService& s) const { return "ws://127.0.0.1:" + std::to_string(s.port()) + "/"; }

    // Starts a refresh; the future is fulfilled on the callback queue.
    std::future<Sync::Outcome> refresh(Sync& sync, const std::string& serverBase) {
        // The promise sits in a shared_ptr because the callback is stored by the sync and can
        // outlive this function.
        auto promise = std::make_shared<std::promise<Sync::Outcome>>();
        auto future = promise->get_future();
        sync.refresh(serverBase, [promise, q = queue](Sync::Outcome outcome) {
            // Completions must arrive on the fixture's queue, not on a transport thread.
            EXPECT_TRUE(q->isCurrent());
            promise->set_value(std::move(outcome));
        });
        return future;
    }
    static Sync::Outcome await(std::future<Sync::Outcome> future) {
        // Throwing keeps a refresh that never completes from blocking the test forever.
        if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("no outcome");
        return future.get();
    }

    // Members are built in declaration order, so dir exists before defaults uses dir.path().
    test::TempDir dir;
    std::shared_ptr<plat::Defaults> defaults = std::make_shared<plat::Defaults>(dir.path() / "defaults.json");
    std::shared_ptr<plat::SerialQueue> queue = plat::SerialQueue::make("test.main");
    AccountService service;
};

TEST_F(OpenPlatformFetchTest, FetchedListIsCachedPerServer) {
    AccountService other;
    service.setOpenPlatforms({"wpk", " aa", "", "wpk", "hh"});
    other.setOpenPlatforms({});
    auto sync = makeSync();

    EXPECT_EQ(await(refresh(*sync, wsBase(service))), Sync::Outcome(Sync::Fetched{{"wpk", "aa", "hh"}}));
    EXPECT_EQ(await(refresh(*sync, wsBase(other))), Sync::Outcome(Sync::Fetched{{}}));
    // at(0) throws if the service saw no request.
    auto request = service.requests().at(0);
    EXPECT_EQ(request.target, "/client/config");
    EXPECT_EQ(request.headers["accept"], "application/json");

    std::string httpService = "http://127.0.0.1:" + std::to_string(service.port());
    EXPECT_EQ(sync->cached(httpService), (std::vector<std::string>{"wpk", "aa", "hh"}));
    EXPECT_EQ(sync->cached(wsBase(other)), std::vector<std::string>{});
    EXPECT_EQ(defaults->array("tabloom.openPlatforms." + httpService)->size(), 3u);

    // The cache outlives the object and the process: a new store on the same file reads it.
    auto reopened = Sync::make(std::make_shared<plat::Defaults>(dir.path() / "defaults.json"), queue,
                               transportWithTimeout(std::nullopt));
    const PlatformSet supported = {"wpk", "aa", "hh", "jj"};
    // With cached {wpk,aa,hh} and {"jj"} as the third argument, the result is all four supported
    // names.
    EXPECT_EQ(reopened->effective(wsBase(service), supported, {"jj"}), (PlatformSet{"wpk", "aa", "hh", "jj"}));
    // Here the cached list is empty: "wpk" from the third argument is left out and only "jj"
    // remains.
    EXPECT_EQ(reopened->effective(wsBase(other), supported, {"wpk", "jj"}), (PlatformSet{"jj"}));
}

TEST_F(OpenPlatformFetchTest, FailuresLeaveTheCacheAsItWas) {
    auto sync = makeSync();
    // The first refresh must give the Outcome's first alternative, so there is a cache to compare
    // every failure against.
    EXPECT_EQ(await(refresh(*sync, wsBase(service))).index(), 0u);
    auto before = sync->cached(wsBase(service));
    ASSERT_TRUE(before);

    struct Case {
        ScriptedReply reply;
        std::string reason;
    };
    // A schema of 2 and non-JSON are invalid. A 503 fails even with a valid body, and a 302 is not
    // followed. A body over the cap keeps its status, while an over-cap 200 is reported as an
    // invalid response.
    const std::vector<Case> cases = {
        {{200, R"({"schema":2,"open_platforms":["wpk"]})"}, "响应不合法"},
        {{200, "not json"}, "响应不合法"},
        {{503, R"({"schema":1,"open_platforms":["aa"]})"}, "HTTP 503"},
        {{302, "", "text/plain", {{"Location", service.baseUrl() + "/client/config"}}}, "HTTP 302"},
        // An answer over the cap keeps its status.
        {{502, std::string(1024 * 1024, 'x')}, "HTTP 502"},
        {{200, R"({"schema":1,"open_platforms":["aa"],"pad":")" + std::string(plat::kHttpMaxResponseBytes, 'x') + "\"}"},
         "响应不合法"},
    };
    for (const auto& c : cases) {
        service.scriptConfig(c.reply);
        EXPECT_EQ(await(refresh(*sync, wsBase(service))), Sync::Outcome(Sync::Failed{c.reason}));
        // Each failure must leave the earlier cache untouched.
        EXPECT_EQ(sync->cached(wsBase(service)), before);
    }
    // One request from the first refresh plus one per case; following the 302 would have added
    // another.
    EXPECT_EQ(service.requests().size(), 1 + cases.size());  // the redirect was not followed
}

TEST_F(OpenPlatformFetchTest, TransportFailures) {
    // The reply is held for 2000 ms, ten times the 0.2 s limit set on the next line.
    service.scriptConfig(ScriptedReply{200, R"({"schema":1,"open_platforms":["aa"]})", "application/json", {}, 2000ms});
    auto fast = makeSync(0.2);
    EXPECT_EQ(await(refresh(*fast, wsBase(service))), Sync::Outcome(Sync::Failed{"超时"}));
    // A fetch that times out with no earlier success leaves no cache at all.
    EXPECT_FALSE(fast->cached(wsBase(service)));

    boost::asio::io_context io;
    // Binding port 0 and then closing the acceptor leaves a port number with nothing listening on
    // it, so the connect fails.
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto closedPort = acceptor.local_endpoint().port();
    acceptor.close();
    // This base has no trailing slash, unlike wsBase.
    auto outcome = await(refresh(*makeSync(), "ws://127.0.0.1:" + std::to_string(closedPort)));
    EXPECT_EQ(outcome, Sync::Outcome(Sync::Failed{plat::HttpError::make(plat::HttpErrorCode::cannotConnectToHost).description}));
}

TEST_F(OpenPlatformFetchTest, BusyAndUnconfigured) {
    // The 300 ms delay keeps the first refresh in flight while the second one starts.
    service.scriptConfig(ScriptedReply{200, R"({"schema":1,"open_platforms":["aa"]})", "application/json", {}, 300ms});
    auto sync = makeSync();
    auto first = refresh(*sync, wsBase(service));
    auto second = refresh(*sync, wsBase(service));
    // The second refresh is awaited first: it is answered Busy while the first is still running.
    EXPECT_EQ(await(std::move(second)), Sync::Outcome(Sync::Busy{}));
    EXPECT_EQ(await(std::move(first)), Sync::Outcome(Sync::Fetched{{"aa"}}));
    EXPECT_EQ(await(refresh(*sync, "wss://")), Sync::Outcome(Sync::Unconfigured{}));
    EXPECT_EQ(await(refresh(*sync, "tcp://127.0.0.1:1")), Sync::Outcome(Sync::Unconfigured{}));
    EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
}  // namespace tabloom
