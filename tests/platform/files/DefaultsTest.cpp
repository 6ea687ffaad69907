#include "platform/files/Defaults.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/base/ManualScheduler.h"
#include "platform/files/Files.h"
#include "platform/log/SystemLog.h"
#include "platform/secrets/Keychain.h"
#include "support/PeakGrowth.h"
#include "support/TempDir.h"

namespace tabloom::plat {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

void writeRaw(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<fs::path> damagedCopies(const fs::path& file) {
    std::vector<fs::path> result;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().starts_with(file.filename().string() + ".damaged-"))
            result.push_back(entry.path());
    return result;
}

// Collects the platform layer's notices for the life of the object.
class CapturedLog {
public:
    CapturedLog() {
        setPlatformLogSink([this](LogLevel, std::string_view tag, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::string(tag) + ": " + std::string(message));
        });
    }
    ~CapturedLog() { setPlatformLogSink(nullptr); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class DefaultsTest : public ::testing::Test {
protected:
    test::TempDir dir;
    fs::path file = dir.path() / "suite" / "settings.json";
};

TEST_F(DefaultsTest, TypedValuesSurviveTheFileAndStayApart) {
    const Defaults::Dictionary nested{{"$data", "not data"}, {"n", 7}, {"list", Defaults::Array{1, 2.5, "x"}}};
    const std::vector<std::pair<std::string, DefaultsValue>> values{
        {"bool", true},
        {"int", std::int64_t{-9'007'199'254'740'993}},
        {"wholeDouble", 2.0},
        {"double", 0.1},
        {"string", "中文 \"quoted\""},
        {"emptyString", ""},
        {"data", Bytes{0x00, 0xff, 0x10, 0x3d}},
        {"emptyData", Bytes{}},
        {"array", Defaults::Array{Defaults::Array{2, 5}, Defaults::Array{3, 5}}},
        {"dict", nested},
    };
    {
        Defaults writer(file);
        for (const auto& [key, value] : values) ASSERT_TRUE(writer.set(key, value)) << key;
    }
    Defaults reader(file);
    for (const auto& [key, value] : values) EXPECT_EQ(reader.object(key), value) << key;

    // Each typed read answers only for its own type.
    EXPECT_EQ(reader.boolean("bool"), true);
    EXPECT_EQ(reader.integer("bool"), std::nullopt);
    EXPECT_EQ(reader.boolean("int"), std::nullopt);
    EXPECT_EQ(reader.number("int"), std::nullopt);
    EXPECT_EQ(reader.integer("wholeDouble"), std::nullopt);
    EXPECT_EQ(reader.number("wholeDouble"), 2.0);
    EXPECT_EQ(reader.string("data"), std::nullopt);
    EXPECT_EQ(reader.data("data"), (Bytes{0x00, 0xff, 0x10, 0x3d}));
    EXPECT_EQ(reader.data("emptyData"), Bytes{});
    EXPECT_EQ(reader.dictionary("dict"), nested);
    EXPECT_EQ(reader.array("dict"), std::nullopt);
    EXPECT_EQ(reader.string("missing"), std::nullopt);

    // JSON cannot hold these; refusing them keeps the file readable.
    EXPECT_FALSE(reader.set("nan", Defaults::Array{std::nan("")}));
    EXPECT_FALSE(reader.set("inf", HUGE_VAL));
    EXPECT_EQ(Defaults(file).object("nan"), std::nullopt);
}

TEST_F(DefaultsTest, EnumeratesAndRemovesKeys) {
    Defaults defaults(file);
    defaults.set("b", 1);
    defaults.set("a", "x");
    defaults.set("c", false);
    EXPECT_EQ(defaults.keys(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(defaults.remove(std::vector<std::string>{"a", "c", "never"}));
    EXPECT_TRUE(defaults.remove("missing"));
    EXPECT_EQ(Defaults(file).keys(), std::vector<std::string>{"b"});
}

TEST_F(DefaultsTest, FileIsPrivate) {
    Defaults defaults(file);
    ASSERT_TRUE(defaults.set("k", 1));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(DefaultsTest, SeesAndKeepsWhatAnotherWriterStored) {
    Defaults app(file);
    Defaults extension(file);
    app.set("mine", 1);
    EXPECT_EQ(extension.integer("mine"), 1);  // extension has now cached the file

    extension.set("theirs", "status");
    EXPECT_EQ(app.string("theirs"), "status");

    // A write starts from the file as it is, not from a stale copy.
    app.set("mine", 2);
    extension.set("other", true);
    Defaults fresh(file);
    EXPECT_EQ(fresh.integer("mine"), 2);
    EXPECT_EQ(fresh.string("theirs"), "status");
    EXPECT_EQ(fresh.boolean("other"), true);
}

TEST_F(DefaultsTest, DamagedFileIsSetAsideAndReadsAsEmpty) {
    const std::vector<std::string> damaged{
        "not json at all",
        "{\"a\": 1",                      // torn
        "[1, 2]",                         // not an object
        "{\"k\": null}",                  // a type the store never writes
        "{\"k\": {\"$data\": \"@@@@\"}}", // bad base64
        "{\"k\": {\"other\": 1}}",        // untagged object
        "{\"k\": \"\xff\xfe\"}",          // not UTF-8
        "{\"k\": 1e999}",               // no finite double
    };
    for (const auto& text : damaged) {
        SCOPED_TRACE(text);
        test::TempDir caseDir;
        fs::path path = caseDir.path() / "s.json";
        writeRaw(path, text);
        CapturedLog log;

        Defaults defaults(path);
        EXPECT_TRUE(defaults.keys().empty());
        auto copies = damagedCopies(path);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(readAll(copies[0]), text);
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(copies[0].filename().string()), std::string::npos);

        // The next write makes a fresh file and leaves the evidence alone.
        ASSERT_TRUE(defaults.set("k", 1));
        EXPECT_EQ(Defaults(path).integer("k"), 1);
        EXPECT_EQ(readAll(copies[0]), text);
        EXPECT_EQ(damagedCopies(path).size(), 1u);
    }
}

// A damaged file met through a link at its folder (below the program's own
// folders, where no writer follows one) is read as empty and left as it is,
// with nothing made beside it; the log says why it stays.
TEST_F(DefaultsTest, DamagedFileBehindALinkAtItsFolderStaysWhereItIs) {
    test::TempDir xdg(true);
    const fs::path outside = xdg.path() / "outside";
    writeRaw(outside / "s.json", "not json at all");
    fs::create_directories(configDirectory());
    fs::create_symlink(outside, configDirectory() / "defaults");
    CapturedLog log;

    EXPECT_TRUE(Defaults(configDirectory() / "defaults" / "s.json").keys().empty());
    std::vector<std::string> held;
    for (const auto& entry : fs::directory_iterator(outside)) held.push_back(entry.path().filename().string());
    EXPECT_EQ(held, std::vector<std::string>{"s.json"});
    EXPECT_EQ(readAll(outside / "s.json"), "not json at all");
    const auto lines = log.lines();
    const auto says = [&](const std::string& part) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
    };
    EXPECT_TRUE(says("defaults is a symbolic link")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(says("无法移开,其中的值按空读取")) << ::testing::PrintToString(lines);
}

TEST_F(DefaultsTest, SecondDamagedFileDoesNotReplaceTheFirstCopy) {
    CapturedLog log;
    writeRaw(file, "first");
    EXPECT_TRUE(Defaults(file).keys().empty());
    writeRaw(file, "second");
    EXPECT_TRUE(Defaults(file).keys().empty());
    auto copies = damagedCopies(file);
    ASSERT_EQ(copies.size(), 2u);
    std::set<std::string> contents{readAll(copies[0]), readAll(copies[1])};
    EXPECT_EQ(contents, (std::set<std::string>{"first", "second"}));
}

TEST_F(DefaultsTest, SuiteNamesMustBeFileNames) {
    test::TempDir xdg(true);
    for (const char* bad : {"", ".", "..", "a/b"}) EXPECT_EQ(Defaults::suite(bad), nullptr) << bad;
    auto group = Defaults::suite("group.com.example");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->file(), xdg.path() / "config" / "tabloom" / "defaults" / "group.com.example.json");
}

// Every change a thread was told is stored is in the file, and no other. On
// a busy machine a write may wait for the lock longer than it may, and says so.
TEST_F(DefaultsTest, ThreadsShareOneSuiteSafely) {
    Defaults shared(file);
    Defaults other(file);  // as a second handle on the same suite would
    std::vector<std::vector<std::string>> stored(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            Defaults& mine = t % 2 ? shared : other;
            for (int i = 0; i < 20; ++i) {
                const std::string key = "t" + std::to_string(t) + "." + std::to_string(i);
                if (mine.set(key, i)) stored[t].push_back(key);
                (void)mine.dictionaryRepresentation();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::string> expected;
    for (const auto& keys : stored) expected.insert(keys.begin(), keys.end());
    const auto keys = Defaults(file).keys();
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);
    EXPECT_FALSE(expected.empty()) << "the first write waits for no one";
    if (expected.size() < 80) std::printf("%zu of 80 writes gave up waiting for the lock\n", 80 - expected.size());
}

// Runs `work` in a child process; returns its exit status.
template <class Work>
pid_t spawn(Work work) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int code = 1;
        try {
            code = work() ? 0 : 1;
        } catch (...) {
        }
        ::_exit(code);
    }
    return pid;
}

TEST_F(DefaultsTest, TwoProcessesWritingAtOnceLoseNothingAndNeverTearTheFile) {
    constexpr int writes = 100;
    Defaults(file).set("start", true);
    // A write that waited for the lock longer than it may (a busy machine) says so, stores nothing
    // and is tried again; a hundred tries only guard a hang.
    auto writer = [&](const std::string& prefix) {
        return [&, prefix] {
            Defaults defaults(file);
            for (int i = 0; i < writes; ++i) {
                int tries = 0;
                while (!defaults.set(prefix + std::to_string(i), Defaults::Dictionary{{"i", i}, {"who", prefix}}))
                    if (++tries == 100) return false;
            }
            return true;
        };
    };
    pid_t first = spawn(writer("a"));
    pid_t second = spawn(writer("b"));
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);

    // Meanwhile every read sees a whole file.
    Defaults reader(file);
    int running = 2;
    int results[2] = {-1, -1};
    while (running > 0) {
        auto text = readAll(file);
        ASSERT_TRUE(DefaultsCodec::decode(text)) << "torn file";
        ASSERT_TRUE(reader.boolean("start"));
        for (int i = 0; i < 2; ++i) {
            pid_t pid = i == 0 ? first : second;
            int status = 0;
            if (results[i] == -1 && ::waitpid(pid, &status, WNOHANG) == pid) {
                results[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                --running;
            }
        }
    }
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);

    Defaults result(file);
    EXPECT_EQ(result.keys().size(), 2u * writes + 1);
    for (int i = 0; i < writes; ++i) {
        EXPECT_EQ(result.dictionary("a" + std::to_string(i)),
                  (Defaults::Dictionary{{"i", i}, {"who", "a"}}));
        EXPECT_EQ(result.dictionary("b" + std::to_string(i)),
                  (Defaults::Dictionary{{"i", i}, {"who", "b"}}));
    }
    EXPECT_TRUE(damagedCopies(file).empty());
}

// Local files a user, a bug or another program filled with junk: the
// settings suite, the app group's suite and the keychain's fallback file
// are read within a fixed size and depth, set aside with a line saying so,
// and cost the process a few MiB at most.
constexpr std::size_t MiB = 1024 * 1024;
// A generous margin over the 4 MiB that a reader may hold.
constexpr long kPeakGrowthBoundKiB = 50 * 1024;

// Runs `work` in a child process and returns how far its resident size rose
// above what it was at the start, in KiB; -1 when the work failed.
long peakGrowthKiBInChild(const std::function<bool()>& work) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return -1;
    pid_t pid = spawn([&] {
        test::PeakGrowth growth;
        long kib = -1;
        if (work()) kib = growth.kib();
        return ::write(pipeEnds[1], &kib, sizeof kib) == sizeof kib;
    });
    ::close(pipeEnds[1]);
    long kib = -1;
    if (::read(pipeEnds[0], &kib, sizeof kib) != sizeof kib) kib = -1;
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return kib;
}

struct Hostile {
    std::string name;
    std::string text;
    std::string problem;
};

std::vector<Hostile> hostileFiles() {
    std::string deepButSmall = "{\"k\":" + std::string(3 * MiB, '[');
    std::string longButFlat = "{\"k\":\"" + std::string(Defaults::kMaxFileBytes, 'a') + "\"}";
    return {
        {"30 MiB of [", std::string(30 * MiB, '['), "超过 4 MiB"},
        {"30 MiB of {\"a\":", [] {
             std::string text;
             while (text.size() < 30 * MiB) text += "{\"a\":";
             return text;
         }(),
         "超过 4 MiB"},
        {"3 MiB of [ inside a value", deepButSmall, "嵌套过深"},
        {"65 levels", "{\"k\":" + std::string(64, '[') + std::string(64, ']') + "}", "嵌套过深"},
        {"a flat value just over the cap", longButFlat, "超过 4 MiB"},
    };
}

// Each place a local file is read from (under the redirected XDG folders),
// opened as the program opens it.
struct Place {
    std::string name;
    std::function<fs::path()> file;
    // Reads the place; true when it read as empty.
    std::function<bool()> readsEmpty;
};

std::vector<Place> places() {
    return {
        {"settings", [] { return *Defaults::suitePath("com.example.tabloom"); },
         [] { return Defaults(*Defaults::suitePath("com.example.tabloom")).keys().empty(); }},
        {"app group", [] { return *Defaults::suitePath("group.com.example.tabloom"); },
         [] { return Defaults::suite("group.com.example.tabloom")->dictionary("ext.status") == std::nullopt; }},
        {"keychain fallback", [] { return FileKeychain::defaultFile(); },
         [] {
             return FileKeychain(FileKeychain::defaultFile()).query("com.example.test", "v1").status ==
                    KeychainStatus::itemNotFound;
         }},
    };
}

TEST_F(DefaultsTest, HostileFilesAreSetAsideWithinBoundedMemory) {
    test::TempDir home(true);
    for (const Place& place : places()) {
        for (const Hostile& hostile : hostileFiles()) {
            SCOPED_TRACE(place.name + ": " + hostile.name);
            const fs::path placed = place.file();
            writeRaw(placed, hostile.text);

            const long growth = peakGrowthKiBInChild(place.readsEmpty);
            EXPECT_GE(growth, 0) << "the child read the place as empty";
            EXPECT_LT(growth, kPeakGrowthBoundKiB);

            // The child set the file aside whole.
            auto copies = damagedCopies(placed);
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(fs::file_size(copies[0]), hostile.text.size());
            fs::remove(copies[0]);
            EXPECT_FALSE(fs::exists(placed));
        }
    }
}

TEST_F(DefaultsTest, ASetAsideLineNamesTheFileTheProblemAndTheReset) {
    for (const Hostile& hostile : hostileFiles()) {
        SCOPED_TRACE(hostile.name);
        writeRaw(file, hostile.text);
        CapturedLog log;
        EXPECT_TRUE(Defaults(file).keys().empty());
        auto copies = damagedCopies(file);
        ASSERT_EQ(copies.size(), 1u);
        ASSERT_EQ(log.lines().size(), 1u);
        const std::string line = log.lines()[0];
        EXPECT_NE(line.find(file.string()), std::string::npos) << line;
        EXPECT_NE(line.find(copies[0].filename().string()), std::string::npos) << line;
        EXPECT_NE(line.find(hostile.problem), std::string::npos) << line;
        EXPECT_NE(line.find("其中的值已重置"), std::string::npos) << line;
        fs::remove(copies[0]);
    }
}

TEST_F(DefaultsTest, AFileAtTheCapAndDepthIsRead) {
    // 63 arrays inside the top object: 64 levels.
    std::string deepest = "{\"k\":" + std::string(63, '[') + std::string(63, ']');
    std::string text = deepest + ",\"pad\":\"";
    text += std::string(Defaults::kMaxFileBytes - text.size() - 3, 'a') + "\"}\n";
    ASSERT_EQ(text.size(), Defaults::kMaxFileBytes);
    writeRaw(file, text);
    CapturedLog log;
    Defaults defaults(file);
    EXPECT_TRUE(defaults.array("k"));
    EXPECT_EQ(defaults.string("pad")->size(), Defaults::kMaxFileBytes - deepest.size() - 11);
    EXPECT_TRUE(damagedCopies(file).empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(DefaultsTest, AChangeThatWouldMakeTheFileUnreadableIsNotWritten) {
    const std::string big(Defaults::kMaxFileBytes, 'a');
    DefaultsValue deep = 1;
    for (int i = 0; i < 70; ++i) deep = Defaults::Array{deep};
    CapturedLog log;

    Defaults now(file);
    ASSERT_TRUE(now.set("kept", 1));
    EXPECT_FALSE(now.set("big", big));
    EXPECT_FALSE(now.set("deep", deep));
    EXPECT_EQ(Defaults(file).keys(), std::vector<std::string>{"kept"});

    // Written behind: the change is dropped, the others still go.
    {
        ManualScheduler scheduler;
        Defaults behind(file, scheduler.makeQueue("writer"));
        behind.set("big", big);
        EXPECT_FALSE(behind.flush());
        EXPECT_EQ(behind.string("big"), std::nullopt);
        behind.set("later", 2);
        EXPECT_TRUE(behind.flush());
    }
    Defaults reread(file);
    EXPECT_EQ(reread.keys(), (std::vector<std::string>{"kept", "later"}));
    EXPECT_TRUE(damagedCopies(file).empty());
}

// A suite that writes behind, on a writer queue the test runs.
class BackgroundDefaultsTest : public DefaultsTest {
protected:
    ManualScheduler scheduler;
    QueuePtr writer = scheduler.makeQueue("writer");
};

TEST_F(BackgroundDefaultsTest, FloodOfChangesCostsOneWriteOfTheNewestValues) {
    Defaults app(file, writer);
    Defaults extension(file);  // as another process sees the file
    extension.set("theirs", "status");
    app.set("gone", true);
    scheduler.runUntilIdle();

    for (int i = 1; i <= 10000; ++i) {
        app.set("gas", i);
        app.set("handCost", 2 * i);
    }
    app.remove("gone");
    // Read back at once, written by nobody yet, and one write waits.
    EXPECT_EQ(app.integer("gas"), 10000);
    EXPECT_EQ(app.object("gone"), std::nullopt);
    EXPECT_EQ(app.dictionaryRepresentation().size(), 3u);
    EXPECT_EQ(Defaults(file).integer("gas"), std::nullopt);
    EXPECT_EQ(scheduler.pendingCount(), 1u);

    // Another process writes meanwhile: the background write keeps its key.
    extension.set("other", 7);
    EXPECT_EQ(scheduler.runUntilIdle(), 1);
    Defaults fresh(file);
    EXPECT_EQ(fresh.integer("gas"), 10000);
    EXPECT_EQ(fresh.integer("handCost"), 20000);
    EXPECT_EQ(fresh.object("gone"), std::nullopt);
    EXPECT_EQ(fresh.string("theirs"), "status");
    EXPECT_EQ(fresh.integer("other"), 7);
    EXPECT_EQ(app.integer("other"), 7);

    // A value equal to the stored one schedules nothing.
    app.set("gas", 10000);
    EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(BackgroundDefaultsTest, FlushAndDestructionWriteWhatWaits) {
    {
        Defaults app(file, writer);
        app.set("a", 1);
        EXPECT_TRUE(app.flush());
        EXPECT_EQ(Defaults(file).integer("a"), 1);
        app.set("b", "last");
        app.remove("a");
    }
    Defaults fresh(file);
    EXPECT_EQ(fresh.string("b"), "last");
    EXPECT_EQ(fresh.object("a"), std::nullopt);
    // The write still queued finds the suite gone and does nothing.
    scheduler.runUntilIdle();
    EXPECT_EQ(Defaults(file).string("b"), "last");
}

TEST_F(BackgroundDefaultsTest, FailedWriteKeepsTheChangeForTheNextOne) {
    CapturedLog log;
    const fs::path blocker = dir.path() / "blocker";
    writeRaw(blocker, "a file where the folder should be");
    Defaults app(blocker / "settings.json", writer);
    app.set("gas", 5);
    scheduler.runUntilIdle();
    EXPECT_FALSE(app.flush());
    EXPECT_EQ(app.integer("gas"), 5);
    EXPECT_FALSE(log.lines().empty());

    fs::remove(blocker);
    EXPECT_TRUE(app.flush());
    EXPECT_EQ(Defaults(blocker / "settings.json").integer("gas"), 5);
}

// Another process holding the writers' lock (its write under way, or stuck)
// costs a flush no more than its deadline; the change stays for a later one.
TEST_F(BackgroundDefaultsTest, ALockHeldElsewhereCostsAFlushNoMoreThanItsDeadline) {
    CapturedLog log;
    Defaults app(file, writer);
    app.set("gas", 5);
    fs::create_directories(file.parent_path());
    // Its own open file: flock() then refuses this process's writer as it would another's.
    const int held = ::open((file.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_FALSE(app.flush(std::chrono::steady_clock::now()));
    EXPECT_EQ(app.integer("gas"), 5);
    EXPECT_EQ(Defaults(file).integer("gas"), std::nullopt);
    EXPECT_FALSE(log.lines().empty());
    ::close(held);
    EXPECT_TRUE(app.flush(std::chrono::steady_clock::now()));
    EXPECT_EQ(Defaults(file).integer("gas"), 5);
}

TEST_F(BackgroundDefaultsTest, WriterThreadTakesChangesFromManyThreads) {
    auto app = std::make_unique<Defaults>(file, QueueFactory::system().makeQueue("writer"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i <= 500; ++i) {
                app->set("t" + std::to_string(t), i);
                (void)app->dictionaryRepresentation();
            }
        });
    }
    for (auto& thread : threads) thread.join();
    app.reset();
    Defaults fresh(file);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(fresh.integer("t" + std::to_string(t)), 500);
}

}  // namespace
}  // namespace tabloom::plat
