// Launch options that a start beside a running copy keeps for the next
// start, on the real program: a correction counts, the file holds the latest
// value per option, the start that applies one says so, and whatever stands
// in the file's place (too large, a folder, a FIFO, a link, unreadable, bad
// values) is said and set aside without holding a start.
// TABLOOM_KEPT_TEST_PROGRAM runs the table on another build of the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/Defaults.h"
#include "shell/KeptLaunchOptions.h"
#include "shell/LaunchHome.h"
#include "shell/ProgramPaths.h"
#include "support/SpawnedProgram.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::keptlaunchtest {
namespace {

using namespace std::chrono_literals;
using Environment = std::map<std::string, std::optional<std::string>>;

// An empty TABLOOM_KEPT_TEST_PROGRAM counts as unset, so the test falls back to this build's
// program.
std::filesystem::path program() {
    const char* other = std::getenv("TABLOOM_KEPT_TEST_PROGRAM");
    return other && *other ? std::filesystem::path(other) : test::program;
}

// A start of its own ends within this, whatever stands in the settings folder.
constexpr auto startBound = 30s;

// A launch home whose settings folder is there from the start, for the
// kept file.
class Home : public test::LaunchHome {
public:
    // The settings folder is created up front, so a row's prepare step can write launch.kept
    // before any start has run.
    Home() { std::filesystem::create_directories(settings()); }
    std::filesystem::path kept() const { return settings() / "launch.kept"; }
    std::filesystem::path aside() const { return settings() / "launch.kept.bad"; }
    // Reads the key back through plat::Defaults from the home's defaults file. The rows compare
    // the result with nullopt when nothing may have been stored.
    std::optional<std::string> stored(const std::string& key) const {
        return plat::Defaults(defaultsFile()).string(key);
    }
    // Writes the bytes exactly as given, NULs included, and replaces any earlier content.
    void writeKept(const std::string& text) const {
        std::FILE* file = std::fopen(kept().c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }

    // A copy running on this folder with `server`.
    void startCopy(const std::string& server) {
        // The copy gets no --screenshot, so it keeps running and holds the folder until stopCopy.
        copy = std::make_unique<test::SpawnedProgram>(program(), std::vector<std::string>{"--server-url", server},
                                                      environment(), out());
        // An ASSERT here only returns from startCopy; the row goes on with a copy that is not
        // running, and the failure shows in its table line.
        ASSERT_TRUE(running(*copy)) << copy->errors();
    }
    // The copy must end with status 0 within 30 s. Resetting the pointer matters, because start()
    // decides from home.copy whether it adds --screenshot.
    void stopCopy() {
        ASSERT_TRUE(copy->signal(SIGTERM));
        ASSERT_EQ(copy->wait(30s), 0) << copy->errors();
        copy.reset();
    }

    std::unique_ptr<test::SpawnedProgram> copy;
};

struct Start {
    // Holds -1 when wait timed out at startBound, which the table shows as "still running".
    int status = -1;  // -1: still running at the bound
    std::string said;
};

// A start as a user makes it; one that no copy holds the folder for writes
// its first frame and ends. `withoutFileOverride`: root's power to read any
// file is dropped, as an ordinary user has none.
Start start(const Home& home, std::vector<std::string> arguments, const Environment& variables = {},
            bool withoutFileOverride = false) {
    // With no copy running, the start is a first start: --screenshot makes it write one frame and
    // exit. Beside a copy it hands over and ends by itself, so no screenshot is asked for.
    if (!home.copy) arguments.insert(arguments.begin(), {"--screenshot", (home.out() / "shot.png").string()});
    Environment env = home.environment();
    // A row's variables replace same-named entries of the home's environment.
    for (const auto& [name, value] : variables) env[name] = value;
    std::filesystem::path run = program();
    // Only root has the override to skip when no copy is running. setpriv removes the capabilities
    // that bypass file permissions from the bounding set, so "an unreadable file" really fails
    // with Permission denied.
    if (withoutFileOverride && ::geteuid() == 0) {
        // The command becomes "setpriv --bounding-set=... -- <program> <arguments...>".
        arguments.insert(arguments.begin(), {"--bounding-set=-dac_override,-dac_read_search", "--", run.string()});
        run = "/usr/bin/setpriv";
    }
    test::SpawnedProgram started(run, arguments, env, home.out());
    Start result;
    // A start that has not ended by startBound is recorded as -1 instead of failing here; the
    // row's status check reports it.
    result.status = started.wait(startBound).value_or(-1);
    // Output and errors are joined so that says() finds a message on either stream.
    result.said = started.output() + started.errors();
    return result;
}

std::optional<std::uintmax_t> sizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    // A missing file, or any other error, gives nullopt; callers pick their own default with
    // value_or.
    return error ? std::nullopt : std::optional(size);
}

bool says(const Start& start, const std::string& text) { return start.said.find(text) != std::string::npos; }

// Its lines without the frame's progress, the home shortened, for the table.
std::string shownLines(std::string text, const std::string& home) {
    // Every occurrence of the home path becomes "~". The search restarts from the beginning each
    // time, and the replacement itself contains no home path.
    for (auto at = text.find(home); at != std::string::npos; at = text.find(home)) text.replace(at, home.size(), "~");
    std::string shown;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        // Long handover and not-applied lines are shortened to fixed labels, so table rows stay
        // comparable across runs.
        if (line.starts_with("tabloom already runs with the settings in ")) line = "[handed over]";
        if (line.starts_with("Not applied, since that copy already runs")) line = "Not applied:";
        // Empty lines and the frame timing line are dropped, and the rest are joined with " / ".
        // For example, "a\n\nfirst frame after 5 ms\nb" becomes "a / b".
        if (!line.empty() && !line.starts_with("first frame")) {
            if (line.size() > 300) line = line.substr(0, 300) + "...";
            shown += (shown.empty() ? "" : " / ") + line;
        }
        begin = end + 1;
    }
    return shown;
}

// The server the running copy is started with; asking for this same value beside it counts as
// asking for what already runs.
const std::string right = "ws://right.example";
const std::string handedOver = "its window was brought to the front";
const std::string keptNext = ": kept, it takes effect at the next start";

// A row is one scenario of the table test: setup, the start's command line and variables, its
// expected status, the messages that must and must not appear, and the checks that follow.
struct Row {
    const char* name;
    // A copy runs with `right` on the folder while the start is made.
    bool beside;
    // Runs after the bundle is written and the copy is started, just before the measured start.
    std::function<void(Home&)> prepare;
    std::vector<std::string> arguments;
    Environment variables;
    // The exit status expected of the measured start. Those seen in the rows are 0 for a first
    // start, 3 for a start beside a copy, and 2 for a rejected command-line value.
    int status;
    std::vector<std::string> lines;  // each is said
    std::vector<std::string> never;  // none is said
    // Runs only when the status matched (see the main test), because its checks assume the path
    // the row expects.
    std::function<void(Home&)> after;
    // Started without root's power to read any file, as a user starts it.
    bool asUser = false;
    // The bundle's open platforms, from before the copy starts; "" for the brand's own.
    std::string openPlatforms = "";
};

// One entry of the file, as the program writes it.
std::string kept(const std::string& flag, const std::string& value) { return flag + "=" + value + '\0'; }

std::string longValue(const std::string& base, char fill, std::size_t size) {
    return base + "/" + std::string(size - base.size() - 1, fill);
}

// A platform that is not open here, as the first start says it.
std::string notOpen(const std::string& givenAs) {
    // The message lists the open platforms as "aa, wpk" even though the rows give the bundle
    // "wpk,aa".
    return "tabloom: " + givenAs + " jj is not applied: it is not an open platform here (open: aa, wpk).";
}

// Nothing was kept, and the next start has nothing to apply.
void nothingKept(Home& home) {
    // The refused platform left no kept file, and a later first start neither reports a kept value
    // nor stores jj.
    EXPECT_FALSE(std::filesystem::exists(home.kept()));
    home.stopCopy();
    const Start next = start(home, {});
    EXPECT_EQ(next.status, 0) << next.said;
    EXPECT_FALSE(says(next, "kept by an earlier start")) << next.said;
    EXPECT_NE(home.stored("tabloom.platform"), "jj");
}

const std::vector<Row>& rows() {
    // The rows are built once and live for the whole process; rows() hands out the same vector
    // each time.
    static const std::vector<Row> all{
        {"a correction drops the pending value", true,
         [](Home& home) { EXPECT_EQ(start(home, {"--server-url", "ws://wrnog.example"}).status, 3); },
         {"--server-url", right}, {}, 0,
         {handedOver, "--server-url: the value kept for the next start (ws://wrnog.example) is dropped"}, {keptNext},
         [](Home& home) {
             // The correction removed the only pending entry, so the file is gone. The next start
             // keeps the copy's server, "right", because it applies nothing.
             EXPECT_FALSE(std::filesystem::exists(home.kept()));
             home.stopCopy();
             const Start next = start(home, {});
             EXPECT_EQ(next.status, 0) << next.said;
             EXPECT_FALSE(says(next, "kept by an earlier start")) << next.said;
             EXPECT_EQ(home.stored("tabloom.serverBase"), right);
         }},
        {"the latest value per option is kept, whatever the number of starts", true,
         [](Home& home) {
             // Each start keeps about 6 KB; eleven pass 64 KiB were they added up.
             for (char fill = 'a'; fill < 'a' + 11; ++fill) {
                 // The fills run from 'a' to 'k', eleven starts. Each keeps three 2048-byte
                 // values, about 6 KB, so appending them would pass 64 KiB; the file must instead
                 // hold only the last start's values.
                 const Start second = start(home, {"--server-url", longValue("ws://s.example", fill, 2048),
                                                   "--pineapple-server-url", longValue("ws://p.example", fill, 2048),
                                                   "--x9-endpoint", longValue("ws://x.example", fill, 2048)});
                 EXPECT_EQ(second.status, 3) << second.said;
             }
         },
         {"--platform", "jj"}, {}, 3, {"--platform" + keptNext}, {},
         [](Home& home) {
             // 8400 bytes allow three entries of about 2048 + flag + "=" + NUL each, plus the
             // short platform entry, and nothing more.
             EXPECT_LT(sizeOf(home.kept()).value_or(0), 4 * 2100u);
             home.stopCopy();
             const Start next = start(home, {});
             EXPECT_EQ(next.status, 0) << next.said;
             EXPECT_TRUE(says(next, "--server-url ws://s.example/kkkk")) << next.said;
             EXPECT_EQ(home.stored("tabloom.serverBase"), longValue("ws://s.example", 'k', 2048));
             EXPECT_EQ(home.stored("tabloom.x9Endpoint"), longValue("ws://x.example", 'k', 2048));
             EXPECT_EQ(home.stored("tabloom.platform"), "jj");
         }},
        {"the start that applies a kept value says so", false,
         [](const Home& home) { home.writeKept(kept("--server-url", "ws://kept.example")); }, {}, {}, 0,
         {"tabloom: --server-url ws://kept.example, kept by an earlier start, is applied."}, {},
         [](const Home& home) {
             // A first start applies the kept value, stores it and removes the file.
             EXPECT_EQ(home.stored("tabloom.serverBase"), "ws://kept.example");
             EXPECT_FALSE(std::filesystem::exists(home.kept()));
         }},
        {"the start's own value wins and says so", false,
         [](const Home& home) { home.writeKept(kept("--server-url", "ws://kept.example")); },
         {"--server", "ws://own.example"}, {}, 0,
         {"tabloom: --server-url ws://kept.example, kept by an earlier start, is not applied: this start gives --server."},
         {"is applied"},
         [](const Home& home) {
             // The start's own --server wins over the kept value, and the kept file is still used
             // up.
             EXPECT_EQ(home.stored("tabloom.serverBase"), "ws://own.example");
             EXPECT_FALSE(std::filesystem::exists(home.kept()));
         }},
        {"a file too large", false,
         [](const Home& home) {
             // At about 2 KB per entry, the loop stops past 67,000 bytes, well over the 16384-byte
             // limit the message names.
             std::string text;
             while (text.size() < 67'000) text += kept("--server-url", longValue("ws://big.example", 'b', 2000));
             home.writeKept(text);
         },
         {}, {}, 0, {"launch.kept is larger than 16384 bytes: nothing in it is used, it is set aside as launch.kept.bad."},
         {"is applied"},
         [](const Home& home) {
             EXPECT_FALSE(std::filesystem::exists(home.kept()));
             // The file is set aside whole, not cut down to the limit.
             EXPECT_GT(sizeOf(home.aside()).value_or(0), 67'000u);
             EXPECT_EQ(home.stored("tabloom.serverBase"), std::nullopt);
         }},
        {"a folder", false, [](const Home& home) { std::filesystem::create_directory(home.kept()); }, {}, {}, 0,
         {"launch.kept is not a regular file: nothing in it is used, it is set aside as launch.kept.bad."}, {},
         [](const Home& home) { EXPECT_TRUE(std::filesystem::is_directory(home.aside())); }},
        {"a FIFO", false, [](const Home& home) { ASSERT_EQ(::mkfifo(home.kept().c_str(), 0600), 0); }, {}, {}, 0,
         {"launch.kept is not a regular file: nothing in it is used, it is set aside as launch.kept.bad."}, {},
         [](const Home& home) { EXPECT_TRUE(std::filesystem::is_fifo(home.aside())); }},
        {"a FIFO beside a running copy", true,
         [](const Home& home) { ASSERT_EQ(::mkfifo(home.kept().c_str(), 0600), 0); },
         {"--server-url", "ws://other.example"}, {}, 3,
         {"launch.kept is not a regular file: nothing in it is used, it is set aside as launch.kept.bad.",
          "--server-url" + keptNext},
         {},
         [](const Home& home) { EXPECT_TRUE(std::filesystem::is_regular_file(home.kept())); }},
        {"a link to /dev/zero", false,
         [](const Home& home) { std::filesystem::create_symlink("/dev/zero", home.kept()); }, {}, {}, 0,
         {"launch.kept is a symbolic link: nothing in it is used, it is set aside as launch.kept.bad."}, {},
         [](const Home& home) {
             // symlink_status does not follow the link. A plain exists() would follow it to
             // /dev/zero and report true even after the link has been moved away.
             EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(home.kept())));
             EXPECT_TRUE(std::filesystem::is_symlink(home.aside()));
         }},
        {"an unreadable file", false,
         [](const Home& home) {
             home.writeKept(kept("--server-url", "ws://kept.example"));
             // Without permissions no one but root can read the file, which is why this row sets
             // asUser.
             std::filesystem::permissions(home.kept(), std::filesystem::perms::none);
         },
         {}, {}, 0,
         {"launch.kept cannot be read (Permission denied): nothing in it is used, it is set aside as launch.kept.bad."},
         {"is applied"}, [](const Home& home) { EXPECT_TRUE(std::filesystem::exists(home.aside())); }, true},
        {"bad values in the file", false,
         [](const Home& home) {
             home.writeKept(kept("--server-url", "ws://-x") + kept("--x9-endpoint", "ws://" + std::string(3000, 'x')) +
                            kept("--nosuch", "1") + kept("--platform", "jj"));
         },
         {}, {}, 0,
         {"launch.kept: the value of --server-url is no gateway address (地址格式不对), it is not used.",
          "launch.kept: the value of --x9-endpoint is too long (3005 bytes, at most 2048), it is not used.",
          "launch.kept: an entry is no launch option, it is not used.",
          "launch.kept held what is not used: it is set aside as launch.kept.bad.",
          "tabloom: --platform jj, kept by an earlier start, is applied."},
         {"--server-url ws://-x"},
         [](const Home& home) {
             EXPECT_EQ(home.stored("tabloom.serverBase"), std::nullopt);
             EXPECT_EQ(home.stored("tabloom.platform"), "jj");
             EXPECT_TRUE(std::filesystem::exists(home.aside()));
         }},
        {"a kept platform that is not open here", false,
         [](const Home& home) {
             // The bundle opens only wpk, so the kept jj is refused, nothing is stored, and the
             // kept file is removed all the same.
             test::writeAppBundle(home.dir.path() / "bundle",
                                  {{"TabloomEnvironmentReady", "YES"}, {"TabloomBrand", ""}, {"TabloomOpenPlatforms", "wpk"}});
             home.writeKept(kept("--platform", "jj"));
         },
         {}, {}, 0,
         {"tabloom: --platform jj, kept by an earlier start, is not applied: it is not an open platform here (open: "
          "wpk)."},
         {"is applied"},
         [](const Home& home) {
             EXPECT_EQ(home.stored("tabloom.platform"), std::nullopt);
             EXPECT_FALSE(std::filesystem::exists(home.kept()));
         }},
        {"a file that cannot be written", true,
         [](const Home& home) {
             // A folder in its place, and a full one where it would be set aside.
             for (const auto& folder : {home.kept(), home.aside()}) {
                 // Both paths become folders with a child inside: the kept file cannot be written,
                 // and renaming onto the non-empty aside folder fails with "Directory not empty".
                 std::filesystem::create_directories(folder / "held");
             }
         },
         {"--server-url", "ws://other.example"}, {}, 3,
         {"launch.kept is not a regular file: nothing in it is used, it cannot be set aside (Directory not empty) and "
          "stays.",
          "--server-url: not kept either, ", "launch.kept cannot be written (Is a directory)"},
         {keptNext, "cannot keep"}, {}},
        {"a platform not open here, beside a running copy", true, {}, {"--platform", "jj"}, {}, 3,
         {notOpen("--platform")}, {keptNext, "Not applied, since"}, nothingKept, false, "wpk,aa"},
        {"a platform not open here, joined, beside a running copy", true, {}, {"--platform=jj"}, {}, 3,
         {notOpen("--platform")}, {keptNext}, nothingKept, false, "wpk,aa"},
        {"a platform not open here from the environment, beside a running copy", true, {}, {},
         {{"TABLOOM_PLATFORM", "jj"}}, 3, {notOpen("TABLOOM_PLATFORM")}, {keptNext}, nothingKept, false, "wpk,aa"},
        {"a platform not open here leaves the one kept before it, and the rest of its line is kept", true,
         [](Home& home) { EXPECT_EQ(start(home, {"--platform", "aa"}).status, 3); },
         {"--platform", "jj", "--server-url", "ws://other.example"}, {}, 3,
         {notOpen("--platform"), "tabloom: --platform: the value kept for the next start (aa) stays.",
          "--server-url" + keptNext},
         {"--platform" + keptNext},
         [](Home& home) {
             // After the copy stops, the next start applies the earlier aa and the server kept in
             // the same start that refused jj.
             home.stopCopy();
             const Start next = start(home, {});
             EXPECT_TRUE(says(next, "--platform aa, kept by an earlier start, is applied")) << next.said;
             EXPECT_EQ(home.stored("tabloom.platform"), "aa");
             EXPECT_EQ(home.stored("tabloom.serverBase"), "ws://other.example");
         },
         false, "wpk,aa"},
        {"a host that starts with '-'", false, {}, {"--server-url=-x"}, {}, 2,
         {"tabloom: the value of --server-url is no gateway address (地址格式不对)."}, {}, {}},
        {"an option as a host", false, {}, {"--server-url=--platform"}, {}, 2,
         {"tabloom: the value of --server-url is no gateway address (地址格式不对)."}, {}, {}},
        {"a host that starts with '-' from the environment", false, {}, {}, {{"TABLOOM_SERVER_URL", "-x"}}, 0,
         {"tabloom: the value of TABLOOM_SERVER_URL is no gateway address (地址格式不对): it is not used."}, {},
         [](const Home& home) { EXPECT_EQ(home.stored("tabloom.serverBase"), std::nullopt); }},
        {"another server from the environment", true, {}, {}, {{"TABLOOM_SERVER_URL", "ws://other.example"}}, 3,
         {"TABLOOM_SERVER_URL" + keptNext}, {},
         [](Home& home) {
             // A server given by environment variable beside the copy is kept like the option and
             // applied by the next first start as --server-url.
             home.stopCopy();
             const Start next = start(home, {});
             EXPECT_TRUE(says(next, "--server-url ws://other.example, kept by an earlier start, is applied")) << next.said;
             EXPECT_EQ(home.stored("tabloom.serverBase"), "ws://other.example");
         }},
    };
    return all;
}

// For each row, in a fresh home: write the bundle, start the copy if wanted, prepare, make the
// start, then check its status and messages and run the row's after step. One Markdown table line
// per row is printed at the end.
TEST(KeptLaunchOptions, EachCaseEndsWithItsStatusAndSaysWhatHappened) {
    std::string table = "| case | as wanted | status | terminal |\n|---|---|---|---|\n";
    // Counts the test part results recorded for this test so far; a row whose checks fail adds to
    // the count, and the table marks it "no".
    const auto failures = [] { return testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); };
    for (const Row& row : rows()) {
        const int failuresBefore = failures();
        SCOPED_TRACE(row.name);
        Home home;
        // The bundle is written before the copy starts, so the copy and the measured start read
        // the same open platforms.
        if (!row.openPlatforms.empty())
            test::writeAppBundle(home.dir.path() / "bundle", {{"TabloomEnvironmentReady", "YES"},
                                                             {"TabloomBrand", ""},
                                                             {"TabloomOpenPlatforms", row.openPlatforms}});
        if (row.beside) home.startCopy(right);
        if (row.prepare) row.prepare(home);
        const Start made = start(home, row.arguments, row.variables, row.asUser);
        EXPECT_EQ(made.status, row.status) << made.said;
        for (const std::string& line : row.lines) EXPECT_TRUE(says(made, line)) << line << "\nin:\n" << made.said;
        for (const std::string& line : row.never) EXPECT_FALSE(says(made, line)) << line << "\nin:\n" << made.said;
        // When the status is wrong, the row's after step would test a state the start never
        // reached, so it is skipped.
        if (row.after && made.status == row.status) row.after(home);
        if (home.copy) {
            // The measured start must never end the running copy; wait(0ms) returns nullopt while
            // the copy is still alive.
            EXPECT_EQ(home.copy->wait(0ms), std::nullopt) << "the running copy ended";
            home.stopCopy();
        }
        table += std::string("| ") + row.name + " | " + (failures() == failuresBefore ? "yes" : "no") + " | " + (made.status < 0 ? "still running" : std::to_string(made.status)) +
                 " | " + shownLines(made.said, home.dir.path().string()) + " |\n";
    }
    std::printf("%s", table.c_str());
}

// The rule a start beside a running copy follows, as one command line would:
// the latest value per option is kept, the running one drops a pending one.
// Whether a process waits for the flock on `file` (a "->" line of /proc/locks).
bool someoneWaitsFor(const std::filesystem::path& file) {
    // /proc/locks shows a waiting request as a line with "-> FLOCK". The lock's file is named as
    // major:minor:inode, so ":<inode> " matches the lock file's entries.
    struct stat about {};
    // A lock file that does not exist yet cannot be waited for.
    if (::stat(file.c_str(), &about) != 0) return false;
    const std::string inode = ":" + std::to_string(about.st_ino) + " ";
    const std::string locks = test::slurp("/proc/locks");
    std::size_t begin = 0;
    while (begin < locks.size()) {
        std::size_t end = locks.find('\n', begin);
        if (end == std::string::npos) end = locks.size();
        const std::string line = locks.substr(begin, end - begin);
        if (line.find(" -> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
        begin = end + 1;
    }
    return false;
}

// Two second starts at once: the one that comes second waits while the
// other has the file, and then keeps its value beside the other's.
TEST(KeptLaunchOptions, StartsAtOnceTakeTurnsAndNoneLosesAKeptValue) {
    // The test plays the other start: it holds the lock itself while the second start runs.
    Home home;
    home.startCopy(right);
    const auto lockFile = home.settings() / "launch.kept.lock";
    const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Beside the copy this start must keep its platform, so it needs the lock the test holds.
    test::SpawnedProgram second(program(), {"--platform", "jj"}, home.environment(), home.out());
    // Until it waits for its turn, or has ended without waiting.
    EXPECT_TRUE(test::eventually([&] { return someoneWaitsFor(lockFile) || second.wait(0ms).has_value(); }, 30s));
    // The other start, which holds the file, keeps its own value.
    home.writeKept(kept("--server-url", "ws://other.example"));
    ::close(held);
    // Status 3 is a start beside a copy that kept its value, reached only after the test closes
    // its lock.
    ASSERT_EQ(second.wait(startBound), 3) << second.errors();
    EXPECT_NE(second.errors().find("--platform" + keptNext), std::string::npos) << second.errors();
    const std::string keptText = test::slurp(home.kept());
    // Both entries must be present: the start read the file only after the test's write, then
    // added its own entry.
    EXPECT_NE(keptText.find(kept("--server-url", "ws://other.example")), std::string::npos) << keptText;
    EXPECT_NE(keptText.find(kept("--platform", "jj")), std::string::npos) << keptText;
    home.stopCopy();
}

// A lock that another process never lets go of (a stuck start, a tool that
// took it) costs a start its bounded wait and nothing else: a second start
// still keeps its value, a first one still applies what was kept.
TEST(KeptLaunchOptions, ALockHeldElsewhereDoesNotHoldAStart) {
    // Runs once as a start beside a copy and once as a first start. Both must end within
    // startBound while the test holds the lock for the whole start.
    for (const bool beside : {true, false}) {
        SCOPED_TRACE(beside ? "a second start" : "a first start");
        Home home;
        if (beside) home.startCopy(right);
        const auto lockFile = home.settings() / "launch.kept.lock";
        const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        // Only the first start has a kept value to apply. It is written while the lock is held, so
        // the start must apply it without the lock.
        if (!beside) home.writeKept(kept("--server-url", "ws://kept.example"));
        // The lock is closed only after the start has returned, so it never gets the lock while it
        // runs.
        const Start made = start(home, beside ? std::vector<std::string>{"--platform", "jj"} : std::vector<std::string>{});
        ::close(held);
        if (beside) {
            EXPECT_EQ(made.status, 3) << made.said;
            EXPECT_TRUE(says(made, "--platform" + keptNext)) << made.said;
            EXPECT_NE(test::slurp(home.kept()).find(kept("--platform", "jj")), std::string::npos);
            home.stopCopy();
        } else {
            EXPECT_EQ(made.status, 0) << made.said;
            EXPECT_TRUE(says(made, "--server-url ws://kept.example, kept by an earlier start, is applied")) << made.said;
            EXPECT_EQ(home.stored("tabloom.serverBase"), "ws://kept.example");
        }
    }
}

// Calls keptBesideRunningCopy directly, with no program run. The running values, and which values
// count as not taken, come from the two lambdas below.
TEST(KeptLaunchOptions, TheLatestValueCountsAndTheRunningOneDropsAPendingOne) {
    // The server option is taken as the first of launchOptions() and the platform as the last;
    // inEffect tells them apart by address.
    const AppSettings::LaunchOption& server = AppSettings::launchOptions().front();
    const AppSettings::LaunchOption& platform = AppSettings::launchOptions().back();
    const auto inEffect = [&](const AppSettings::LaunchOption& option) {
        return &option == &server ? std::string("ws://running.example") : std::string("wpk");
    };
    // The next start would not take "hh" here.
    const auto notTaken = [](const LaunchValue& given) -> std::optional<std::string> {
        // Only "hh" is refused, and the refusal text is built from givenAs, so each case can
        // predict it exactly.
        if (given.value != "hh") return std::nullopt;
        return given.givenAs + " hh is not applied: not open";
    };
    struct Case {
        const char* name;
        KeptValues before;
        std::vector<LaunchValue> asked;
        KeptValues after;
        std::vector<std::string> kept, dropped;
        std::vector<std::string> refused = {};
    };
    const Case cases[] = {
        {"another value is kept", {}, {{&server, "ws://other.example", "--server-url"}},
         {{"--server-url", "ws://other.example"}}, {"--server-url"}, {}},
        {"a later value replaces a pending one", {{"--server-url", "ws://a.example"}, {"--platform", "jj"}},
         {{&server, "ws://b.example", "--server"}},
         {{"--server-url", "ws://b.example"}, {"--platform", "jj"}}, {"--server"}, {}},
        {"the running value drops a pending one", {{"--server-url", "ws://a.example"}, {"--platform", "jj"}},
         {{&server, "ws://running.example/ws/stream", "TABLOOM_SERVER_URL"}}, {{"--platform", "jj"}}, {},
         {"TABLOOM_SERVER_URL"}},
        {"the running value with nothing pending changes nothing", {}, {{&platform, "wpk", "--platform"}}, {}, {}, {}},
        {"the pending value again stays kept", {{"--platform", "jj"}}, {{&platform, "jj", "--platform"}},
         {{"--platform", "jj"}}, {"--platform"}, {}},
        {"a value the next start would not take is refused and leaves the pending one",
         {{"--platform", "jj"}},
         {{&platform, "hh", "TABLOOM_PLATFORM"}, {&server, "ws://other.example", "--server-url"}},
         {{"--platform", "jj"}, {"--server-url", "ws://other.example"}},
         {"--server-url"},
         {},
         {"TABLOOM_PLATFORM hh is not applied: not open"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the resulting kept set, then the givenAs of each kept and each dropped value
        // and every refusal text, all in order.
        const KeptChange change = keptBesideRunningCopy(c.before, c.asked, inEffect, notTaken);
        EXPECT_EQ(change.after, c.after);
        std::vector<std::string> kept, dropped, refused;
        for (const LaunchValue* given : change.kept) kept.push_back(given->givenAs);
        for (const LaunchValue* given : change.dropped) dropped.push_back(given->givenAs);
        for (const KeptChange::Refusal& refusal : change.refused) refused.push_back(refusal.said);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(refused, c.refused);
    }
}

}  // namespace
}  // namespace tabloom::keptlaunchtest
