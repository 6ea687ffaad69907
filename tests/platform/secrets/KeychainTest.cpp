/*
 * Checks the file-backed keychain against the shared contract and its on-disk permissions. It then
 * checks that the process's keychain falls back to that file when no keyring answers. The fallback
 * test hides the session bus behind an environment guard that is restored on destruction, and it
 * captures platform log lines through a sink.
 */
#include "platform/secrets/Keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/log/SystemLog.h"
#include "support/KeychainContract.h"
#include "support/TempDir.h"

namespace tabloom::plat {
namespace {

// Points the session bus nowhere for the life of the object.
class NoSessionBus {
public:
    // Both variables are saved before any change, so the destructor restores the exact earlier
    // state, including a variable that was unset.
    explicit NoSessionBus(const std::filesystem::path& runtimeDir) {
        save("DBUS_SESSION_BUS_ADDRESS", address_);
        save("XDG_RUNTIME_DIR", runtime_);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    }
    ~NoSessionBus() {
        restore("DBUS_SESSION_BUS_ADDRESS", address_);
        restore("XDG_RUNTIME_DIR", runtime_);
    }

private:
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name)) slot = value;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> address_;
    std::optional<std::string> runtime_;
};

TEST(FileKeychain, KeepsItemsInAPrivateFile) {
    test::TempDir dir;
    std::filesystem::path file = dir.path() / "keychain" / "items.json";
    FileKeychain keychain(file);
    test::checkKeychainContract(keychain, "com.example.test");

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits: 0600 leaves read and write to the owner only,
    // and 0700 lets only the owner enter the directory.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Another instance (another process) sees the same items.
    EXPECT_EQ(FileKeychain(file).query("com.example.test", "v1").data, (Bytes{'u', 'p'}));
}

TEST(Keychain, FallsBackToTheFileWhenNoKeyringAnswersAndSaysSoOnce) {
    // The static flag skips any rerun in the same process, because the first run has already fixed
    // what Keychain::system() returns.
    static bool ran = false;
    if (std::exchange(ran, true)) GTEST_SKIP() << "the process's keychain is chosen once per process";
    test::TempDir dir(true);
    std::filesystem::create_directories(dir.path() / "run");
    NoSessionBus noBus(dir.path() / "run");
    EXPECT_EQ(SecretServiceKeychain::connect(0.5), nullptr);

    std::mutex mutex;
    std::vector<std::string> lines;
    // The mutex guards lines in case the sink is called from another thread.
    setPlatformLogSink([&](LogLevel, std::string_view, std::string_view message) {
        std::lock_guard lock(mutex);
        lines.emplace_back(message);
    });
    auto keychain = Keychain::system();
    ASSERT_EQ(keychain->add("svc", "acct", Bytes{'t', 'o', 'p', 's', 'e', 'c', 'r', 'e', 't'}), KeychainStatus::success);
    // A second call yields the same object, so the choice and its notice are made once.
    EXPECT_EQ(Keychain::system(), keychain);
    setPlatformLogSink(nullptr);

    EXPECT_TRUE(std::filesystem::exists(FileKeychain::defaultFile()));
    // Exactly one line is expected: the notice, which must name the reason and must never echo the
    // stored secret.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("no keyring answers"), std::string::npos);
    EXPECT_EQ(lines[0].find("topsecret"), std::string::npos);
}

}  // namespace
}  // namespace tabloom::plat
