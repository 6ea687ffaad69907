/*
 * Tests the per-URL store of Dou Di Zhu resume points, backed by a Defaults file in the fixture's
 * temporary directory. The tests cover which points save and load, when a save replaces the stored
 * point, how damaged stored values read, and that each URL keeps its own key. setRaw writes bytes
 * under the store's key without going through save. That lets load's own checks be tested on
 * values save would refuse.
 */
#include "link/DdzResumeStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/TempDir.h"

namespace tabloom {
namespace {

class DdzResumeStoreTest : public ::testing::Test {
protected:
    // Stores text as a data value under the store's key for url, bypassing save's validation.
    void setRaw(const std::string& url, const std::string& text) {
        defaults->set(DdzResumeStore::key(url), plat::Defaults::Value(Bytes(text.begin(), text.end())));
    }

    test::TempDir dir;
    // The Defaults file lives under the fixture's own temporary directory, so the user's real
    // defaults are never touched.
    std::shared_ptr<plat::Defaults> defaults = std::make_shared<plat::Defaults>(dir.path() / "standard.json");
    DdzResumeStore store{defaults};
    const std::string server = "ws://127.0.0.1:8080/ws/stream";
};

TEST_F(DdzResumeStoreTest, OnlyValidPointsAreStoredOrLoaded) {
    // 128 characters, several of them multi-byte: the limit counts characters, not bytes.
    const std::string id128 = std::string(120, 'a') + "斗地主斗地主\U0001F0CF\U0001F1E8\U0001F1F3";
    struct Case {
        DdzResumePoint point;
        bool valid;
    };
    // Only the 128-character id with generation 1 is valid; one more character, an empty id, and a
    // generation of 0 or -1 are each refused.
    const std::vector<Case> cases = {
        {{id128, 1}, true},
        {{id128 + "b", 1}, false},
        {{"", 3}, false},
        {{"s", 0}, false},
        {{"s", -1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.sessionID.size());
        // Clearing first keeps a point left by an earlier case from making this case's load
        // succeed or its save look like a replacement.
        store.clear(server);
        EXPECT_EQ(store.save(c.point, server), c.valid);
        EXPECT_EQ(store.load(server), c.valid ? std::optional(c.point) : std::nullopt);
        // Written behind the store's back, an invalid point still never loads.
        setRaw(server, nlohmann::json{{"sessionID", c.point.sessionID}, {"generation", c.point.generation}}.dump());
        EXPECT_EQ(store.load(server).has_value(), c.valid);
    }
}

// A save succeeds only when the session changes or the generation rises. An equal or lower
// generation in the same session returns false and keeps the stored point. A new session is taken
// even at a lower generation, as s2 at 2 after s1 at 6.
TEST_F(DdzResumeStoreTest, ReplacementRules) {
    EXPECT_TRUE(store.save({"s1", 5}, server));
    EXPECT_FALSE(store.save({"s1", 5}, server));
    EXPECT_FALSE(store.save({"s1", 4}, server));
    EXPECT_EQ(store.load(server), (DdzResumePoint{"s1", 5}));
    EXPECT_TRUE(store.save({"s1", 6}, server));
    EXPECT_TRUE(store.save({"s2", 2}, server));
    EXPECT_EQ(store.load(server), (DdzResumePoint{"s2", 2}));
}

TEST_F(DdzResumeStoreTest, DamagedValuesReadAsAbsentAndStayUntilReplaced) {
    const std::vector<std::string> damaged = {
        "not json", "[1,2]", R"({"sessionID":"s"})", R"({"sessionID":7,"generation":1})",
        R"({"sessionID":"s","generation":"3"})", R"({"sessionID":"s","generation":true})",
        R"({"sessionID":"s","generation":1.5})",
    };
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        setRaw(server, text);
        EXPECT_FALSE(store.load(server));
        // Load reports absent but leaves the damaged bytes where they are.
        EXPECT_TRUE(defaults->data(DdzResumeStore::key(server)));
    }
    // A string value instead of data also reads as absent.
    defaults->set(DdzResumeStore::key(server), "a string, not data");
    EXPECT_FALSE(store.load(server));
    // Save succeeds over the damaged value and overwrites it with a valid one.
    EXPECT_TRUE(store.save({"s", 1}, server));
    EXPECT_EQ(store.load(server), (DdzResumePoint{"s", 1}));
    // The stored form: a JSON object with the two keys.
    auto data = defaults->data(DdzResumeStore::key(server));
    ASSERT_TRUE(data);
    EXPECT_EQ(nlohmann::json::parse(*data), (nlohmann::json{{"sessionID", "s"}, {"generation", 1}}));
}

TEST_F(DdzResumeStoreTest, PointsAreKeptPerUrl) {
    // A trailing slash gives a different key: the URL is used exactly as given.
    const std::string slash = server + "/";
    const std::string other = "ws://127.0.0.1:8080/ws/other";
    EXPECT_TRUE(store.save({"a", 1}, server));
    EXPECT_TRUE(store.save({"b", 1}, slash));
    EXPECT_TRUE(store.save({"c", 1}, other));
    // The key is a fixed prefix followed by the unchanged URL.
    EXPECT_EQ(DdzResumeStore::key(server), "tabloom.ddz.resume.ws://127.0.0.1:8080/ws/stream");
    EXPECT_EQ(store.load(server)->sessionID, "a");
    EXPECT_EQ(store.load(slash)->sessionID, "b");
    // Clearing one URL leaves the points of the others in place.
    store.clear(server);
    EXPECT_FALSE(store.load(server));
    EXPECT_EQ(store.load(slash)->sessionID, "b");
    EXPECT_EQ(store.load(other)->sessionID, "c");
}

}  // namespace
}  // namespace tabloom
