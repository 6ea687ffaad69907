// A keyring that asks: gnome-keyring with no keyring yet, as on a fresh
// desktop, shows its own prompt (the real gcr-prompter, on a virtual X
// screen) to make one when the first item is stored. The prompt is the
// user's time: the sign-in's token is kept however long the user takes, and
// a user who dismisses it still stays signed in, the token kept in the file
// of a machine without a keyring. The main thread stays free meanwhile.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Keychain.h"
#include "platform/Queue.h"
#include "platform/SystemLog.h"
#include "session/FakeX9HTTP.h"
#include "session/KeychainX9TokenStorage.h"
#include "session/X9Credentials.h"
#include "support/PrivateKeyring.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

constexpr const char* service = "com.quorvel.tabloom.test.wstoken";
constexpr const char* waitingLine = "the keyring's prompt is up; waiting for the user";
constexpr const char* dismissedLine = "the keyring's prompt was dismissed";

// The platform's notices, as the day log gets them.
class Notices {
public:
    Notices() {
        plat::setPlatformLogSink([this](plat::LogLevel, std::string_view, std::string_view message) {
            std::lock_guard lock(mutex_);
            std::fprintf(stderr, "keychain notice: %.*s\n", static_cast<int>(message.size()), message.data());
            lines_.emplace_back(message);
            changed_.notify_all();
        });
    }
    ~Notices() { plat::setPlatformLogSink(nullptr); }
    // Waits for a line holding `text`; the bound only guards a hang.
    bool waitFor(const std::string& text) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 120s, [&] { return count(text) > 0; });
    }
    std::size_t countOf(const std::string& text) {
        std::lock_guard lock(mutex_);
        return count(text);
    }

private:
    std::size_t count(const std::string& text) const {
        std::size_t found = 0;
        for (const auto& line : lines_) found += line.find(text) != std::string::npos;
        return found;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

// The user at gcr-prompter's window: a password chosen twice, or Escape.
bool answerPrompt(bool dismiss) {
    const std::string window = "$(timeout 120 xdotool search --sync --onlyvisible --class gcr-prompter | tail -1)";
    const std::string keys = dismiss ? "xdotool key Escape"
                                     : "xdotool type --delay 20 chosen-pw && xdotool key Tab && "
                                       "xdotool type --delay 20 chosen-pw && xdotool key Return";
    return std::system(("w=" + window + " && [ -n \"$w\" ] && xdotool windowfocus --sync \"$w\" && " + keys).c_str()) == 0;
}

// Signs in through the account client as the program does (its own
// keychain thread, answers on the main queue); the prompt is answered once
// it has been up longer than the keychain's bound.
void signInAndAnswer(const std::filesystem::path& home, bool dismiss) {
    Notices notices;
    const auto file = home / "keychain" / "items.json";
    constexpr double bound = 0.5;
    auto keychain = std::make_shared<plat::SecretServiceKeychain>(bound, file);
    auto http = std::make_shared<test::FakeX9HTTP>();
    auto credentials = std::make_shared<X9Credentials>(
        "", "machine-1", "wpk", std::make_shared<KeychainX9TokenStorage>(service, keychain),
        [http](const std::string&) { return http; });
    std::promise<std::optional<X9LoginError>> signedIn;
    std::promise<void> asked;
    plat::mainQueue()->async([&] {
        credentials->login("https://h", "a@b.c", "111111", [&](auto error) { signedIn.set_value(error); });
        asked.set_value();
    });
    // The account service's answer carries the token.
    asked.get_future().wait();
    ASSERT_EQ(http->requests.size(), 1u);
    http->answer(0, test::tokenReply("signed.in.token"));

    ASSERT_TRUE(notices.waitFor(waitingLine)) << "no prompt was up past the bound";
    // The main thread is free while the prompt is up.
    std::promise<void> served;
    plat::mainQueue()->async([&] { served.set_value(); });
    EXPECT_EQ(served.get_future().wait_for(30s), std::future_status::ready);
    ASSERT_TRUE(answerPrompt(dismiss));

    auto answer = signedIn.get_future();
    ASSERT_EQ(answer.wait_for(120s), std::future_status::ready);
    const auto error = answer.get();
    EXPECT_EQ(error, std::nullopt) << (error ? error->hint() : "");
    std::promise<std::string> token;
    plat::mainQueue()->async([&] { token.set_value(credentials->token()); });
    EXPECT_EQ(token.get_future().get(), "signed.in.token");

    // What a later start finds: the keyring, or the file with its modes.
    plat::SecretServiceKeychain keyringOnly(5.0, home / "nowhere.json");
    const auto inKeyring = keyringOnly.query(service, "v2.shared");
    plat::FileKeychain inFile(file);
    if (dismiss) {
        EXPECT_EQ(inKeyring.status, plat::KeychainStatus::itemNotFound);
        const auto kept = inFile.query(service, "v2.shared");
        EXPECT_EQ(std::string(kept.data.begin(), kept.data.end()), "signed.in.token");
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_EQ(notices.countOf(dismissedLine), 1u);
        plat::SecretServiceKeychain later(bound, file);
        const auto read = later.query(service, "v2.shared");
        EXPECT_EQ(std::string(read.data.begin(), read.data.end()), "signed.in.token");
    } else {
        EXPECT_EQ(std::string(inKeyring.data.begin(), inKeyring.data.end()), "signed.in.token");
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(notices.countOf(dismissedLine), 0u);
    }
}

// gcr-prompter draws on a virtual screen of the test's; the private
// session's bus starts it there.
void withPromptingKeyring(const std::string& filter, bool dismiss) {
    std::unique_ptr<test::XvfbServer> screen;
    if (!std::getenv("TABLOOM_KEYRING_TEST_HOME")) {
        if (std::system("command -v xdotool >/dev/null && test -x /usr/libexec/gcr-prompter") != 0)
            GTEST_SKIP() << "xdotool or gcr-prompter is not installed";
        screen = std::make_unique<test::XvfbServer>();
        ASSERT_FALSE(screen->display().empty()) << "no virtual X server";
        ::setenv("DISPLAY", screen->display().c_str(), 1);
    }
    test::runWithPrivateKeyring(
        filter, [dismiss](const std::filesystem::path& home, pid_t) { signInAndAnswer(home, dismiss); }, false);
}

TEST(KeyringPrompt, ASignInWhosePromptIsAnsweredLongAfterTheBoundIsKeptInTheKeyring) {
    withPromptingKeyring("KeyringPrompt.ASignInWhosePromptIsAnsweredLongAfterTheBoundIsKeptInTheKeyring", false);
}

TEST(KeyringPrompt, ASignInWhosePromptIsDismissedIsKeptInTheFileAndSaidOnce) {
    withPromptingKeyring("KeyringPrompt.ASignInWhosePromptIsDismissedIsKeptInTheFileAndSaidOnce", true);
}

}  // namespace
}  // namespace tabloom
