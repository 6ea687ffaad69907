/*
 * Tests X9Credentials, which sits between a transport made per base address and a token store, and
 * answers code, sign-in, account and bind calls on the main queue. The fixture gives it one fake
 * transport whose requests are answered by index through http->answer, and an in-memory store that
 * stored() reads back. The tests show that an answer is dropped once the caller signed out, the
 * object is gone, a newer sign-in began or the stored token changed. Bound platforms are
 * remembered as "base|platform" until invalidate clears them along with the store.
 */
#include "session/X9Credentials.h"

#include <gtest/gtest.h>

#include "platform/base/ManualScheduler.h"
#include "session/FakeX9HTTP.h"
#include "session/MemoryX9TokenStorage.h"

namespace tabloom {
namespace {

using json = nlohmann::json;
using test::tokenReply;
using LoginCase = X9LoginError::Case;
using AccountResult = X9Login::Result<X9AccountInfo>;


class X9CredentialsTest : public ::testing::Test {
protected:
    // The factory records every base it is asked for and returns the same fake, so the tests can
    // count factory calls and answer requests in the order they were sent.
    X9CredentialsTest() {
        credentials = std::make_shared<X9Credentials>(
            "", "machine-1", "wpk", storage,
            [this](const std::string& base) {
                bases.push_back(base);
                return http;
            },
            mainQueue);
    }

    // The count check keeps operator[] from inserting an empty "v2.shared" entry when no token is
    // stored.
    std::string stored() { return storage->items.count("v2.shared") ? storage->items["v2.shared"] : ""; }

    plat::ManualScheduler scheduler;
    plat::QueuePtr mainQueue = scheduler.makeQueue("main");
    // The transport has its own queue, so record's isCurrent check shows whether answers were
    // moved onto the main queue.
    std::shared_ptr<test::FakeX9HTTP> http = std::make_shared<test::FakeX9HTTP>(scheduler.makeQueue("transport"));
    std::shared_ptr<test::MemoryX9TokenStorage> storage = std::make_shared<test::MemoryX9TokenStorage>();
    std::vector<std::string> bases;
    std::shared_ptr<X9Credentials> credentials;
};

TEST_F(X9CredentialsTest, AnswersArriveOnTheMainQueueUnlessSignedOutMeanwhile) {
    std::vector<std::pair<std::optional<X9LoginError>, bool>> answers;
    auto record = [&](std::optional<X9LoginError> error) { answers.emplace_back(error, mainQueue->isCurrent()); };
    credentials->sendCode("https://h", "a@b.c", record);
    credentials->sendCode("https://h", "a@b.c", record);
    // Each call goes through the factory, so bases gets one entry per call.
    EXPECT_EQ(bases, (std::vector<std::string>{"https://h", "https://h"}));

    http->answer(0, json{{"code", 302}});
    scheduler.runUntilIdle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, X9LoginError::of(LoginCase::codeTooFrequent));
    EXPECT_TRUE(answers[0].second);

    // After invalidate the second answer, though a success, reaches nobody.
    credentials->invalidate();
    http->answer(1, json{{"code", 0}});
    scheduler.runUntilIdle();
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(X9CredentialsTest, OnlyTheLatestSignInStoresItsToken) {
    std::vector<std::optional<X9LoginError>> first, second;
    credentials->login("https://h", "a@b.c", "111111", [&](auto e) { first.push_back(e); });
    credentials->login("https://h", "a@b.c", "222222", [&](auto e) { second.push_back(e); });

    // The first sign-in was overtaken by the second, so its success neither completes nor stores a
    // token.
    http->answer(0, tokenReply("old.token"));
    scheduler.runUntilIdle();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(stored(), "");

    // A binding recorded before the newer sign-in completes is cleared when that sign-in stores
    // its token.
    credentials->boundPlatforms.insert("https://h|wpk");
    http->answer(1, tokenReply("new.token"));
    scheduler.runUntilIdle();
    EXPECT_EQ(second, (std::vector<std::optional<X9LoginError>>{std::nullopt}));
    EXPECT_EQ(credentials->token(), "new.token");
    EXPECT_TRUE(credentials->boundPlatforms.empty());
}

TEST_F(X9CredentialsTest, ATokenTheStoreRefusesSignsNobodyIn) {
    // Even the legacy "v1.wpk" entry is gone after a refused save, leaving the store empty.
    storage->items["v1.wpk"] = "legacy";
    storage->refuseSaves = true;
    std::optional<X9LoginError> result;
    credentials->login("https://h", "a@b.c", "1", [&](auto e) { result = e; });
    http->answer(0, tokenReply("fresh"));
    scheduler.runUntilIdle();
    EXPECT_EQ(result, X9LoginError::of(LoginCase::credentialStore));
    EXPECT_TRUE(storage->items.empty());
    EXPECT_EQ(credentials->token(), "");
}

TEST_F(X9CredentialsTest, TokenBearingAnswersAreDroppedOnceTheTokenChanged) {
    storage->items["v2.shared"] = "t1";
    std::vector<AccountResult> accounts;
    credentials->fetchAccount("https://h", [&](auto r) { accounts.push_back(r); });
    // The request carries the token stored when it was made; replacing the stored token before the
    // answer makes that answer stale.
    EXPECT_EQ(http->requests[0].bearer, "t1");

    storage->items["v2.shared"] = "t2";
    http->answer(0, json{{"code", 0}, {"data", {{"email", "a@b.c"}}}});
    scheduler.runUntilIdle();
    EXPECT_TRUE(accounts.empty());

    credentials->fetchAccount("https://h", [&](auto r) { accounts.push_back(r); });
    http->answer(1, json{{"code", 0}, {"data", {{"email", "a@b.c"}, {"gas", 5}}}});
    scheduler.runUntilIdle();
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(std::get<X9AccountInfo>(accounts[0]).gas, 5);
}

TEST_F(X9CredentialsTest, AlreadyBoundCountsAsBoundAndIsRemembered) {
    storage->items["v2.shared"] = "t1";
    std::vector<std::optional<X9LoginError>> results;
    auto record = [&](auto e) { results.push_back(e); };
    credentials->bindPlatform("https://h", "wpk", "desk", record);
    credentials->bindPlatform("https://h", "aa", "desk", record);
    credentials->bindPlatform("https://h", "fish-poker", "desk", record);
    EXPECT_EQ(*http->requests[0].body,
              (json{{"bind_machine_id", "machine-1"}, {"bind_machine_name", "desk"}, {"platform_name", "wpk"}}));

    http->answer(0, json{{"code", 501}});
    http->answer(1, json{{"code", 0}});
    http->answer(2, json{{"code", 401}});
    scheduler.runUntilIdle();
    EXPECT_EQ(results, (std::vector<std::optional<X9LoginError>>{std::nullopt, std::nullopt, X9LoginError::otherBusiness(401)}));
    EXPECT_EQ(credentials->boundPlatforms, (std::set<std::string>{"https://h|wpk", "https://h|aa"}));

    credentials->invalidate();
    EXPECT_TRUE(credentials->boundPlatforms.empty());
    EXPECT_TRUE(storage->items.empty());
}

TEST_F(X9CredentialsTest, WithoutATokenNothingIsSentAndTheAnswerIs401AtOnce) {
    std::optional<AccountResult> account;
    std::optional<X9LoginError> bound = X9LoginError::of(LoginCase::transport);
    credentials->fetchAccount("https://h", [&](auto r) { account = r; });
    credentials->bindPlatform("https://h", "wpk", "desk", [&](auto e) { bound = e; });
    EXPECT_EQ(account, AccountResult(X9LoginError::otherBusiness(401)));
    EXPECT_EQ(bound, X9LoginError::otherBusiness(401));
    EXPECT_TRUE(http->requests.empty());
}

TEST_F(X9CredentialsTest, AnswersForAGoneObjectAreDropped) {
    int calls = 0;
    credentials->sendCode("https://h", "a@b.c", [&](auto) { ++calls; });
    // With the last shared_ptr dropped before the answer, the completion is never run.
    credentials.reset();
    http->answer(0, json{{"code", 0}});
    scheduler.runUntilIdle();
    EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace tabloom
