/*
 * Tests MachineID's helper functions and how MachineID::current chooses, stores and recovers a
 * device identifier. Tables check the helpers: SHA-256 hex digests, mapping platform keys to
 * names, e-mail validation, and deriving an HTTP base from a WebSocket endpoint. The fixture runs
 * current against a file-backed keychain and a defaults file in a temporary directory and collects
 * the warning lines it emits. Each test can then see where the identifier was stored and read
 * back.
 */
#include "core/MachineID.h"

#include <gtest/gtest.h>

#include "platform/files/Defaults.h"
#include "platform/secrets/Keychain.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

TEST(MachineIDHelpers, DerivedIdentifierIsTheSha256OfTheUtf8Bytes) {
    // The first two digests are the standard SHA-256 vectors for the empty string and "abc". The
    // third shows non-ASCII input is hashed as UTF-8 bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"中文|apple-x86_64-iOS-12", "a977a1a8f1ac0afb91bec5a5526fb2f8c80dae084b8cfe1141911b3ab0aa47bc"},
    };
    for (const auto& [raw, digest] : cases) EXPECT_EQ(x9DerivedMachineID(raw), digest) << raw;
}

TEST(MachineIDHelpers, PlatformIdentity) {
    // Keys match case-sensitively. Any key outside the table, including "jj", "AA" and the empty
    // key, gives the fallback passed in, here "wpk".
    const std::pair<std::string, std::string> cases[] = {
        {"aa", "aa"},   {"ypk", "fish-poker"}, {"hh", "hh-poker"}, {"majsoul", "mahjong-soul"},
        {"wpk", "wpk"}, {"jj", "wpk"},         {"", "wpk"},        {"AA", "wpk"},
    };
    for (const auto& [key, name] : cases) EXPECT_EQ(x9PlatformIdentity(key, "wpk"), name) << key;
}

TEST(MachineIDHelpers, EmailCheck) {
    // Only the two ends are trimmed, with ideographic spaces counted as white space. The rest
    // needs exactly one @ with text before it and a domain containing a dot that does not end in a
    // dot.
    const std::pair<std::string, bool> cases[] = {
        {"a@b.c", true},
        {" \t user@example.com \n", true},
        {"\u3000user@example.com\u3000", true},  // ideographic spaces are white space too
        {"a@.com", true},                       // a leading dot is accepted
        {"a@b@c.com", false},
        {"@example.com", false},
        {"user@example", false},
        {"user@example.com.", false},
        {"user", false},
        {"", false},
        {"a @b.c", true},  // only the ends are trimmed; inner blanks are the server's to judge
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(x9IsValidEmail(text), valid) << text;
}

TEST(MachineIDHelpers, HttpBaseOfWebSocketEndpoint) {
    // Only ws and wss, in any letter case, are accepted, and they map to http and https. Path,
    // query and fragment are dropped, while user info, IPv6 brackets and the port are kept.
    // Refused cases include a leading blank, an empty or spaced host, a port with letters, a host
    // that starts with a hyphen, and hosts that embed an IP address inside a longer name.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"wss://x9.example.com:8443/ws/v1?token=abc#frag", "https://x9.example.com:8443"},
        {"ws://127.0.0.1:18781/ws", "http://127.0.0.1:18781"},
        {"WSS://Host.example/", "https://Host.example"},
        {"wss://user:pw@host/ws", "https://user:pw@host"},
        {"wss://[::1]:9/ws", "https://[::1]:9"},
        {"https://host/ws", std::nullopt},
        {"http://host/ws", std::nullopt},
        {" wss://host/ws", std::nullopt},
        {"wss:///ws", std::nullopt},
        {"host/ws", std::nullopt},
        {"", std::nullopt},
        {"wss://ho st/", std::nullopt},
        {"wss://x9.example.com:443a/ws", std::nullopt},
        {"ws://127.0.0.1.evil.test:43641/ws", std::nullopt},
        {"wss://10.1.2.3.sslip.io:8443/ws", std::nullopt},
        {"wss://-x/ws", std::nullopt},
    };
    for (const auto& [endpoint, base] : cases) EXPECT_EQ(x9HTTPBase(endpoint), base) << endpoint;
}

// A keychain that refuses every write, as a locked or absent keyring may.
class RefusingKeychain final : public plat::Keychain {
public:
    // Both write paths fail, so current cannot store to this keychain whether it tries to add or
    // to update.
    plat::KeychainStatus add(const std::string&, const std::string&, const Bytes&) override {
        return plat::KeychainStatus::failed;
    }
    plat::KeychainStatus update(const std::string&, const std::string&, const Bytes&) override {
        return plat::KeychainStatus::failed;
    }
    // Returns a default-constructed result, so every lookup comes back without stored data.
    plat::KeychainQuery query(const std::string&, const std::string&) override { return {}; }
    plat::KeychainStatus remove(const std::string&, const std::string&) override {
        return plat::KeychainStatus::itemNotFound;
    }
};

class MachineIDTest : public ::testing::Test {
protected:
    std::string current(plat::Keychain& store, const MachineID::DeviceDescription& description) {
        // Each line is copied into lines because a string_view only borrows its text.
        return MachineID::current(store, defaults, description, [this](std::string_view line) { lines.emplace_back(line); });
    }
    std::optional<std::string> keychainText() {
        // The item lives under the service name with account "v1". Any status other than success
        // reads as nothing stored.
        auto item = keychain.query(MachineID::service(), "v1");
        if (item.status != plat::KeychainStatus::success) return std::nullopt;
        return std::string(item.data.begin(), item.data.end());
    }

    test::TempDir dir;
    plat::FileKeychain keychain{dir.path() / "keychain" / "items.json"};
    plat::Defaults defaults{dir.path() / "defaults.json"};
    std::vector<std::string> lines;
    // As the first test shows, this description derives from "<vendor
    // id>|apple-<arch>-iOS-<version>".
    const MachineID::DeviceDescription device{"6F1A2B3C-0000-4000-8000-00000000ABCD", "x86_64", "12"};
};

TEST_F(MachineIDTest, DerivesOnceFromTheDeviceAndReadsItBack) {
    std::string first = current(keychain, device);
    EXPECT_EQ(first, x9DerivedMachineID("6F1A2B3C-0000-4000-8000-00000000ABCD|apple-x86_64-iOS-12"));
    EXPECT_EQ(keychainText(), first);
    // A different device description still reads back the stored value, so the identifier is
    // derived only once.
    EXPECT_EQ(current(keychain, {"OTHER", "arm64", "13"}), first);
    EXPECT_TRUE(lines.empty());
}

TEST_F(MachineIDTest, EmptyStoredIdentifierIsReplaced) {
    // An empty stored item counts as absent, and a fresh 64-character digest replaces it.
    keychain.add(MachineID::service(), "v1", Bytes{});
    std::string identifier = current(keychain, device);
    EXPECT_EQ(identifier.size(), 64u);
    EXPECT_EQ(keychainText(), identifier);
}

TEST_F(MachineIDTest, UndecodableKeychainItemFallsBackToTheDefaults) {
    // These bytes do not decode as text, so the keychain item is ignored and the defaults value is
    // used instead.
    keychain.add(MachineID::service(), "v1", Bytes{0xff, 0xfe});
    defaults.set(MachineID::service(), "from-defaults");
    EXPECT_EQ(current(keychain, device), "from-defaults");
}

TEST_F(MachineIDTest, RefusedKeychainWriteKeepsTheIdentifierInTheDefaults) {
    RefusingKeychain refusing;
    std::string identifier = current(refusing, device);
    EXPECT_EQ(defaults.string(MachineID::service()), identifier);
    // Exactly one warning is logged for the refused keychain write.
    EXPECT_EQ(lines, std::vector<std::string>{"machine_id 写 keychain 失败 → 退 UserDefaults(稳定性下降,但不会每次都变)"});
    // The next start finds it there, whatever the device says now.
    EXPECT_EQ(current(refusing, {std::nullopt, "arm64", "13"}), identifier);
    // The second call finds the identifier in the defaults and logs nothing more.
    EXPECT_EQ(lines.size(), 1u);
}

TEST_F(MachineIDTest, WithoutVendorIdentifierEachDerivationIsNew) {
    // Without a vendor identifier each derivation gives a new value, so removing the stored item
    // and asking again yields a different identifier.
    const MachineID::DeviceDescription anonymous{std::nullopt, "x86_64", "12"};
    std::string first = current(keychain, anonymous);
    keychain.remove(MachineID::service(), "v1");
    std::string second = current(keychain, anonymous);
    EXPECT_NE(first, second);
    // The new identifier is still made only of lowercase hex digits.
    EXPECT_EQ(second.find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace tabloom
