// Each writer of the program's files while another program of the user's
// swaps the writer's folder with a link to a folder elsewhere, again and
// again, and then at the one moment that matters, after each walk checked
// the folder: nothing is created, written or removed in that other folder,
// and what the writer said it wrote is in its own folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "broadcast/ExtensionLog.h"
#include "core/DiagFile.h"
#include "platform/base/ManualScheduler.h"
#include "platform/base/SerialQueue.h"
#include "platform/files/Defaults.h"
#include "platform/files/Files.h"
#include "platform/files/OwnFolder.h"
#include "platform/secrets/Keychain.h"
#include "session/KeychainX9TokenStorage.h"
#include "shell/LaunchHome.h"
#include "shell/ProgramPaths.h"
#include "support/OwnTmpTest.h"
#include "support/Slurp.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::swappedfoldertest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Swaps `folder` and a link to `elsewhere` beside it on a thread of its
// own, both names at once, until stopped; the folder is then back at its
// name. `pause` between swaps leaves the CPUs to a program beside it.
class FolderSwap {
public:
    FolderSwap(fs::path folder, const fs::path& elsewhere, std::chrono::microseconds pause = {})
        : folder_(std::move(folder)), link_(folder_.string() + ".swap") {
        fs::create_symlink(elsewhere, link_);
        thread_ = std::thread([this, pause] {
            while (!stopped_) {
                if (::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE) == 0) ++swaps_;
                if (pause.count() > 0) std::this_thread::sleep_for(pause);
            }
        });
    }
    ~FolderSwap() { stop(); }
    // How many swaps there were.
    std::size_t stop() {
        if (thread_.joinable()) {
            stopped_ = true;
            thread_.join();
            if (fs::is_symlink(folder_)) ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
            fs::remove(link_);
        }
        return swaps_;
    }

private:
    fs::path folder_;
    fs::path link_;
    std::atomic<bool> stopped_{false};
    std::size_t swaps_ = 0;
    std::thread thread_;
};

// Swaps `folder` for a link to `elsewhere` as each walk to it is done, so
// every act after the walk meets the link at the folder's name, and puts it
// back as the next walk starts, so every walk finds it.
class SwapAfterWalks {
public:
    SwapAfterWalks(fs::path folder, const fs::path& elsewhere)
        : folder_(folder.lexically_normal()), link_(folder_.string() + ".swap") {
        fs::create_symlink(elsewhere, link_);
        plat::OwnFolder::atWalkSteps([this](plat::WalkStep step, const fs::path& walked) {
            std::lock_guard guard(mutex_);
            if (step == plat::WalkStep::starting && swapped_) exchange();
            else if (step == plat::WalkStep::reached && !swapped_ && walked.lexically_normal() == folder_) {
                exchange();
                ++swaps_;
            }
        });
    }
    ~SwapAfterWalks() { stop(); }
    // How many swaps there were.
    std::size_t stop() {
        plat::OwnFolder::atWalkSteps({});
        if (swapped_) exchange();
        if (fs::is_symlink(link_)) fs::remove(link_);
        return swaps_;
    }

private:
    void exchange() {
        swapped_ = !swapped_;
        ::renameat2(AT_FDCWD, folder_.c_str(), AT_FDCWD, link_.c_str(), RENAME_EXCHANGE);
    }

    fs::path folder_;
    fs::path link_;
    std::mutex mutex_;
    bool swapped_ = false;
    std::size_t swaps_ = 0;
};

// Every name under `dir` with its kind, mode and contents.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> held;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat about {};
        ::lstat(entry.path().c_str(), &about);
        std::ostringstream what;
        what << std::oct << about.st_mode << " " << about.st_mtim.tv_sec << " ";
        if (S_ISREG(about.st_mode)) what << test::slurp(entry.path());
        held[entry.path().lexically_relative(dir).string()] = what.str();
    }
    return held;
}

// The names whose kind, mode or contents differ between two snapshots.
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> names;
    for (const auto& [name, what] : after)
        if (!before.contains(name)) names.push_back(name + " made");
        else if (before.at(name) != what) names.push_back(name + " changed");
    for (const auto& [name, what] : before)
        if (!after.contains(name)) names.push_back(name + " gone");
    return names;
}

// The numbers of the lines "<prefix><n> " in `text`, in the order they stand.
std::vector<int> numbered(const std::string& text, const std::string& prefix) {
    std::vector<int> numbers;
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1))
        numbers.push_back(std::atoi(text.c_str() + at + prefix.size()));
    return numbers;
}

// Lines that were written are in their file in the order they were written,
// the last one that was said to be written among them.
testing::AssertionResult inOrderWithLast(const std::string& text, const std::string& prefix, int lastWritten) {
    const auto numbers = numbered(text, prefix);
    if (!std::is_sorted(numbers.begin(), numbers.end()) || std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end())
        return testing::AssertionFailure() << prefix << " lines out of order";
    if (lastWritten >= 0 && std::find(numbers.begin(), numbers.end(), lastWritten) == numbers.end())
        return testing::AssertionFailure() << prefix << lastWritten << " is missing (" << numbers.size() << " there)";
    return testing::AssertionSuccess();
}

const std::string appGroup = "group.com.quorvel.tabloom";
const std::string suiteName = "com.quorvel.tabloom";
const std::string tokenService = "com.quorvel.tabloom.wstoken";

// A file far older than the logs keep, which a start removes where it is its own.
void plantOld(const fs::path& file, const std::string& text) {
    writeFile(file, text);
    const timespec times[2] = {{978'307'200, 0}, {978'307'200, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// One writer: its folder, what stands in the other folder (named as its own
// files are), `write` as the program does it many times (true: said to be
// written), and what its folder must hold after the last write said so.
struct Writer {
    const char* name;
    std::function<fs::path()> folder;
    std::function<void(const fs::path& elsewhere)> plant;
    // Made once before the writes, as the program holds it.
    std::function<std::function<bool(int)>()> start;
    std::function<testing::AssertionResult(int lastWritten)> kept;
    // Whether `write` says if it wrote; where every walk finds the folder,
    // each write of one that does not must still be kept.
    bool tells = true;
};

std::string padded(const std::string& line, std::size_t bytes) { return line + " " + std::string(bytes, '.'); }

// The user's settings beside the one written.
constexpr int userKeys = 9;
constexpr int writes = 300;

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all{
        {"a settings suite", [] { return plat::configDirectory() / "defaults"; },
         [](const fs::path& elsewhere) { writeFile(elsewhere / (suiteName + ".json"), "another program's\n"); },
         [] {
             auto suite = std::make_shared<plat::Defaults>(*plat::Defaults::suitePath(suiteName));
             for (int key = 0; key < userKeys; ++key) suite->set("user" + std::to_string(key), key);
             // The program reads its settings between writes; a read acts by
             // path, so one that meets the link reads the other program's file.
             return [suite](int n) {
                 suite->object("user0");
                 return suite->set("n", n);
             };
         },
         [](int last) -> testing::AssertionResult {
             const plat::Defaults suite(*plat::Defaults::suitePath(suiteName));
             if (suite.keys().size() != userKeys + 1) return testing::AssertionFailure() << suite.keys().size() << " keys";
             if (suite.integer("n") != last) return testing::AssertionFailure() << "n is " << suite.integer("n").value_or(-1);
             return testing::AssertionSuccess();
         }},
        {"a settings suite written behind", [] { return plat::configDirectory() / "defaults"; },
         [](const fs::path& elsewhere) { writeFile(elsewhere / (suiteName + ".json"), "{\"n\":-1}\n"); },
         [] {
             auto suite = std::make_shared<plat::Defaults>(*plat::Defaults::suitePath(suiteName),
                                                           plat::SerialQueue::make("tabloom.defaults"));
             for (int key = 0; key < userKeys; ++key) suite->set("user" + std::to_string(key), key);
             suite->flush();
             return [suite](int n) {
                 suite->object("user0");
                 return suite->set("n", n) && suite->flush();
             };
         },
         [](int) -> testing::AssertionResult {
             // What its folder refused stayed with the suite, which wrote it once the folder was back.
             const plat::Defaults suite(*plat::Defaults::suitePath(suiteName));
             if (suite.keys().size() != userKeys + 1) return testing::AssertionFailure() << suite.keys().size() << " keys";
             if (suite.integer("n") != writes - 1)
                 return testing::AssertionFailure() << "n is " << suite.integer("n").value_or(-1);
             return testing::AssertionSuccess();
         }},
        {"the sign-in's token in the keychain's file", [] { return plat::FileKeychain::defaultFile().parent_path(); },
         [](const fs::path& elsewhere) { writeFile(elsewhere / "items.json", "another program's\n"); },
         [] {
             auto storage = std::make_shared<KeychainX9TokenStorage>(
                 tokenService, std::make_shared<plat::FileKeychain>(plat::FileKeychain::defaultFile()));
             return [storage](int n) { return storage->save("token" + std::to_string(n), "v2.shared"); };
         },
         [](int last) -> testing::AssertionResult {
             const auto token = KeychainX9TokenStorage(tokenService, std::make_shared<plat::FileKeychain>(
                                                                         plat::FileKeychain::defaultFile()))
                                    .read("v2.shared");
             if (last < 0 || token == "token" + std::to_string(last)) return testing::AssertionSuccess();
             return testing::AssertionFailure() << "the token is " << token.value_or("none");
         }},
        {"the day logs: starts, lines, rolls and trims", plat::documentsDirectory,
         [](const fs::path& elsewhere) {
             writeFile(elsewhere / "diag.log", "another program's\n");
             plantOld(elsewhere / "diag.prev.log", "another program's\n");
             plantOld(elsewhere / "diag-2001-01-01.log", "another program's\n");
             plantOld(elsewhere / "majsoul-diag.log", "another program's\n");
         },
         [] {
             // An earlier run's log, which the first start rolls.
             writeFile(plat::documentsDirectory() / "diag.prev.log", "an earlier run's\n");
             // A start each time: it rolls, prunes and cleans.
             return [](int n) {
                 DiagFile log(std::nullopt);
                 log.append(padded("line" + std::to_string(n), 40 * 1024));
                 log.append("mahjong" + std::to_string(n), DiagFile::Route::majsoul);
                 return log.flush(60s) && log.dir() == plat::documentsDirectory();
             };
         },
         [](int last) -> testing::AssertionResult {
             const fs::path folder = plat::documentsDirectory();
             if (auto day = inOrderWithLast(test::slurp(folder / "diag.log"), "line", last); !day) return day;
             return inOrderWithLast(test::slurp(folder / "majsoul-diag.log"), "mahjong", last);
         }},
        {"the capture log: lines and trims", [] { return *plat::appGroupDirectory(appGroup); },
         [](const fs::path& elsewhere) { writeFile(elsewhere / "extension.log", "another program's\n"); },
         [] {
             // A capture start each time: it finds its log as a start does.
             return [](int n) {
                 plat::ManualScheduler scheduler;
                 ExtensionLog log(scheduler.makeQueue("tabloom.extension-log"), scheduler.clock(), [] {
                     return ExtensionLog::fileIn(*plat::appGroupDirectory(appGroup));
                 });
                 log.log(padded("line" + std::to_string(n), 8 * 1024));
                 scheduler.runUntilIdle();
                 // The capture's log tells its callers nothing.
                 return false;
             };
         },
         [](int last) -> testing::AssertionResult {
             return inOrderWithLast(test::slurp(*plat::appGroupDirectory(appGroup) / "extension.log"), "line", last);
         },
         false},
    };
    return all;
}

class SwappedFolders : public test::OwnTmpTest {};

TEST_F(SwappedFolders, NoWriteGoesThroughTheLinkAndNoneSaidWrittenIsLost) {
    // Swapped as fast as it goes, most walks meet the link and are refused;
    // swapped after each walk, none is, and every act meets the link.
    for (const bool afterWalks : {false, true})
        for (const Writer& writer : writers()) {
            SCOPED_TRACE(std::string(writer.name) + (afterWalks ? ", swapped after each walk" : ", swapped all along"));
            test::TempDir sandbox(true);
            const fs::path folder = writer.folder();
            fs::create_directories(folder);
            const fs::path elsewhere = sandbox.path() / "elsewhere";
            fs::create_directories(elsewhere);
            writeFile(elsewhere / "bystander", "another program's\n");
            writer.plant(elsewhere);
            const auto before = snapshot(elsewhere);
            auto write = writer.start();
            int lastWritten = -1;
            int written = 0;
            std::optional<FolderSwap> allAlong;
            std::optional<SwapAfterWalks> atWalks;
            if (afterWalks) atWalks.emplace(folder, elsewhere);
            else allAlong.emplace(folder, elsewhere);
            for (int n = 0; n < writes; ++n)
                if (write(n) || (afterWalks && !writer.tells)) {
                    lastWritten = n;
                    ++written;
                }
            const std::size_t swaps = afterWalks ? atWalks->stop() : allAlong->stop();
            write = nullptr;
            std::cout << writer.name << (afterWalks ? " (after walks): " : ": ") << written << " of " << writes
                      << " writes said done, " << swaps << " swaps\n";
            if (afterWalks) {
                EXPECT_EQ(written, writes);
                EXPECT_GE(swaps, static_cast<std::size_t>(writes));
            }
            EXPECT_EQ(changed(before, snapshot(elsewhere)), std::vector<std::string>{});
            EXPECT_TRUE(writer.kept(lastWritten));
        }
}

// Starts of the real program while its settings suites', keychain's and log
// folders are each swapped with a link to a folder elsewhere: each start
// writes its settings, its machine's id in the keychain's file and its day
// log, and rolls an earlier day's log. Nothing elsewhere changes, and the
// user's settings, keychain items and log lines are all still there.
TEST_F(SwappedFolders, TheProgramsStartsWriteOnlyInTheirOwnFolders) {
    test::LaunchHome launch;
    ::setenv("XDG_DATA_HOME", (launch.dir.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (launch.dir.path() / "config").c_str(), 1);
    const fs::path suite = launch.defaultsFile();
    const fs::path keychain = plat::FileKeychain::defaultFile();
    const fs::path documents = plat::documentsDirectory();
    for (const fs::path& folder : {suite.parent_path(), keychain.parent_path(), documents}) fs::create_directories(folder);
    {
        plat::Defaults settings(suite);
        for (int key = 0; key < userKeys; ++key) settings.set("user" + std::to_string(key), key);
        plat::FileKeychain(keychain).add("service", "account", Bytes{1, 2, 3});
    }
    writeFile(documents / "diag.log", "yesterday's line\n");
    const timespec yesterday[2] = {{std::time(nullptr) - 86'400, 0}, {std::time(nullptr) - 86'400, 0}};
    ::utimensat(AT_FDCWD, (documents / "diag.log").c_str(), yesterday, 0);

    const fs::path elsewhere = launch.dir.path() / "elsewhere";
    for (const char* name : {"defaults", "keychain", "Documents"}) fs::create_directories(elsewhere / name);
    writeFile(elsewhere / "defaults" / suite.filename(), "another program's\n");
    writeFile(elsewhere / "keychain" / "items.json", "another program's\n");
    writeFile(elsewhere / "Documents" / "diag.log", "another program's\n");
    plantOld(elsewhere / "Documents" / "diag.prev.log", "another program's\n");
    plantOld(elsewhere / "Documents" / "diag-2001-01-01.log", "another program's\n");
    plantOld(elsewhere / "Documents" / "majsoul-diag.log", "another program's\n");
    const auto before = snapshot(elsewhere);

    auto environment = launch.environment();
    // The keychain's file serves where no keyring answers.
    environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    // A log folder that cannot be used falls back to one in the temporary directory.
    fs::create_directories(launch.dir.path() / "tmp");
    environment["TMPDIR"] = (launch.dir.path() / "tmp").string();
    {
        FolderSwap settings(suite.parent_path(), elsewhere / "defaults", 100us);
        FolderSwap keys(keychain.parent_path(), elsewhere / "keychain", 100us);
        FolderSwap logs(documents, elsewhere / "Documents", 100us);
        for (int start = 0; start < 6; ++start) {
            SCOPED_TRACE(start);
            test::SpawnedProgram app(test::program, {"--screenshot", (launch.out() / "shot.png").string()}, environment,
                                     launch.out());
            ASSERT_EQ(app.wait(60s), 0) << app.errors();
        }
    }
    EXPECT_EQ(changed(before, snapshot(elsewhere)), std::vector<std::string>{});
    const plat::Defaults settings(suite);
    for (int key = 0; key < userKeys; ++key) EXPECT_EQ(settings.integer("user" + std::to_string(key)), key) << key;
    EXPECT_EQ(plat::FileKeychain(keychain).query("service", "account").data, (Bytes{1, 2, 3}));
    EXPECT_NE(test::everyFileUnder(documents).find("yesterday's line"), std::string::npos);
}

}  // namespace
}  // namespace tabloom::swappedfoldertest
