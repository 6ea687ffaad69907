// The real program started twice with the same settings, on a virtual X
// screen with a window manager: the second start brings the first copy's
// window to the front and ends; only the first ever runs a window (and so a
// capture). And the start-up errors a user reads on the terminal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/AppSettings.h"
#include "platform/process/InstanceStart.h"
#include "shell/Eventually.h"
#include "shell/ProgramPaths.h"
#include "support/AppBundle.h"
#include "support/BusyCores.h"
#include "support/OtherProgramSocket.h"
#include "support/Processes.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"
#include "support/WaitingStarts.h"
#include "support/WindowManager.h"
#include "support/XWindows.h"
#include "support/XvfbServer.h"

namespace tabloom {
namespace {

using namespace std::chrono_literals;
using test::eventually;
using test::program;

using Environment = std::map<std::string, std::optional<std::string>>;

// A home of its own: a ready Info.plist and the settings and data folders.
class ProgramHome {
public:
    ProgramHome() {
        test::writeAppBundle(home.path() / "bundle", {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}});
        std::filesystem::create_directories(home.path() / "out");
    }

    Environment environment(const std::string& display) const {
        Environment env{{"TABLOOM_BUNDLE_DIR", (home.path() / "bundle").string()},
                        {"XDG_DATA_HOME", (home.path() / "data").string()},
                        {"XDG_CONFIG_HOME", (home.path() / "config").string()},
                        {"XDG_RUNTIME_DIR", std::nullopt}};
        if (display.empty()) {
            env["QT_QPA_PLATFORM"] = "offscreen";
        } else {
            env["DISPLAY"] = display;
            env["QT_QPA_PLATFORM"] = "xcb";
        }
        return env;
    }
    std::filesystem::path out() const { return home.path() / "out"; }
    std::filesystem::path settings() const { return home.path() / "config" / "tabloom"; }
    std::filesystem::path data() const { return home.path() / "data"; }

    test::TempDir home;
};

TEST(SingleCopy, ASecondStartBringsTheFirstWindowToTheFrontAndEnds) {
    test::XvfbServer xvfb("800x600x24");
    ASSERT_FALSE(xvfb.display().empty()) << "no virtual X server";
    ProgramHome home;
    const test::WindowManager windowManager(xvfb.display());
    ASSERT_TRUE(windowManager.ready()) << "the window manager did not start";

    test::SpawnedProgram first(program, {}, home.environment(xvfb.display()), home.out());
    const std::uint32_t window = test::waitForWindowOf(xvfb.display(), first.pid(), 60s);
    ASSERT_NE(window, 0u) << first.errors();
    ASSERT_TRUE(eventually([&] { return test::activeWindow(xvfb.display()) == window; }))
        << "the first window never became active";

    // Another program's window takes the front, as when the user went on working.
    test::SpawnedProgram other("/usr/bin/xmessage", {"another program"}, {{"DISPLAY", xvfb.display()}}, home.out());
    ASSERT_TRUE(eventually([&] {
        const std::uint32_t active = test::activeWindow(xvfb.display());
        return active != 0 && active != window;
    })) << "the other window never became active";

    test::SpawnedProgram second(program, {}, home.environment(xvfb.display()), home.out());
    ASSERT_EQ(second.wait(60s), 0) << second.errors();
    EXPECT_NE(second.output().find("brought to the front"), std::string::npos) << second.output();
    EXPECT_NE(second.output().find("pid " + std::to_string(first.pid())), std::string::npos) << second.output();

    EXPECT_TRUE(eventually([&] { return test::activeWindow(xvfb.display()) == window; }))
        << "active: " << test::activeWindow(xvfb.display()) << ", first window: " << window;
    EXPECT_EQ(first.wait(0ms), std::nullopt) << "the first copy ended";
    // The second showed no window of its own, so it could never start a capture.
    EXPECT_EQ(test::waitForWindowOf(xvfb.display(), second.pid(), 0ms), 0u);
    // The copy the user sees notes the hand-over in its day log.
    EXPECT_TRUE(eventually([&] {
        return test::everyFileUnder(home.data()).find("another start with these settings: brought the window to the front") !=
               std::string::npos;
    }));

    // Once the first has gone, a start runs again.
    ASSERT_TRUE(first.signal(SIGTERM));
    ASSERT_EQ(first.wait(30s), 0) << first.errors();
    test::SpawnedProgram third(program, {}, home.environment(xvfb.display()), home.out());
    EXPECT_NE(test::waitForWindowOf(xvfb.display(), third.pid(), 60s), 0u) << third.errors();
}

// The settings folder locked and its socket taken by what is not a copy of
// the program: the start names no copy, no pid and no process to end, but
// what it found there and that nothing was ended. A stopped copy of the
// program itself is still named as one.
TEST(SingleCopy, AStartBesideAnotherProgramAtItsSocketNamesNoCopyAndEndsNothing) {
    using Behaviour = test::OtherProgramSocket::Behaviour;
    const struct {
        const char* name;
        std::optional<Behaviour> foreign;  // none: a copy of the program, stopped
        std::string said;
    } cases[] = {
        {"answers garbage", Behaviour::answer, "it answered, but not as tabloom answers"},
        {"takes the request and is silent", Behaviour::silent, "no answer, and it did not move for 5 s"},
        {"hangs up at once", Behaviour::hangUp, "it closed the connection without an answer"},
        {"listens and takes no connection", Behaviour::neverAccept, "no answer, and it did not move for 5 s"},
        {"a stopped copy of tabloom", std::nullopt, "it is stopped"},
    };
    std::string table;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHome home;
        std::filesystem::create_directories(home.settings());
        std::filesystem::permissions(home.settings(), std::filesystem::perms::owner_all);
        const auto socket = home.settings() / "instance.socket";
        std::unique_ptr<plat::InstanceLock> lock;
        std::unique_ptr<test::OtherProgramSocket> foreign;
        std::unique_ptr<test::SpawnedProgram> copy;
        if (c.foreign) {
            lock = std::make_unique<plat::InstanceLock>(home.settings() / "instance.lock");
            ASSERT_EQ(lock->outcome(), plat::InstanceLock::Outcome::held);
            foreign = std::make_unique<test::OtherProgramSocket>(socket, *c.foreign, "HTTP/1.0 400 Bad Request\r\n\r\n");
            ASSERT_TRUE(foreign->listening());
        } else {
            copy = std::make_unique<test::SpawnedProgram>(program, std::vector<std::string>{}, home.environment(""),
                                                          home.out());
            const auto dayLog = home.data() / "tabloom" / "Documents" / "diag.log";
            ASSERT_TRUE(eventually([&] { return test::slurp(dayLog).find("启动 v") != std::string::npos; }, 60s))
                << copy->errors();
            ASSERT_TRUE(copy->signal(SIGSTOP));
        }
        const pid_t peer = c.foreign ? foreign->pid() : copy->pid();

        test::SpawnedProgram second(program, {}, home.environment(""), home.out());
        EXPECT_EQ(second.wait(60s), 1) << second.errors();
        const std::string words = second.errors();
        table += std::string("| ") + c.name + " | " + words.substr(0, words.find('\n')) + " |\n";
        EXPECT_NE(words.find(c.said), std::string::npos) << words;
        const bool named = words.find("tabloom already runs") != std::string::npos;
        const bool pidNamed = words.find("pid " + std::to_string(peer)) != std::string::npos;
        const bool endAdvised = words.find("end its process") != std::string::npos;
        if (c.foreign) {
            EXPECT_FALSE(named || pidNamed || endAdvised) << words;
            EXPECT_NE(words.find("is another program, " + std::filesystem::read_symlink("/proc/self/exe").string()),
                      std::string::npos)
                << words;
            EXPECT_NE(words.find("Nothing was ended."), std::string::npos) << words;
            EXPECT_FALSE(test::hasEnded(foreign->pid()));
        } else {
            EXPECT_TRUE(named && pidNamed && endAdvised) << words;
            ASSERT_TRUE(copy->signal(SIGCONT));
            ASSERT_TRUE(copy->signal(SIGTERM));
            EXPECT_EQ(copy->wait(30s), 0) << copy->errors();
        }
    }
    std::printf("what a second start says beside what holds its socket:\n%s", table.c_str());
}

TEST(SingleCopy, AStartBesideAStoppedCopyEndsWithinTheAnswerLimitAlsoOnceItsBacklogIsFull) {
    ProgramHome home;
    const auto socket = home.settings() / "instance.socket";
    test::SpawnedProgram first(program, {}, home.environment(""), home.out());
    // Stopped once it is whole: its start-up line comes after it answers signals.
    const auto dayLog = home.data() / "tabloom" / "Documents" / "diag.log";
    ASSERT_TRUE(eventually([&] { return test::slurp(dayLog).find("启动 v") != std::string::npos; }, 60s))
        << first.errors();
    ASSERT_TRUE(std::filesystem::exists(socket));
    ASSERT_TRUE(first.signal(SIGSTOP));

    std::string took;
    std::unique_ptr<test::WaitingStarts> earlier;
    for (const bool full : {false, true}) {
        if (full) {
            earlier = std::make_unique<test::WaitingStarts>(socket);
            ASSERT_GT(earlier->count(), 0u);
        }
        const auto began = std::chrono::steady_clock::now();
        test::SpawnedProgram second(program, {}, home.environment(""), home.out());
        // The start's own wait is bounded by the limit (the unit tests time it); its start-up beside it
        // takes what a busy machine gives, so the wait here only guards a hang.
        EXPECT_EQ(second.wait(60s), 1) << (full ? "full" : "free") << ": " << second.errors();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
        EXPECT_GE(ms, plat::answerBounds.stillBound) << "gave the copy less than the limit to answer";
        EXPECT_NE(second.errors().find("cannot be reached"), std::string::npos) << second.errors();
        took += std::string(full ? " full " : " free ") + std::to_string(ms.count()) + " ms";
    }
    std::printf("a start beside a stopped copy, backlog%s\n", took.c_str());
    earlier.reset();
    ASSERT_TRUE(first.signal(SIGCONT));
    ASSERT_TRUE(first.signal(SIGTERM));
    EXPECT_EQ(first.wait(30s), 0) << first.errors();
}

// Two starts at the same moment on a busy machine: one runs, and the other
// waits for it to come up, however long its start takes there, and hands
// over; ten pairs at once. A copy stopped as it starts is still said to be
// unreachable, and why.
TEST(SingleCopyLoaded, OfTwoStartsAtOnceOneRunsAndTheOtherHandsOverToIt) {
    const test::BusyCores load(4);
    struct Pair {
        ProgramHome home;
        std::vector<std::unique_ptr<test::SpawnedProgram>> starts;
    };
    std::vector<std::unique_ptr<Pair>> pairs;
    for (int made = 0; made < 10; ++made) pairs.push_back(std::make_unique<Pair>());
    const auto began = std::chrono::steady_clock::now();
    for (auto& pair : pairs)
        for (int start = 0; start < 2; ++start)
            pair->starts.push_back(
                std::make_unique<test::SpawnedProgram>(program, std::vector<std::string>{}, pair->home.environment(""),
                                                       pair->home.out()));
    std::string took;
    for (auto& pair : pairs) {
        test::SpawnedProgram* ended = nullptr;
        test::SpawnedProgram* running = nullptr;
        // Well past the start's own bound: only a hang comes here.
        const bool one = eventually(
            [&] {
                for (int start = 0; start < 2 && !ended; ++start)
                    if (pair->starts[start]->wait(0ms)) {
                        ended = pair->starts[start].get();
                        running = pair->starts[1 - start].get();
                    }
                return ended != nullptr;
            },
            3min);
        ASSERT_TRUE(one) << "neither start of the pair ended";
        took += " " + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - began)
                                         .count());
        EXPECT_EQ(ended->wait(0ms), 0) << ended->errors();
        EXPECT_NE(ended->output().find("its window was brought to the front"), std::string::npos)
            << ended->output() << ended->errors();
        EXPECT_EQ(running->wait(0ms), std::nullopt) << "both ended: " << running->errors();
    }
    std::printf("hand-overs after (ms):%s\n", took.c_str());
    for (auto& pair : pairs)
        for (auto& start : pair->starts)
            if (start->signal(SIGTERM)) {
                EXPECT_EQ(start->wait(60s), 0) << start->errors();
            }

    ProgramHome home;
    test::SpawnedProgram first(program, {}, home.environment(""), home.out());
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(home.settings() / "instance.socket"); }, 60s))
        << first.errors();
    ASSERT_TRUE(first.signal(SIGSTOP));
    test::SpawnedProgram second(program, {}, home.environment(""), home.out());
    EXPECT_EQ(second.wait(60s), 1) << second.errors();
    EXPECT_NE(second.errors().find("cannot be reached: it is stopped"), std::string::npos) << second.errors();
    // Stopped before it took signals in hand: a SIGTERM may end it outright.
    ASSERT_TRUE(first.signal(SIGCONT));
    ASSERT_TRUE(first.signal(SIGTERM));
    EXPECT_TRUE(first.wait(60s).has_value()) << first.errors();
}

TEST(StartupErrors, WithoutADisplayTheProgramSaysHowToRunHeadlessAndFails) {
    ProgramHome home;
    Environment env = home.environment("");
    env["QT_QPA_PLATFORM"] = std::nullopt;
    env["DISPLAY"] = std::nullopt;
    test::SpawnedProgram app(program, {}, env, home.out());
    ASSERT_EQ(app.wait(60s), 1) << app.errors();
    EXPECT_NE(app.errors().find("tabloom needs an X11 display"), std::string::npos) << app.errors();
    EXPECT_NE(app.errors().find("xvfb-run -a scripts/run"), std::string::npos) << app.errors();
    EXPECT_EQ(app.errors().find("Reinstalling"), std::string::npos) << app.errors();

    // The help needs no display, and names every launch option.
    test::SpawnedProgram help(program, {"--help"}, env, home.out());
    ASSERT_EQ(help.wait(60s), 0) << help.errors();
    for (const auto& option : AppSettings::launchOptions())
        for (const std::string& flag : option.flags)
            EXPECT_NE(help.output().find(flag), std::string::npos) << flag << " missing from:\n" << help.output();
    for (const char* own : {"--screenshot", "--probe"})
        EXPECT_NE(help.output().find(own), std::string::npos) << own;
}

TEST(StartupErrors, AProbeFolderThatIsMissingIsMadeAndEachProbeWritten) {
    ProgramHome home;
    const auto folder = home.home.path() / "not" / "there";
    test::SpawnedProgram app(program, {"--probe", folder.string()}, home.environment(""), home.out());
    ASSERT_TRUE(eventually([&] { return app.output().find("probe ready") != std::string::npos; }, 60s))
        << app.errors();
    app.signal(SIGUSR1);
    ASSERT_TRUE(eventually([&] { return app.output().find("probe 1") != std::string::npos; }, 30s)) << app.output();
    EXPECT_EQ(app.output().find("failed"), std::string::npos) << app.output();
    EXPECT_TRUE(std::filesystem::exists(folder / "probe-1.png"));
    EXPECT_TRUE(std::filesystem::exists(folder / "probe-1.png.items"));
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(30s), 0) << app.errors();

    // A folder that cannot be made is refused before the window opens.
    std::ofstream(home.home.path() / "file") << "x";
    test::SpawnedProgram refused(program, {"--probe", (home.home.path() / "file" / "sub").string()},
                                 home.environment(""), home.out());
    EXPECT_EQ(refused.wait(60s), 2);
    EXPECT_NE(refused.errors().find("cannot create the probe folder"), std::string::npos) << refused.errors();
}

TEST(StartupErrors, AScreenshotGoesIntoAFolderMadeForItOrTheProgramSaysWhyNot) {
    ProgramHome home;
    const auto made = home.home.path() / "not" / "there" / "first.png";
    test::SpawnedProgram app(program, {"--screenshot=" + made.string()}, home.environment(""), home.out());
    EXPECT_EQ(app.wait(60s), 0) << app.errors();
    EXPECT_TRUE(std::filesystem::exists(made));

    // A file where the folder should be: refused before the window opens.
    std::ofstream(home.home.path() / "file") << "x";
    test::SpawnedProgram refused(program, {"--screenshot", (home.home.path() / "file" / "first.png").string()},
                                 home.environment(""), home.out());
    EXPECT_EQ(refused.wait(60s), 2);
    EXPECT_NE(refused.errors().find("cannot create the folder of the screenshot"), std::string::npos)
        << refused.errors();

    // A path that cannot be written: said once the frame is there.
    const auto folder = home.home.path() / "taken.png";
    std::filesystem::create_directories(folder);
    test::SpawnedProgram unwritable(program, {"--screenshot", folder.string()}, home.environment(""), home.out());
    EXPECT_EQ(unwritable.wait(60s), 1);
    EXPECT_NE(unwritable.errors().find("cannot write " + folder.string()), std::string::npos) << unwritable.errors();
}

// Runs `command` through the shell; true when it succeeded.
bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A settings folder the program cannot change, whose files it can still
// open (chattr +i; root on a file system that has it): the start says what
// it cannot do instead of refusing a folder that is there.
class ImmutableFolder {
public:
    explicit ImmutableFolder(std::filesystem::path dir) : dir_(std::move(dir)) {
        made_ = shell("chattr +i '" + dir_.string() + "'");
    }
    ~ImmutableFolder() {
        if (made_) shell("chattr -i '" + dir_.string() + "'");
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;
    bool made() const { return made_; }

private:
    std::filesystem::path dir_;
    bool made_ = false;
};

// The folder takes no socket either: the running copy listens in the
// runtime folder, and a second start still brings it to the front.
TEST(StartupErrors, AnImmutableSettingsFolderStillStartsAndHandsOver) {
    ProgramHome home;
    Environment env = home.environment("");
    const auto run = home.home.path() / "run";
    std::filesystem::create_directories(run);
    std::filesystem::permissions(run, std::filesystem::perms::owner_all);
    env["XDG_RUNTIME_DIR"] = run.string();
    const auto shot = (home.out() / "shot.png").string();
    test::SpawnedProgram first(program, {"--screenshot", shot}, env, home.out());
    ASSERT_EQ(first.wait(60s), 0) << first.errors();
    const ImmutableFolder immutable(home.settings());
    if (!immutable.made()) GTEST_SKIP() << "chattr +i is not allowed here";
    test::SpawnedProgram again(program, {"--screenshot", shot}, env, home.out());
    EXPECT_EQ(again.wait(60s), 0) << again.errors();
    EXPECT_EQ(again.errors().find("cannot create its settings folder"), std::string::npos) << again.errors();

    // Listening: its day log says where (after the line of the start before).
    const auto dayLog = home.data() / "tabloom" / "Documents" / "diag.log";
    const auto listening = [&] {
        const std::string text = test::slurp(dayLog);
        const std::string line = "a second start reaches this one at " + run.string();
        std::size_t count = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        return count;
    };
    const std::size_t before = listening();
    test::SpawnedProgram copy(program, {}, env, home.out());
    ASSERT_TRUE(eventually([&] { return listening() > before || copy.wait(0ms).has_value(); }, 60s));
    test::SpawnedProgram second(program, {}, env, home.out());
    EXPECT_EQ(second.wait(60s), 0) << second.errors();
    EXPECT_NE(second.output().find("its window was brought to the front"), std::string::npos) << second.errors();
    ASSERT_TRUE(copy.signal(SIGTERM));
    EXPECT_EQ(copy.wait(30s), 0) << copy.errors();
}

// A settings folder on a read-only mount (a mount namespace of the start's
// own): the start ends with status 1 and names what failed in the folder.
TEST(StartupErrors, ASettingsFolderThatCannotBeWrittenIsNamedWithWhatFailed) {
    if (!shell("unshare --user --map-root-user --mount true")) GTEST_SKIP() << "no user namespaces";
    struct Case {
        const char* name;
        std::filesystem::perms mode;
        std::string said;
    };
    const Case cases[] = {
        {"private already", std::filesystem::perms::owner_all, "cannot open "},
        {"open to others", std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                               std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                               std::filesystem::perms::others_exec,
         "cannot make "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHome home;
        test::SpawnedProgram first(program, {"--screenshot", (home.out() / "shot.png").string()}, home.environment(""),
                                   home.out());
        ASSERT_EQ(first.wait(60s), 0) << first.errors();
        std::filesystem::permissions(home.settings(), c.mode);
        const std::string script = "mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" \"$1\" || exit 125\n"
                                   "shift && exec \"$@\"";
        test::SpawnedProgram start("/usr/bin/unshare",
                                   {"--user", "--map-root-user", "--mount", "sh", "-c", script, "sh",
                                    home.settings().string(), program.string(), "--screenshot",
                                    (home.out() / "again.png").string()},
                                   home.environment(""), home.out());
        ASSERT_EQ(start.wait(60s), 1) << start.errors();
        EXPECT_NE(start.errors().find(c.said + home.settings().string()), std::string::npos) << start.errors();
        EXPECT_NE(start.errors().find("Read-only file system"), std::string::npos) << start.errors();
        EXPECT_EQ(start.errors().find("cannot create its settings folder"), std::string::npos) << start.errors();
    }
}

}  // namespace
}  // namespace tabloom
