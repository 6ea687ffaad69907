// The keychain against a real gnome-keyring on a private session bus.
#include <gtest/gtest.h>
#include <signal.h>

#include "core/MachineID.h"
#include "platform/files/Defaults.h"
#include "platform/secrets/Keychain.h"
#include "support/KeychainContract.h"
#include "support/PrivateKeyring.h"

namespace tabloom {
namespace {

// Every check against the real keyring.
void checkKeyring(const std::filesystem::path& home, pid_t daemon) {
    auto keyring = plat::SecretServiceKeychain::connect(10.0);
    ASSERT_NE(keyring, nullptr);
    test::checkKeychainContract(*keyring, "com.quorvel.tabloom.test.keychain");

    // The machine identifier lands in the keyring and is read back from it.
    plat::Defaults fallback(home / "standard.json");
    std::vector<std::string> lines;
    auto log = [&](std::string_view line) { lines.emplace_back(line); };
    std::string first = MachineID::current(*keyring, fallback, {"VENDOR", "x86_64", "12"}, log);
    EXPECT_EQ(MachineID::current(*keyring, fallback, {std::nullopt, "arm64", "13"}, log), first);
    auto stored = keyring->query(MachineID::service(), "v1");
    EXPECT_EQ(std::string(stored.data.begin(), stored.data.end()), first);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(fallback.object(MachineID::service()), std::nullopt);

    // A keyring that stops answering makes calls fail at their time-out
    // instead of blocking their caller.
    ::kill(daemon, SIGSTOP);
    plat::SecretServiceKeychain impatient(0.5);
    EXPECT_EQ(impatient.query(MachineID::service(), "v1").status, plat::KeychainStatus::failed);
    EXPECT_EQ(impatient.add("svc", "acct", Bytes{'x'}), plat::KeychainStatus::failed);
    ::kill(daemon, SIGCONT);
}

TEST(Keyring, RoundTripAgainstGnomeKeyring) {
    test::runWithPrivateKeyring("Keyring.RoundTripAgainstGnomeKeyring", checkKeyring);
}

}  // namespace
}  // namespace tabloom
