// The real program on a virtual X server that goes away as its end runs, as
// a terminal's Ctrl-C under xvfb-run ends both at once: the program ends its
// own way whatever step of its end the display breaks in, never through the
// display plug-in's exit that skips the settings, the log and the goodbye.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "support/AppBundle.h"
#include "support/BusyCores.h"
#include "support/FullStream.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"
#include "support/XWindows.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;

// The program with its probe on a virtual X server of its own, in a home of
// its own; `start` shows its window, `freeze` then stops the server while
// the main thread waits in it.
class ProbedProgram {
public:
    ProbedProgram() {
        test::writeAppBundle(home_.path() / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}});
        for (const char* folder : {"out", "run", "probe"}) std::filesystem::create_directories(home_.path() / folder);
    }
    ~ProbedProgram() {
        if (xvfb_) ::kill(xvfb_->pid(), SIGCONT);
    }

    const std::filesystem::path& home() const { return home_.path(); }
    test::SpawnedProgram& app() { return *app_; }
    const std::string& display() const { return xvfb_->display(); }

    // `errorsTo`: what its standard error opens instead of a file.
    void start(std::optional<std::filesystem::path> errorsTo = std::nullopt) {
        xvfb_ = std::make_unique<test::XvfbServer>("800x600x24");
        ASSERT_FALSE(xvfb_->display().empty()) << "no virtual X server";
        app_ = std::make_unique<test::SpawnedProgram>(
            test::program, std::vector<std::string>{"--probe", (home() / "probe").string()},
            test::ownHomeEnvironment(home(), xvfb_->display()), home() / "out", std::move(errorsTo));
        ASSERT_NE(test::waitForWindowOf(xvfb_->display(), app_->pid(), 60s), 0u) << app_->errors();
        ASSERT_TRUE(test::eventually([&] { return app_->output().find("probe ready") != std::string::npos; }, 60s));
    }

    void freeze() {
        ASSERT_EQ(::kill(xvfb_->pid(), SIGSTOP), 0);
        // A probe draws the window: the main thread waits for the server from then on.
        ASSERT_TRUE(app_->signal(SIGUSR1));
        std::this_thread::sleep_for(500ms);
    }

    void thaw() { ::kill(xvfb_->pid(), SIGCONT); }

    // The X server stopped and continued in turns until the object goes, as
    // one starved by its neighbours is: slow, but it answers.
    class Stepped {
    public:
        Stepped(pid_t server, std::chrono::milliseconds stopped, std::chrono::milliseconds running)
            : thread_([this, server, stopped, running] {
                  while (!done_.load()) {
                      ::kill(server, SIGSTOP);
                      std::this_thread::sleep_for(stopped);
                      ::kill(server, SIGCONT);
                      std::this_thread::sleep_for(running);
                  }
              }) {}
        ~Stepped() {
            done_ = true;
            thread_.join();
        }

    private:
        std::atomic<bool> done_{false};
        std::thread thread_;
    };
    std::unique_ptr<Stepped> step(std::chrono::milliseconds stopped, std::chrono::milliseconds running) {
        return std::make_unique<Stepped>(xvfb_->pid(), stopped, running);
    }

    struct Ended {
        std::optional<int> status;
        std::chrono::milliseconds took{0};
    };
    // SIGTERM, then its status within `limit` and how long the end took; the display runs again after.
    Ended endBySigterm(std::chrono::milliseconds limit) {
        const auto askedAt = std::chrono::steady_clock::now();
        EXPECT_TRUE(app_->signal(SIGTERM));
        Ended ended;
        ended.status = app_->wait(limit);
        ended.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - askedAt);
        thaw();
        return ended;
    }

    std::string dayLog() const { return test::slurp(home() / "data" / "tabloom" / "Documents" / "diag.log"); }

    // Takes the lock of the program's settings suite, as another process
    // would; let go when the descriptor is closed.
    int holdSettingsLock() const {
        const std::string plist = test::slurp(home() / "bundle" / "Info.plist");
        const auto key = plist.find("<key>CFBundleIdentifier</key>");
        EXPECT_NE(key, std::string::npos);
        if (key == std::string::npos) return -1;
        const auto from = plist.find("<string>", key) + 8;
        const std::string suite = plist.substr(from, plist.find("</string>", from) - from);
        const auto defaults = home() / "config" / "tabloom" / "defaults";
        std::filesystem::create_directories(defaults);
        const int held = ::open((defaults / (suite + ".json.lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(held, 0);
        EXPECT_EQ(::flock(held, LOCK_EX), 0);
        return held;
    }

    // Ends the X server at once, as a crash or a lost link does.
    std::chrono::steady_clock::time_point killDisplay() {
        EXPECT_EQ(::kill(xvfb_->pid(), SIGKILL), 0);
        return std::chrono::steady_clock::now();
    }

private:
    test::TempDir home_;
    std::unique_ptr<test::XvfbServer> xvfb_;
    std::unique_ptr<test::SpawnedProgram> app_;
};

TEST(DisplayEnd, AnEndThatMeetsTheDisplayGoingIsTheProgramsOwn) {
    // The display breaks at a different step of the end each time.
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        test::TempDir home;
        test::writeAppBundle(home.path() / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}});
        std::filesystem::create_directories(home.path() / "out");
        std::filesystem::create_directories(home.path() / "run");
        auto xvfb = std::make_unique<test::XvfbServer>("800x600x24");
        ASSERT_FALSE(xvfb->display().empty()) << "no virtual X server";
        test::SpawnedProgram app(test::program, {}, test::ownHomeEnvironment(home.path(), xvfb->display()),
                                 home.path() / "out");
        ASSERT_NE(test::waitForWindowOf(xvfb->display(), app.pid(), 60s), 0u) << app.errors();
        // Settled: the start-up's last step, the open platforms' fetch, has failed (no server here).
        const auto dayLog = home.path() / "data" / "tabloom" / "Documents" / "diag.log";
        ASSERT_TRUE(test::eventually([&] { return test::slurp(dayLog).find("开放平台(启动)") != std::string::npos; }, 60s))
            << test::slurp(dayLog);
        // A write to the closing display raises SIGPIPE; it must not end the program.
        ASSERT_TRUE(app.signal(SIGPIPE));

        ::kill(xvfb->pid(), SIGINT);
        ASSERT_TRUE(app.signal(SIGINT));
        const auto status = app.wait(30s);
        ASSERT_TRUE(status.has_value()) << app.errors();
        EXPECT_TRUE(*status == 0 || *status == 1) << *status << "\n" << app.errors();
        EXPECT_EQ(app.errors().find("The X11 connection broke"), std::string::npos)
            << "ended by the display plug-in\n" << app.errors();
        // The end wrote the settings.
        EXPECT_TRUE(std::filesystem::exists(home.path() / "config" / "tabloom" / "defaults")) << app.errors();
        xvfb.reset();
    }
}

// A burst of end signals while the main thread waits in an X server that
// does not answer and reads none of them: however many come, of whatever
// kind, the program ends within 2 s as on one, on a loaded machine too.
TEST(DisplayEnd, ABurstOfEndSignalsOnAStoppedDisplayEndsTheProgramInTime) {
    const struct {
        const char* name;
        std::vector<int> kinds;
    } mixes[] = {
        {"SIGTERM", {SIGTERM}},
        {"SIGTERM, SIGINT and SIGHUP", {SIGTERM, SIGINT, SIGHUP}},
    };
    constexpr int burst = 2000;
    for (const auto& mix : mixes) {
        // A hang depends on which thread takes the signal that blocks: a few times each.
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(std::string(mix.name) + ", run " + std::to_string(run));
            ProbedProgram program;
            ASSERT_NO_FATAL_FAILURE(program.start());
            test::SpawnedProgram& app = program.app();
            const test::BusyCores load;
            ASSERT_NO_FATAL_FAILURE(program.freeze());
            const auto askedAt = std::chrono::steady_clock::now();
            for (int sent = 0; sent < burst; ++sent) app.signal(mix.kinds[sent % mix.kinds.size()]);
            const auto status = app.wait(10s);
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - askedAt);
            program.thaw();
            if (!status) {
                ADD_FAILURE() << "still running 10 s after the burst\n" << app.errors();
                continue;
            }
            std::cout << mix.name << ": ended " << took.count() << " ms after a burst of " << burst << std::endl;
            EXPECT_EQ(*status, 0) << app.errors();
            EXPECT_LT(took, 2s) << took.count() << " ms";
            const std::string dayLog = program.dayLog();
            const std::string lastLines = dayLog.substr(dayLog.size() - std::min<std::size_t>(dayLog.size(), 600));
            EXPECT_NE(app.errors().find("held at the window's event loop"), std::string::npos) << app.errors() << lastLines;
            EXPECT_NE(app.errors().find("did not answer"), std::string::npos) << app.errors() << lastLines;
        }
    }
}

// How a display that is slowed or stopped is said at the end, beside
// `busyPerCpu` busy processes on each CPU the test may use.
struct SilenceCase {
    const char* name;
    bool stopped;
    int runs;
    int busyPerCpu = 0;
};

void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.name << ", " << c.busyPerCpu << " busy per CPU"; }

// A display is blamed only when it is silent: one slowed but alive (its
// server stopped and continued in short turns, so it answers late) never
// is, and the end goes on without it; one that stopped always is, and the
// end still comes within 2 s.
void blamesOnlyASilentDisplay(const SilenceCase& c) {
    const std::string name =
        std::string(c.name) + (c.busyPerCpu > 0 ? " beside " + std::to_string(c.busyPerCpu) + " busy processes per CPU" : "");
    int blamed = 0;
    for (int run = 0; run < c.runs; ++run) {
        SCOPED_TRACE(name + ", run " + std::to_string(run));
        ProbedProgram program;
        ASSERT_NO_FATAL_FAILURE(program.start());
        test::SpawnedProgram& app = program.app();
        // The load comes once the program runs: what is judged is its end, and
        // a start beside it would take most of the test's time.
        std::optional<test::BusyCores> load;
        if (c.busyPerCpu > 0) load.emplace(c.busyPerCpu);
        std::unique_ptr<ProbedProgram::Stepped> slowed;
        if (c.stopped) {
            ASSERT_NO_FATAL_FAILURE(program.freeze());
        } else if (load) {
            // From just before the signal, the main thread idle: it waits on the display among its others.
            slowed = program.step(250ms, 30ms);
        } else {
            slowed = program.step(250ms, 30ms);
            // A probe draws the window: the main thread waits for the server in turns.
            ASSERT_TRUE(app.signal(SIGUSR1));
            std::this_thread::sleep_for(500ms);
        }
        const auto askedAt = std::chrono::steady_clock::now();
        ASSERT_TRUE(app.signal(SIGTERM));
        const auto status = app.wait(20s);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - askedAt);
        slowed.reset();
        program.thaw();
        ASSERT_TRUE(status.has_value()) << "still running 20 s after SIGTERM\n" << app.errors();
        const std::string said = app.errors();
        const bool named = said.find("did not answer") != std::string::npos;
        blamed += named;
        const auto line = said.find("tabloom did not end");
        std::cout << name << ": ended " << took.count() << " ms after SIGTERM"
                  << (line == std::string::npos ? "" : ": " + said.substr(line, said.find('\n', line) - line))
                  << std::endl;
        EXPECT_EQ(*status, 0) << said;
        const std::string dayLog = program.dayLog();
        const std::string lastLines = dayLog.substr(dayLog.size() - std::min<std::size_t>(dayLog.size(), 600));
        EXPECT_EQ(named, c.stopped) << said << lastLines;
        if (c.stopped) {
            EXPECT_LT(took, 2s) << took.count() << " ms";
            EXPECT_NE(said.find("held at the window's event loop"), std::string::npos) << said;
        } else {
            EXPECT_EQ(dayLog.find("无响应"), std::string::npos) << lastLines;
        }
    }
    std::cout << name << ": the display named in " << blamed << " of " << c.runs << " ends" << std::endl;
}

TEST(DisplayEnd, TheEndBlamesTheDisplayOnlyWhenItIsSilent) {
    for (const SilenceCase& c : {SilenceCase{"slowed, stopped 250 ms in every 280", false, 20},
                                 SilenceCase{"stopped", true, 10}}) {
        blamesOnlyASilentDisplay(c);
    }
}

// A busy machine starves the display with everything else: slowed, it
// answers late and is said as slow; stopped, it is still named in time.
class DisplayEndBusy : public ::testing::TestWithParam<SilenceCase> {};

TEST_P(DisplayEndBusy, OnABusyMachineTheEndBlamesTheDisplayOnlyWhenItIsSilent) { blamesOnlyASilentDisplay(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Loads, DisplayEndBusy,
                         ::testing::Values(SilenceCase{"slowed", false, 20, 4}, SilenceCase{"slowed", false, 20, 7},
                                           SilenceCase{"stopped", true, 10, 4}, SilenceCase{"stopped", true, 10, 7}),
                         [](const ::testing::TestParamInfo<SilenceCase>& row) {
                             return std::string(row.param.name) + std::to_string(row.param.busyPerCpu) + "PerCpu";
                         });

// Closing the window is bounded as a signal is, from the moment the X
// server delivers the close: a main thread that does not get to it (held
// here, as a loaded machine holds it for seconds) cannot keep the program.
TEST(DisplayEnd, ACloseEndsTheProgramInTimeWhileItsMainThreadIsHeld) {
    ProbedProgram program;
    ASSERT_NO_FATAL_FAILURE(program.start());
    test::SpawnedProgram& app = program.app();
    const std::uint32_t window = test::waitForWindowOf(program.display(), app.pid());
    ASSERT_NE(window, 0u);
    // Only the main thread stops; the others run on.
    if (::ptrace(PTRACE_SEIZE, app.pid(), nullptr, nullptr) != 0) GTEST_SKIP() << "may not trace the program";
    ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, app.pid(), nullptr, nullptr), 0);
    int stop = 0;
    ASSERT_EQ(::waitpid(app.pid(), &stop, __WALL), app.pid());
    ASSERT_TRUE(WIFSTOPPED(stop));

    const auto closedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::askToClose(program.display(), window));
    const auto status = app.wait(10s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closedAt);
    ASSERT_TRUE(status.has_value()) << "still running 10 s after the close\n" << app.errors();
    std::cout << "ended " << took.count() << " ms after the close" << std::endl;
    EXPECT_EQ(*status, 0) << app.errors();
    EXPECT_LT(took, 2s) << took.count() << " ms";
    EXPECT_NE(app.errors().find("held at the window's event loop"), std::string::npos) << app.errors();
    EXPECT_EQ(app.errors().find("did not answer"), std::string::npos) << "the display answers\n" << app.errors();
}

// Another process holding the settings' lock through the end (its own write
// stuck, or a tool that took it) costs the end a bounded wait, on a working
// display and on one that stopped answering; the settings not written are said.
TEST(DisplayEnd, ASettingsLockHeldElsewhereDoesNotHoldTheEnd) {
    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "stopped display" : "working display");
        ProbedProgram program;
        const std::filesystem::path& home = program.home();
        const int held = program.holdSettingsLock();
        ASSERT_GE(held, 0);

        ASSERT_NO_FATAL_FAILURE(program.start());
        test::SpawnedProgram& app = program.app();
        if (frozen) {
            ASSERT_NO_FATAL_FAILURE(program.freeze());
        }
        const auto [status, took] = program.endBySigterm(20s);
        ::close(held);
        ASSERT_TRUE(status.has_value()) << "still running 20 s after SIGTERM\n" << app.errors();
        EXPECT_EQ(*status, 0) << app.errors();
        EXPECT_LT(took, 2s) << took.count() << " ms";
        EXPECT_EQ(app.errors().find("did not end") != std::string::npos, frozen) << app.errors();
        const std::string dayLog = test::slurp(home / "data" / "tabloom" / "Documents" / "diag.log");
        EXPECT_NE(dayLog.find("cannot lock"), std::string::npos) << dayLog;
    }
}

// A standard error nobody reads (a pager left paused, a terminal stopped
// with Ctrl-S, a launcher that stopped reading) cannot hold the end, in any
// way the end speaks to the terminal: what it says there is dropped, and the
// last resort's day log line counts it.
TEST(DisplayEnd, AStandardErrorNobodyReadsDoesNotHoldTheEnd) {
    enum class Way { stoppedDisplay, stoppedDisplayAndSettingsLocked, workingDisplay, displayGone };
    struct Case {
        const char* name;
        Way way;
        int status;
    };
    const std::vector<Case> cases = {
        // The last resort's finding.
        {"stopped display", Way::stoppedDisplay, 0},
        // That finding, and that the settings could not be written in time.
        {"stopped display, settings locked elsewhere", Way::stoppedDisplayAndSettingsLocked, 0},
        // Whatever the toolkit says once the end was asked for.
        {"working display", Way::workingDisplay, 0},
        // "lost its X11 display".
        {"display gone", Way::displayGone, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProbedProgram program;
        const int held = c.way == Way::stoppedDisplayAndSettingsLocked ? program.holdSettingsLock() : -1;
        const test::UnreadFifo fifo(program.home() / "errors.fifo");
        ASSERT_TRUE(fifo.made());
        ASSERT_NO_FATAL_FAILURE(program.start(program.home() / "errors.fifo"));
        ASSERT_TRUE(test::fillStream(fifo.writer()));
        const bool stopped = c.way == Way::stoppedDisplay || c.way == Way::stoppedDisplayAndSettingsLocked;
        if (stopped) {
            ASSERT_NO_FATAL_FAILURE(program.freeze());
        }
        ProbedProgram::Ended ended;
        if (c.way == Way::displayGone) {
            const auto goneAt = program.killDisplay();
            ended.status = program.app().wait(10s);
            ended.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - goneAt);
        } else {
            ended = program.endBySigterm(10s);
        }
        if (held >= 0) ::close(held);
        ASSERT_TRUE(ended.status.has_value()) << "still running 10 s after the end began";
        EXPECT_EQ(*ended.status, c.status);
        EXPECT_LT(ended.took, 2s) << ended.took.count() << " ms";
        const std::string dayLog = program.dayLog();
        if (stopped) {
            EXPECT_NE(dayLog.find("退出卡在窗口事件循环"), std::string::npos) << dayLog;
            EXPECT_NE(dayLog.find("无响应"), std::string::npos) << "the display not named\n" << dayLog;
            EXPECT_NE(dayLog.find("终端未读取"), std::string::npos) << "the dropped line not counted\n" << dayLog;
        }
        if (c.way == Way::stoppedDisplayAndSettingsLocked) {
            EXPECT_NE(dayLog.find("cannot lock"), std::string::npos) << dayLog;
        }
    }
}

}  // namespace
}  // namespace tabloom
