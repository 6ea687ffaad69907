// A keyring that asks: gnome-keyring with no keyring yet, as on a fresh
// desktop, shows its own prompt (the real gcr-prompter, on a virtual X
// screen) to make one when the first item is stored. The prompt is the
// user's time: the sign-in's token is kept however long the user takes, and
// a user who dismisses it still stays signed in, the token kept in the file
// of a machine without a keyring, as does one whose keyring daemon dies
// while its prompt is up. The main thread stays free meanwhile.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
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

#include "platform/base/Queue.h"
#include "platform/log/SystemLog.h"
#include "platform/secrets/Keychain.h"
#include "session/FakeX9HTTP.h"
#include "session/KeychainX9TokenStorage.h"
#include "session/X9Credentials.h"
#include "support/PrivateKeyring.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

constexpr const char* service = "com.quorvel.tabloom.test.wstoken";
constexpr const char* waitingLine = "the keyring's prompt is up; waiting for the user";
constexpr const char* dismissedLine = "the keyring's prompt was dismissed";
constexpr const char* goneLine = "the keyring left the session bus;";

// What happens to the prompt once it has been up longer than the bound.
enum class Answer { chosenPassword, dismissed, daemonKilled };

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
void signInAndAnswer(const std::filesystem::path& home, pid_t daemon, Answer how) {
    // A libsecret that loses track of its own call says so as a critical.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FATAL_MASK));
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
    if (how == Answer::daemonKilled)
        ASSERT_EQ(::kill(daemon, SIGKILL), 0);
    else
        ASSERT_TRUE(answerPrompt(how == Answer::dismissed));

    auto answer = signedIn.get_future();
    ASSERT_EQ(answer.wait_for(120s), std::future_status::ready);
    const auto error = answer.get();
    EXPECT_EQ(error, std::nullopt) << (error ? error->hint() : "");
    std::promise<std::string> token;
    plat::mainQueue()->async([&] { token.set_value(credentials->token()); });
    EXPECT_EQ(token.get_future().get(), "signed.in.token");

    // What a later start finds: the keyring, or the file with its modes.
    plat::FileKeychain inFile(file);
    if (how == Answer::chosenPassword) {
        plat::SecretServiceKeychain keyringOnly(5.0, home / "nowhere.json");
        const auto inKeyring = keyringOnly.query(service, "v2.shared");
        EXPECT_EQ(std::string(inKeyring.data.begin(), inKeyring.data.end()), "signed.in.token");
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(notices.countOf(dismissedLine), 0u);
        return;
    }
    const auto kept = inFile.query(service, "v2.shared");
    EXPECT_EQ(std::string(kept.data.begin(), kept.data.end()), "signed.in.token");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(notices.countOf(dismissedLine), how == Answer::dismissed ? 1u : 0u);
    EXPECT_EQ(notices.countOf(goneLine), how == Answer::daemonKilled ? 1u : 0u);
    if (how == Answer::daemonKilled) {
        // Signed in again in the same run: the token goes to the file at once, nothing said again.
        std::promise<std::optional<X9LoginError>> again;
        plat::mainQueue()->async([&] {
            credentials->login("https://h", "a@b.c", "222222", [&](auto result) { again.set_value(result); });
        });
        auto answered = again.get_future();
        plat::mainQueue()->async([&] { http->answer(1, test::tokenReply("second.token")); });
        ASSERT_EQ(answered.wait_for(60s), std::future_status::ready);
        EXPECT_EQ(answered.get(), std::nullopt);
        const auto second = inFile.query(service, "v2.shared");
        EXPECT_EQ(std::string(second.data.begin(), second.data.end()), "second.token");
        EXPECT_EQ(notices.countOf(goneLine), 1u);
        return;
    }
    EXPECT_EQ(plat::SecretServiceKeychain(5.0, home / "nowhere.json").query(service, "v2.shared").status,
              plat::KeychainStatus::itemNotFound);
    plat::SecretServiceKeychain later(bound, file);
    const auto read = later.query(service, "v2.shared");
    EXPECT_EQ(std::string(read.data.begin(), read.data.end()), "signed.in.token");
}

void withPromptingKeyring(const std::string& filter, Answer how) {
    test::runWithPromptingKeyring(
        filter, [how](const std::filesystem::path& home, pid_t daemon) { signInAndAnswer(home, daemon, how); });
}

TEST(KeyringPrompt, ASignInWhosePromptIsAnsweredLongAfterTheBoundIsKeptInTheKeyring) {
    withPromptingKeyring("KeyringPrompt.ASignInWhosePromptIsAnsweredLongAfterTheBoundIsKeptInTheKeyring",
                         Answer::chosenPassword);
}

TEST(KeyringPrompt, ASignInWhosePromptIsDismissedIsKeptInTheFileAndSaidOnce) {
    withPromptingKeyring("KeyringPrompt.ASignInWhosePromptIsDismissedIsKeptInTheFileAndSaidOnce", Answer::dismissed);
}

TEST(KeyringPrompt, ASignInWhoseKeyringDiesDuringThePromptIsKeptInTheFileAndSaidOnce) {
    withPromptingKeyring("KeyringPrompt.ASignInWhoseKeyringDiesDuringThePromptIsKeptInTheFileAndSaidOnce",
                         Answer::daemonKilled);
}

}  // namespace
}  // namespace tabloom
