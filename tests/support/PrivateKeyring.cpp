/*
 * Runs a test's checks against a real gnome-keyring-daemon on a private session bus: the test
 * program re-runs itself under dbus-run-session, filtered to the same test, with childVariable
 * naming a fresh home. The copy inside sees that variable, points HOME and the XDG folders into
 * that home, starts the daemon, waits for it to own the Secret Service name and runs the checks;
 * exit code 77 tells the outer run to skip the test, and any other nonzero exit fails it.
 */
#include "support/PrivateKeyring.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "support/Processes.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

extern char** environ;

namespace tabloom::test {
namespace {

constexpr const char* childVariable = "TABLOOM_KEYRING_TEST_HOME";
constexpr int cannotStart = 77;

// posix_spawnp searches PATH for the first argument; -1 when it cannot be started.
pid_t spawnProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    // A child killed by a signal reports 128 plus the signal number, as a shell would.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool secretServiceOwned(GDBusConnection* bus) {
    // Asks the bus whether any client owns the Secret Service name, waiting at most 5 seconds; a
    // failed call counts as not owned.
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner",
                                                  g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(b)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// The keyring daemon, started with its password on stdin; stopped by pid.
class KeyringDaemon {
public:
    // Stdin is a pipe so the password can be fed to --unlock; a fork or pipe failure leaves pid_
    // at -1 and ready false.
    explicit KeyringDaemon(bool loginKeyring) {
        int input[2];
        if (::pipe(input) != 0) return;
        // Forked rather than spawned: a test stops it, and it must go with the test.
        const pid_t test = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            dieWithTheTest(test);
            ::dup2(input[0], STDIN_FILENO);
            ::close(input[0]);
            ::close(input[1]);
            // Unlocks the login keyring with the password read from stdin; otherwise starts
            // without unlocking.
            if (loginKeyring)
                ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
                         "--components=secrets", static_cast<char*>(nullptr));
            ::execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--components=secrets",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(input[0]);
        if (pid_ > 0 && loginKeyring) {
            const char password[] = "test-password";
            // Written without its NUL; closing the write end afterwards gives the daemon end of
            // input.
            [[maybe_unused]] auto written = ::write(input[1], password, sizeof password - 1);
        }
        ::close(input[1]);
    }
    ~KeyringDaemon() {
        if (pid_ <= 0) return;
        stopChild(pid_);
    }
    KeyringDaemon(const KeyringDaemon&) = delete;
    KeyringDaemon& operator=(const KeyringDaemon&) = delete;

    // Waits until the daemon owns the Secret Service name on the bus.
    bool ready() const {
        if (pid_ <= 0) return false;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return false;
        bool owned = false;
        auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls every 20 ms for up to 60 seconds, stopping early if the daemon has exited, which
        // WNOHANG also reaps.
        while (!(owned = secretServiceOwned(bus)) && std::chrono::steady_clock::now() < limit) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) break;  // it died
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        g_object_unref(bus);
        return owned;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs inside the private session; false when the keyring could not start.
bool runAgainstKeyring(const std::filesystem::path& home,
                       const std::function<void(const std::filesystem::path&, pid_t)>& checks, bool loginKeyring) {
    // These variables are set in the copy running inside the private session, so the daemon and
    // the checks keep their files in the test's home.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    std::filesystem::create_directories(home / "run");
    // Owner-only permissions on the runtime folder, as that folder requires.
    std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);

    KeyringDaemon daemon(loginKeyring);
    if (!daemon.ready()) {
        std::fprintf(stderr, "gnome-keyring-daemon did not come up on the private bus\n");
        return false;
    }
    // The daemon stays up through the checks and is stopped when `daemon` leaves scope.
    checks(home, daemon.pid());
    return true;
}

}  // namespace

void runWithPrivateKeyring(const std::string& gtestFilter,
                           const std::function<void(const std::filesystem::path& home, pid_t daemon)>& checks,
                           bool loginKeyring) {
    // Set only in the copy started below, so this branch is the inner run.
    if (const char* home = std::getenv(childVariable)) {
        if (!runAgainstKeyring(home, checks, loginKeyring)) std::exit(cannotStart);  // the daemon is stopped by now
        return;
    }
    if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon >/dev/null") != 0)
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";

    TempDir home;
    // Set just for the spawn, so the child inherits it and this process does not keep it.
    setenv(childVariable, home.path().c_str(), 1);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The child is this same test binary, found through /proc/self/exe, limited by the filter to
    // the test that asked.
    pid_t child = spawnProgram({"dbus-run-session", "--", self, "--gtest_filter=" + gtestFilter});
    unsetenv(childVariable);
    ASSERT_GT(child, 0);
    int code = waitExit(child);
    // 77 is the inner run's sign that the daemon never came up.
    if (code == cannotStart) GTEST_SKIP() << "the keyring daemon could not start here";
    EXPECT_EQ(code, 0) << "the checks inside the private session failed (see the output above)";
}

std::string keyringSecretOf(const std::string& account) {
    // Items are matched by the schema's name and the account attribute only; service is left unset
    // in the lookup.
    static const SecretSchema schema = {
        "com.quorvel.tabloom.GenericPassword",
        SECRET_SCHEMA_NONE,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(&schema, nullptr, &error, "account", account.c_str(), nullptr);
    if (error) g_error_free(error);
    // A missing item or a failed lookup gives an empty string; the error is discarded.
    std::string text = found ? found : "";
    secret_password_free(found);
    return text;
}

void runWithPromptingKeyring(const std::string& gtestFilter,
                             const std::function<void(const std::filesystem::path& home, pid_t daemon)>& checks) {
    // The private session's bus starts the prompter on the display the test's run names.
    std::unique_ptr<XvfbServer> screen;
    // Only the outer run starts the X server; the inner one inherits DISPLAY from it.
    if (!std::getenv(childVariable)) {
        if (std::system("command -v xdotool >/dev/null && test -x /usr/libexec/gcr-prompter") != 0)
            GTEST_SKIP() << "xdotool or gcr-prompter is not installed";
        // The server lives until runWithPrivateKeyring returns, covering the whole inner run.
        screen = std::make_unique<XvfbServer>();
        ASSERT_FALSE(screen->display().empty()) << "no virtual X server";
        ::setenv("DISPLAY", screen->display().c_str(), 1);
    }
    // Without the login unlock the keyring stays locked, so the daemon has to prompt.
    runWithPrivateKeyring(gtestFilter, checks, false);
}

}  // namespace tabloom::test
