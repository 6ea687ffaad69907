/*
 * Runs KeepAlive with a PulseAudioEngine against a private PulseAudio server spawned into a
 * temporary directory and reached through PULSE_SERVER. PulseServer starts the daemon and waits
 * for its socket. ScopedEnv sets the server address for one test and then restores it. LogLines
 * gathers the keep-alive's system-log lines and lets a test wait for one by prefix. One test
 * checks that silence loops past the buffer length and that losing the server logs a reset and a
 * failed recovery; the other checks that with no server the start fails with a single log line.
 */
#include "core/KeepAlive.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/audio/PulseAudioEngine.h"
#include "support/Processes.h"
#include "support/TempDir.h"

extern char** environ;

namespace tabloom {
namespace {

using namespace std::chrono_literals;

// A private PulseAudio server with only a null sink, on its own socket.
class PulseServer {
public:
    // The child gets only these three variables, so its runtime files stay in the temporary
    // directory. -n loads no default script, so only the listed modules run, and an idle exit time
    // of -1 keeps the daemon from quitting while idle.
    explicit PulseServer(const std::filesystem::path& dir) : socket_(dir / "native") {
        std::string runtime = "XDG_RUNTIME_DIR=" + dir.string();
        std::string home = "HOME=" + dir.string();
        std::string pulseRuntime = "PULSE_RUNTIME_PATH=" + (dir / "pulse").string();
        std::string protocol = "--load=module-native-protocol-unix socket=" + socket_.string() + " auth-anonymous=1";
        std::vector<std::string> args = {"pulseaudio", "--daemonize=no", "-n", "--use-pid-file=no",
                                         "--exit-idle-time=-1", "--log-target=stderr", "--log-level=error",
                                         protocol, "--load=module-null-sink"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp = {runtime.data(), home.data(), pulseRuntime.data(), nullptr};
        // When the spawn fails pid_ is -1, so waitReady returns false and stop does nothing.
        if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    }
    ~PulseServer() { stop(); }

    bool waitReady() const {
        for (auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
            // A nonzero waitpid means the child has exited or cannot be waited on, so the socket
            // will never appear.
            if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) != 0) return false;
            // The socket file appearing is taken as the server being ready.
            if (std::filesystem::exists(socket_)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void stop() {
        // Resetting pid_ makes a second call, such as the destructor's after an explicit stop, do
        // nothing.
        if (pid_ <= 0) return;
        test::stopChild(pid_);
        pid_ = -1;
    }
    std::string address() const { return "unix:" + socket_.string(); }

private:
    std::filesystem::path socket_;
    pid_t pid_ = -1;
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Kept as a pointer, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Collects the keep-alive's system-log lines from any thread.
struct LogLines {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;

    // The lambda captures this, so LogLines must outlive the keep-alive; the tests declare it
    // first.
    KeepAlive::SystemLogWriter writer() {
        return [this](plat::LogLevel, const std::string& text) {
            std::lock_guard lock(mutex);
            lines.push_back(text);
            changed.notify_all();
        };
    }
    bool waitFor(const std::string& prefix) {
        std::unique_lock lock(mutex);
        // The predicate scans all lines, so a line logged before the wait began also counts.
        return changed.wait_for(lock, 30s, [&] {
            for (auto& l : lines)
                if (l.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }
};

bool havePulseAudio() { return std::system("command -v pulseaudio >/dev/null 2>&1") == 0; }

TEST(KeepAliveAudioTest, LoopsSilenceIntoANullSinkAndNoticesTheServerGoing) {
    if (!havePulseAudio()) GTEST_SKIP() << "pulseaudio is not installed";
    test::TempDir dir;
    PulseServer server(dir.path());
    ASSERT_TRUE(server.waitReady());
    ScopedEnv env("PULSE_SERVER", server.address());

    LogLines logs;
    auto session = std::make_shared<plat::AudioSession>();
    auto keepAlive = KeepAlive::make(session, std::make_shared<plat::PulseAudioEngine>(session), logs.writer());
    keepAlive->start();
    ASSERT_TRUE(keepAlive->isRunning());
    EXPECT_TRUE(logs.waitFor("后台保活已启动"));

    // More frames than the buffer holds have reached the server: it loops.
    const auto bufferFrames = keepAlive->buffer()->frameLength();
    // With a buffer of, say, 4800 frames, the loop waits until more than 9600 frames have played,
    // which shows the buffer was replayed, or until 30 s pass.
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         keepAlive->player()->playedFrames() <= 2 * bufferFrames && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(50ms);
    EXPECT_GT(keepAlive->player()->playedFrames(), 2 * bufferFrames);

    // The server goes away: the stream breaks, the reset is posted, and the
    // repair fails without a crash.
    server.stop();
    EXPECT_TRUE(logs.waitFor("媒体服务被重置,重建保活"));
    EXPECT_TRUE(logs.waitFor("保活恢复失败: "));
}

TEST(KeepAliveAudioTest, NoAudioServerMeansTheEngineCannotStart) {
    test::TempDir dir;
    // The socket path lies in an empty directory, so no server answers.
    ScopedEnv env("PULSE_SERVER", "unix:" + (dir.path() / "no-server").string());
    LogLines logs;
    auto session = std::make_shared<plat::AudioSession>();
    auto keepAlive = KeepAlive::make(session, std::make_shared<plat::PulseAudioEngine>(session), logs.writer());
    std::vector<std::string> userLog;
    keepAlive->setLog([&](const std::string& text) { userLog.push_back(text); });
    keepAlive->start();
    EXPECT_FALSE(keepAlive->isRunning());
    // Exactly one system-log line: the engine failure, with some text after its prefix.
    ASSERT_EQ(logs.lines.size(), 1u);
    EXPECT_EQ(logs.lines[0].rfind("音频引擎启动失败: ", 0), 0u) << logs.lines[0];
    EXPECT_GT(logs.lines[0].size(), std::string("音频引擎启动失败: ").size());
    // The failure goes only to the system log, not to the callback given to setLog.
    EXPECT_TRUE(userLog.empty());
    EXPECT_EQ(session->observerCount(), 1u);
}

}  // namespace
}  // namespace tabloom
