#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>

namespace tabloom::test {

// Runs `checks` against a real gnome-keyring on a private session bus. Called
// from a test: the test program re-runs itself under dbus-run-session with
// only `gtestFilter` selected and reports that run's result, or skips when
// the tools are missing or the keyring cannot start. Inside the private
// session it starts the keyring daemon with a fresh, unlocked login keyring
// in a temporary home (HOME and the XDG folders point there) and hands
// `checks` that home and the daemon's process id. Without `loginKeyring`
// the daemon starts with no keyring at all, as on a fresh desktop: the first
// item stored makes it ask the user, through its prompter, for a new one
// (gcr-prompter, on the display DISPLAY names).
void runWithPrivateKeyring(const std::string& gtestFilter,
                           const std::function<void(const std::filesystem::path& home, pid_t daemon)>& checks,
                           bool loginKeyring = true);

// runWithPrivateKeyring with no keyring yet, its prompter (gcr-prompter)
// drawing on a virtual screen of the test's; skips where the prompter or
// xdotool, which answers it, is not installed.
void runWithPromptingKeyring(const std::string& gtestFilter,
                             const std::function<void(const std::filesystem::path& home, pid_t daemon)>& checks);

// The secret of the program's keyring item of `account` (whatever its
// service), as another client of the keyring reads it; "" when there is none.
std::string keyringSecretOf(const std::string& account);

}  // namespace tabloom::test
