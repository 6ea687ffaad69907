// The real program's first start on a new desktop: gnome-keyring has no
// keyring yet, so keeping the machine's identifier makes it ask the user
// for one (the real gcr-prompter, on the test's virtual screen). The prompt
// is the user's time: it stays up, past every bound of the program's own,
// until the user answers, and the main window comes meanwhile.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "support/AppBundle.h"
#include "support/PrivateKeyring.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

constexpr const char* waitingLine = "the keyring's prompt is up; waiting for the user";

bool promptShown() {
    return std::system("xdotool search --onlyvisible --class gcr-prompter >/dev/null 2>&1") == 0;
}

// The user at gcr-prompter's window chooses a password, twice.
bool choosePassword() {
    return std::system("w=$(xdotool search --onlyvisible --class gcr-prompter | tail -1) && [ -n \"$w\" ] && "
                       "xdotool windowfocus --sync \"$w\" && xdotool type --delay 20 chosen-pw && xdotool key Tab && "
                       "xdotool type --delay 20 chosen-pw && xdotool key Return") == 0;
}

void firstStart(const std::filesystem::path& home) {
    const std::string display = std::getenv("DISPLAY");
    test::writeAppBundle(home / "bundle", {{"TabloomEnvironmentReady", "YES"}});
    auto environment = test::ownHomeEnvironment(home, display);
    environment["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    test::SpawnedProgram app(test::program, {}, environment, home);
    const auto dayLog = [&] { return test::slurp(home / "data" / "tabloom" / "Documents" / "diag.log"); };

    ASSERT_TRUE(test::eventually(promptShown, 120s)) << "the keyring did not ask for a keyring\n" << app.errors();
    // The window comes while the prompt is up.
    const std::string window = "xdotool search --sync --onlyvisible --pid " + std::to_string(app.pid()) + " >/dev/null";
    ASSERT_EQ(std::system(("timeout 120 " + window).c_str()), 0) << "no window\n" << app.errors();
    EXPECT_TRUE(promptShown()) << "the prompt was closed before the window came";
    // Past the bound the program gives a keyring that does not answer, the prompt is still up.
    ASSERT_TRUE(test::eventually([&] { return dayLog().find(waitingLine) != std::string::npos; }, 120s))
        << dayLog();
    EXPECT_TRUE(promptShown()) << "the prompt was closed before the user answered";
    EXPECT_EQ(test::keyringSecretOf("v1"), "");

    ASSERT_TRUE(choosePassword());
    std::string identifier;
    EXPECT_TRUE(test::eventually([&] { return !(identifier = test::keyringSecretOf("v1")).empty(); }, 120s));
    EXPECT_EQ(identifier.size(), 64u);
    const std::string log = dayLog();
    EXPECT_EQ(log.find("machine_id 写 keychain 失败"), std::string::npos) << log;
    EXPECT_EQ(log.find("the keyring's prompt was dismissed"), std::string::npos) << log;
    EXPECT_EQ(app.wait(0ms), std::nullopt) << app.errors();
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(60s), 0) << app.errors();
}

TEST(FirstStartKeyring, TheKeyringsPromptStaysUntilAnsweredAndTheWindowComesMeanwhile) {
    test::runWithPromptingKeyring("FirstStartKeyring.TheKeyringsPromptStaysUntilAnsweredAndTheWindowComesMeanwhile",
                                  [](const std::filesystem::path& home, pid_t) { firstStart(home); });
}

}  // namespace
}  // namespace tabloom
