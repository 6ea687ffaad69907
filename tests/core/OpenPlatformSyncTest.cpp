/*
 * Tests OpenPlatformSync, which fetches a gateway's list of open platforms. It caches the list in
 * the defaults under the gateway's HTTP base and combines it with supported and fallback sets. A
 * fake transport holds each request until the test answers it. A manual scheduler runs the main
 * queue only when the test asks, so tests can check what is sent, that outcomes arrive on the
 * queue rather than inline, and what ends up cached.
 */
#include "core/OpenPlatformSync.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/base/ManualScheduler.h"
#include "support/TempDir.h"
#include "support/TextBytes.h"

namespace tabloom {
namespace {

using Sync = OpenPlatformSync;
using plat::HttpError;
using plat::HttpErrorCode;
using plat::HttpResponse;

using test::textBytes;

// Holds each request until the test answers it.
struct FakeTransport {
    // One captured request together with the completion that will finish it.
    struct Pending {
        plat::HttpRequest request;
        plat::HttpCompletion completion;
    };
    std::vector<Pending> pending;

    Sync::Transport transport() {
        // The request is copied and its completion stored, so nothing is answered until the test
        // calls answer.
        return [this](const plat::HttpRequest& request, plat::HttpCompletion completion) {
            pending.push_back({request, std::move(completion)});
        };
    }
    // Answers the oldest request first. It removes the entry before calling the completion, so a
    // completion that sends a new request appends to a list that no longer holds the old one.
    void answer(std::optional<Bytes> data, std::optional<HttpResponse> response, std::optional<HttpError> error) {
        auto p = std::move(pending.front());
        pending.erase(pending.begin());
        p.completion(std::move(data), response, std::move(error));
    }
};

class OpenPlatformSyncTest : public ::testing::Test {
protected:
    std::vector<Sync::Outcome>& refresh(const std::string& serverBase) {
        // Every outcome is appended, so a test can count how many times the callback ran.
        sync->refresh(serverBase, [this](Sync::Outcome outcome) { outcomes.push_back(std::move(outcome)); });
        return outcomes;
    }

    test::TempDir dir;
    std::shared_ptr<plat::Defaults> defaults = std::make_shared<plat::Defaults>(dir.path() / "defaults.json");
    plat::ManualScheduler scheduler;
    plat::QueuePtr queue = scheduler.makeQueue("main");
    FakeTransport transport;
    // Members initialize in declaration order, so dir, defaults, queue and transport all exist
    // before the sync is made from them.
    std::shared_ptr<Sync> sync = Sync::make(defaults, queue, transport.transport());
    std::vector<Sync::Outcome> outcomes;
};

TEST_F(OpenPlatformSyncTest, RequestGoesToTheHttpBaseOfTheGateway) {
    refresh("wss://gw.example:8443/ws/stream/");
    ASSERT_EQ(transport.pending.size(), 1u);
    const auto& request = transport.pending[0].request;
    // The scheme turns from wss to https, host and port stay, and the path is kept with
    // client/config placed below it.
    EXPECT_EQ(request.url, "https://gw.example:8443/ws/stream/client/config");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.headers, (decltype(request.headers){{"Accept", "application/json"}}));
    EXPECT_EQ(request.timeout, 5);
    EXPECT_EQ(request.resourceTimeout, 5);
    EXPECT_TRUE(request.bodyFile.empty());
}

TEST_F(OpenPlatformSyncTest, OutcomesOfACompletedRequest) {
    using Outcome = Sync::Outcome;
    struct Case {
        std::optional<Bytes> data;
        std::optional<HttpResponse> response;
        std::optional<HttpError> error;
        Outcome outcome;
        bool cached;
    };
    // A transport error wins over everything, and data without a response fails before any status
    // is read. A non-200 status fails with that status even with a valid body. A 200 is accepted
    // only with a body whose schema is 1. Keys are trimmed, empty ones dropped and duplicates
    // removed in first-seen order. Only a fetched list replaces the cache.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, HttpError::make(HttpErrorCode::timedOut), Sync::Failed{"超时"}, false},
        {std::nullopt, std::nullopt, HttpError::make(HttpErrorCode::cannotConnectToHost),
         Sync::Failed{HttpError::make(HttpErrorCode::cannotConnectToHost).description}, false},
        {textBytes("{}"), std::nullopt, std::nullopt, Sync::Failed{"没有 HTTP 响应"}, false},
        {textBytes(R"({"schema":2,"open_platforms":["wpk"]})"), HttpResponse{200}, std::nullopt, Sync::Failed{"响应不合法"}, false},
        {std::nullopt, HttpResponse{200}, std::nullopt, Sync::Failed{"响应不合法"}, false},
        {textBytes(R"({"schema":1,"open_platforms":["wpk"]})"), HttpResponse{503}, std::nullopt, Sync::Failed{"HTTP 503"}, false},
        {std::nullopt, HttpResponse{302}, std::nullopt, Sync::Failed{"HTTP 302"}, false},
        {textBytes(R"({"schema":1,"open_platforms":["wpk"," aa","","wpk","hh"]})"), HttpResponse{200}, std::nullopt,
         Sync::Fetched{{"wpk", "aa", "hh"}}, true},
    };
    const std::vector<std::string> previous = {"ypk"};
    for (const auto& c : cases) {
        // The cache is reset to a known list before each row, so a failed row can be seen leaving
        // it untouched.
        defaults->set("tabloom.openPlatforms.http://gw.example", plat::Defaults::Array{"ypk"});
        outcomes.clear();
        refresh("ws://gw.example");
        transport.answer(c.data, c.response, c.error);
        EXPECT_TRUE(outcomes.empty());  // delivered on the queue, not inline
        scheduler.runUntilIdle();
        ASSERT_EQ(outcomes.size(), 1u);
        // index() shows which variant arrived when a row fails.
        EXPECT_EQ(outcomes[0], c.outcome) << outcomes[0].index();
        auto expected = c.cached ? std::get<Sync::Fetched>(c.outcome).keys : previous;
        EXPECT_EQ(sync->cached("ws://gw.example"), expected);
    }
}

TEST_F(OpenPlatformSyncTest, TheCacheKeepsOnlyKeysTheCatalogKnows) {
    // The outcome reports every key as sent, the long and unknown ones included. Only the cache is
    // filtered.
    const std::string huge(60000, 'p');
    const std::string body = nlohmann::json{{"schema", 1}, {"open_platforms", {"zz", huge, "aa", "jj", "ypk"}}}.dump();
    refresh("ws://gw.example");
    transport.answer(textBytes(body), HttpResponse{200}, std::nullopt);
    scheduler.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], Sync::Outcome(Sync::Fetched{{"zz", huge, "aa", "jj", "ypk"}}));
    // The Dou Di Zhu key is never the server's to decide.
    EXPECT_EQ(sync->cached("ws://gw.example"), (std::vector<std::string>{"aa", "ypk"}));
    const PlatformSet supported{"wpk", "aa", "jj", "ypk"};
    // The result is the cached keys that are supported, plus "jj" from the fallback. "wpk" is in
    // the fallback but not in the cache, so it is left out.
    EXPECT_EQ(sync->effective("ws://gw.example", supported, {"wpk", "jj"}), (PlatformSet{"aa", "jj", "ypk"}));
}

TEST_F(OpenPlatformSyncTest, SecondRefreshWhileOneIsOutIsBusy) {
    refresh("ws://gw.example");
    // The second call finds a request outstanding, so it answers Busy through the queue and sends
    // nothing.
    refresh("ws://gw.example");
    EXPECT_TRUE(outcomes.empty());
    scheduler.runUntilIdle();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], Sync::Outcome(Sync::Busy{}));
    EXPECT_EQ(transport.pending.size(), 1u);

    // A completion that starts the next refresh is not refused because of
    // the request it handles.
    std::vector<Sync::Outcome> chained;
    outcomes.clear();
    // Wrapping the stored completion starts a new refresh from inside the first answer. That
    // refresh is sent rather than refused, because by then the first request no longer counts as
    // outstanding.
    transport.pending[0].completion = [this, inner = transport.pending[0].completion, &chained](auto d, auto r, auto e) {
        inner(d, r, e);
        sync->refresh("ws://gw.example", [&](Sync::Outcome o) { chained.push_back(o); });
    };
    transport.answer(textBytes(R"({"schema":1,"open_platforms":["aa"]})"), HttpResponse{200}, std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_EQ(outcomes, std::vector<Sync::Outcome>{Sync::Fetched{{"aa"}}});
    // The chained refresh waits for its own answer, which this test never gives.
    EXPECT_TRUE(chained.empty());
    EXPECT_EQ(transport.pending.size(), 1u);
}

TEST_F(OpenPlatformSyncTest, NoHttpBaseIsUnconfiguredAndSendsNothing) {
    // Blank input, a scheme other than ws or wss, a missing host and a bare host give no HTTP
    // base. Even then the outcome goes through the queue.
    for (const char* base : {"", "  ", "ftp://gw.example", "ws://", "gw.example", "ws:///x"}) {
        outcomes.clear();
        refresh(base);
        EXPECT_TRUE(outcomes.empty());
        scheduler.runUntilIdle();
        EXPECT_EQ(outcomes, std::vector<Sync::Outcome>{Sync::Unconfigured{}}) << base;
    }
    EXPECT_TRUE(transport.pending.empty());
}

TEST_F(OpenPlatformSyncTest, NothingIsDeliveredOnceTheSyncIsGone) {
    refresh("ws://gw.example");
    // This copy of the completion outlives the sync, like a transport that answers after its owner
    // is gone.
    auto pendingCompletion = transport.pending[0].completion;
    sync.reset();
    pendingCompletion(textBytes(R"({"schema":1,"open_platforms":["aa"]})"), HttpResponse{200}, std::nullopt);
    scheduler.runUntilIdle();
    EXPECT_TRUE(outcomes.empty());
    // Once the sync is destroyed, the late answer neither calls back nor writes the cache.
    EXPECT_FALSE(defaults->object("tabloom.openPlatforms.http://gw.example"));
}

TEST_F(OpenPlatformSyncTest, EffectiveSetFollowsTheCachedListOfTheServer) {
    const PlatformSet supported = {"wpk", "aa", "jj"};
    const PlatformSet fallback = {"wpk", "jj"};
    // With nothing cached, the fallback is used as it is.
    EXPECT_EQ(sync->effective("ws://gw.example", supported, fallback), (PlatformSet{"wpk", "jj"}));

    defaults->set("tabloom.openPlatforms.http://gw.example", plat::Defaults::Array{"aa", "ypk"});
    // Cached "aa" is supported and kept, "ypk" is unsupported here and dropped, and "jj" comes
    // from the fallback.
    EXPECT_EQ(sync->effective("ws://gw.example", supported, fallback), (PlatformSet{"aa", "jj"}));
    // "http" and "ws" forms share the entry; "wss" and another host do not.
    EXPECT_EQ(sync->effective("http://gw.example/", supported, fallback), (PlatformSet{"aa", "jj"}));
    EXPECT_EQ(sync->effective("wss://gw.example", supported, fallback), (PlatformSet{"wpk", "jj"}));
    EXPECT_EQ(sync->effective("ws://other.example", supported, fallback), (PlatformSet{"wpk", "jj"}));

    // An empty list closes every server platform; "jj" stays.
    defaults->set("tabloom.openPlatforms.http://gw.example", plat::Defaults::Array{});
    EXPECT_EQ(sync->effective("ws://gw.example", supported, fallback), (PlatformSet{"jj"}));

    // An entry holding anything but strings counts as none.
    defaults->set("tabloom.openPlatforms.http://gw.example", plat::Defaults::Array{"aa", 3});
    EXPECT_FALSE(sync->cached("ws://gw.example"));
    EXPECT_EQ(sync->effective("ws://gw.example", supported, fallback), (PlatformSet{"wpk", "jj"}));
    // A plain string instead of an array is ignored the same way, and so is an empty gateway.
    defaults->set("tabloom.openPlatforms.http://gw.example", "aa");
    EXPECT_EQ(sync->effective("ws://gw.example", supported, fallback), (PlatformSet{"wpk", "jj"}));
    EXPECT_EQ(sync->effective("", supported, fallback), (PlatformSet{"wpk", "jj"}));
}

}  // namespace
}  // namespace tabloom
