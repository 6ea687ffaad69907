/*
 * Checks how X9TokenStore finds, migrates and clears a token kept under per-platform legacy keys
 * and one shared key. It uses an in-memory storage that the tests can seed, inspect and make
 * refuse saves. It also checks KeychainX9TokenStorage against a file-backed keychain and against a
 * keychain whose updates fail. Each store test seeds items, calls load, save or clear, then
 * compares the storage's whole items map with the expected one.
 */
#include "session/X9TokenStore.h"

#include <gtest/gtest.h>

#include "platform/secrets/Keychain.h"
#include "session/KeychainX9TokenStorage.h"
#include "session/MemoryX9TokenStorage.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

using Items = std::map<std::string, std::string>;

struct StoreFixture {
    // Items are assigned after the store is constructed, so the store meets them only when a test
    // calls load, save or clear.
    explicit StoreFixture(const std::string& platform, Items items)
        : storage(std::make_shared<test::MemoryX9TokenStorage>()), store(storage, platform) {
        storage->items = std::move(items);
    }
    std::shared_ptr<test::MemoryX9TokenStorage> storage;
    X9TokenStore store;
};

TEST(X9TokenStore, MigratesTheFirstLegacyTokenInPlatformOrder) {
    // One table row: the platform the store is built for, the storage before load, what load
    // returns, and the storage after it.
    struct Row {
        std::string platform;
        Items before;
        std::optional<std::string> loaded;
        Items after;
    };
    // Legacy order per platform: v1.<platform> first, then plain v1, and migration removes every
    // legacy item. For example, for aa with v1.wpk=W and v1.aa=A, load returns A and leaves only
    // v2.shared=A. A token with CR/LF or 100000 characters is skipped for the next candidate, and
    // a rejected shared token stays when nothing replaces it.
    const Row rows[] = {
        {"wpk", {{"v1.wpk", "W"}}, "W", {{"v2.shared", "W"}}},
        {"wpk", {{"v1.wpk", "W"}, {"v1.aa", "A"}, {"v1", "O"}}, "W", {{"v2.shared", "W"}}},
        {"aa", {{"v1.wpk", "W"}, {"v1.aa", "A"}}, "A", {{"v2.shared", "A"}}},
        {"hh", {{"v1", "O"}, {"v1.aa", "A"}}, "O", {{"v2.shared", "O"}}},
        // The shared token wins and legacy items stay until the next save.
        {"wpk", {{"v2.shared", "S"}, {"v1.wpk", "W"}}, "S", {{"v2.shared", "S"}, {"v1.wpk", "W"}}},
        // An empty item is no token.
        {"wpk", {{"v2.shared", ""}, {"v1", "O"}}, "O", {{"v2.shared", "O"}}},
        // Nor is one that no header could carry, shared or legacy.
        {"wpk", {{"v2.shared", "a\r\nX-Injected: 1"}}, std::nullopt, {{"v2.shared", "a\r\nX-Injected: 1"}}},
        {"wpk", {{"v2.shared", std::string(100000, 't')}, {"v1", "O"}}, "O", {{"v2.shared", "O"}}},
        {"wpk", {{"v1.wpk", "W\n"}, {"v1", "O"}}, "O", {{"v2.shared", "O"}}},
        {"wpk", {}, std::nullopt, {}},
    };
    for (const auto& row : rows) {
        StoreFixture f(row.platform, row.before);
        EXPECT_EQ(f.store.load(), row.loaded) << row.platform;
        EXPECT_EQ(f.storage->items, row.after) << row.platform;
    }
}

TEST(X9TokenStore, AFailedMoveKeepsTheLegacyItemAndStopsThere) {
    StoreFixture f("wpk", {{"v1.wpk", "W"}, {"v1", "O"}});
    f.storage->refuseSaves = true;
    // With saves refused, moving v1.wpk into v2.shared fails, and load returns nothing rather than
    // falling back to the plain v1 item.
    EXPECT_EQ(f.store.load(), std::nullopt);
    EXPECT_EQ(f.storage->items, (Items{{"v1.wpk", "W"}, {"v1", "O"}}));
    // save reports the refusal and the storage is untouched.
    EXPECT_FALSE(f.store.save("N"));
    EXPECT_EQ(f.storage->items, (Items{{"v1.wpk", "W"}, {"v1", "O"}}));

    f.storage->refuseSaves = false;
    // The kept legacy item migrates as usual once saves succeed.
    EXPECT_EQ(f.store.load(), "W");
    f.store.clear();
    EXPECT_TRUE(f.storage->items.empty());
}

// Fails every update with a status other than "not found".
class BrokenUpdateKeychain final : public plat::Keychain {
public:
    plat::KeychainStatus add(const std::string&, const std::string&, const Bytes&) override {
        ++adds;
        return plat::KeychainStatus::success;
    }
    plat::KeychainStatus update(const std::string&, const std::string&, const Bytes&) override {
        return plat::KeychainStatus::failed;
    }
    plat::KeychainQuery query(const std::string&, const std::string&) override { return {}; }
    plat::KeychainStatus remove(const std::string&, const std::string&) override {
        return plat::KeychainStatus::itemNotFound;
    }
    // Counts add calls; the test expects none after an update fails with a status other than
    // itemNotFound, so save must not fall back to adding then.
    int adds = 0;
};

TEST(KeychainX9TokenStorage, UpdatesOrAddsAndReadsOnlyNonEmptyUtf8) {
    test::TempDir dir;
    // A keychain kept as a JSON file in a fresh temporary directory, so each run starts with no
    // items.
    auto keychain = std::make_shared<plat::FileKeychain>(dir.path() / "items.json");
    KeychainX9TokenStorage storage("svc.wstoken", keychain);

    EXPECT_EQ(storage.read("v2.shared"), std::nullopt);
    EXPECT_TRUE(storage.save("first", "v2.shared"));
    // The second save replaces the value under the same key; both the storage read and the raw
    // keychain query see second.
    EXPECT_TRUE(storage.save("second", "v2.shared"));
    EXPECT_EQ(storage.read("v2.shared"), "second");
    // Reads the raw bytes under the service and key, showing that the token is stored as its plain
    // bytes.
    auto item = keychain->query("svc.wstoken", "v2.shared");
    EXPECT_EQ(std::string(item.data.begin(), item.data.end()), "second");

    // Items written straight into the keychain: an empty value and the bytes 0xFF 0xFE, which are
    // not valid UTF-8; read yields nullopt for both.
    keychain->add("svc.wstoken", "empty", Bytes{});
    keychain->add("svc.wstoken", "binary", Bytes{0xff, 0xfe});
    EXPECT_EQ(storage.read("empty"), std::nullopt);
    EXPECT_EQ(storage.read("binary"), std::nullopt);

    storage.remove("v2.shared");
    // Removing a key that was never saved is tolerated.
    storage.remove("never-there");
    EXPECT_EQ(storage.read("v2.shared"), std::nullopt);

    auto broken = std::make_shared<BrokenUpdateKeychain>();
    // update answers failed rather than itemNotFound, so save returns false and adds stays 0.
    EXPECT_FALSE(KeychainX9TokenStorage("svc", broken).save("t", "v2.shared"));
    EXPECT_EQ(broken->adds, 0);
}

}  // namespace
}  // namespace tabloom
