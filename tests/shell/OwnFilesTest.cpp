// The files the program keeps in its folders, each through the code that
// writes it: a write ended mid-way leaves a temporary that the next start of
// its owner removes (that, and nothing else in the folder), and a symbolic
// link at any name the program creates there is never followed to create,
// write or remove a file.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "broadcast/ExtensionLog.h"
#include "core/DiagFile.h"
#include "platform/base/ManualScheduler.h"
#include "platform/files/Defaults.h"
#include "platform/files/Files.h"
#include "platform/process/InstanceStart.h"
#include "platform/secrets/Keychain.h"
#include "shell/KeptLaunchOptions.h"
#include "shell/LaunchHome.h"
#include "shell/ProgramPaths.h"
#include "support/KilledWrite.h"
#include "support/OwnTmpTest.h"
#include "support/SpawnedProgram.h"
#include "support/TempDir.h"

// A namespace of its own: the folder's tests are compiled as one unit.
namespace tabloom::ownfilestest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void writeFile(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

std::uintmax_t sizeOf(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : size;
}

// A day log a line short of its bound: the next line trims it.
std::string almostFullLog() {
    std::string text;
    const std::string line(63, 'o');
    while (text.size() + 64 <= static_cast<std::size_t>(DiagFile::maxFileBytes) - 64) text += line + "\n";
    return text;
}

const std::string appGroup = "group.com.quorvel.tabloom";
const std::string standardSuite = "com.quorvel.tabloom";

fs::path settingsDir() { return plat::configDirectory(); }
fs::path captureLog() { return *plat::appGroupDirectory(appGroup) / "extension.log"; }

void appendToCaptureLog(const fs::path& file) {
    plat::ManualScheduler scheduler;
    ExtensionLog log(scheduler.makeQueue("tabloom.extension-log"), scheduler.clock(), [file] { return std::optional(file); });
    log.log("a line");
    scheduler.runUntilIdle();
}

// A start of the capture process: it finds its log where a start does.
void startCapture(const fs::path& file) {
    if (auto located = ExtensionLog::fileIn(file.parent_path())) appendToCaptureLog(*located);
}

// Every writer that replaces a file through a temporary beside it, with the
// start of the file's owner.
struct Writer {
    const char* name;
    std::function<fs::path()> file;
    // What is there before the write (made anew before each try: a write
    // that ended before it could be met changed it).
    std::function<void(const fs::path&)> prepare;
    // The write, which a test ends mid-way in a child process; false when it failed.
    std::function<bool(const fs::path&)> write;
    // Whether the write is in the file.
    std::function<bool(const fs::path&)> written;
    std::function<void(const fs::path&)> start;
};

bool trimmedLog(const fs::path& file) { return sizeOf(file) < static_cast<std::uintmax_t>(DiagFile::maxFileBytes) * 3 / 4; }

const std::vector<Writer>& writers() {
    static const std::vector<Writer> all{
        {"the day log's trim", [] { return plat::documentsDirectory() / "diag.log"; },
         [](const fs::path& file) { writeFile(file, almostFullLog()); },
         [](const fs::path&) {
             DiagFile log(std::nullopt);
             log.append(std::string(200, 'x'));
             return log.flush(60s);
         },
         trimmedLog, [](const fs::path&) { DiagFile log(std::nullopt); }},
        {"the mahjong log's trim", [] { return plat::documentsDirectory() / "majsoul-diag.log"; },
         [](const fs::path& file) { writeFile(file, almostFullLog()); },
         [](const fs::path&) {
             DiagFile log(std::nullopt);
             log.append(std::string(200, 'x'), DiagFile::Route::majsoul);
             return log.flush(60s);
         },
         trimmedLog, [](const fs::path&) { DiagFile log(std::nullopt); }},
        {"launch.kept", [] { return keptFile(settingsDir()); }, {},
         [](const fs::path& file) {
             return writeKept(file.parent_path(), {{"--server-url", "ws://" + std::string(3 << 20, 'k')}});
         },
         [](const fs::path& file) { return sizeOf(file) > (3u << 20); },
         [](const fs::path& file) { takeKept(file.parent_path(), LaunchLine{}, [](const std::vector<std::string>&) {}); }},
        {"the settings suite", [] { return *plat::Defaults::suitePath(standardSuite); }, {},
         [](const fs::path& file) { return plat::Defaults(file).set("big", std::string(3 << 20, 's')); },
         [](const fs::path& file) { return sizeOf(file) > (3u << 20); },
         [](const fs::path& file) { plat::Defaults(file).object("big"); }},
        {"the app group's suite", [] { return *plat::Defaults::suitePath(appGroup); }, {},
         [](const fs::path& file) { return plat::Defaults(file).set("big", std::string(3 << 20, 'g')); },
         [](const fs::path& file) { return sizeOf(file) > (3u << 20); },
         [](const fs::path& file) { plat::Defaults(file).object("big"); }},
        {"the keychain's file", [] { return plat::FileKeychain::defaultFile(); }, {},
         [](const fs::path& file) {
             return plat::FileKeychain(file).add("service", "account", Bytes(2 << 20, 7)) == plat::KeychainStatus::success;
         },
         [](const fs::path& file) { return sizeOf(file) > (2u << 20); },
         [](const fs::path& file) { plat::FileKeychain(file).query("service", "account"); }},
        {"the capture log's trim", captureLog,
         [](const fs::path& file) { writeFile(file, std::string(ExtensionLog::trimAbove + 1, 'e')); },
         [](const fs::path& file) {
             appendToCaptureLog(file);
             return true;
         },
         [](const fs::path& file) { return sizeOf(file) < ExtensionLog::keepBytes + 1024; }, startCapture},
    };
    return all;
}

bool prepareAndWrite(const Writer& writer, const fs::path& file) {
    if (writer.prepare) writer.prepare(file);
    return writer.write(file);
}

// Names in a folder that no writer of ours makes, though they look alike;
// and a link and a folder of the temporaries' shape, which ours never are.
std::vector<std::string> strangersBeside(const fs::path& file) {
    const std::string name = file.filename().string();
    std::vector<std::string> made;
    for (const std::string& stranger : {"." + name + ".ABC12", "." + name + ".ABC1234", "." + name + ".AB-C12",
                                        name + ".ABC123", "x." + name + ".ABC123", "." + name + "~", std::string(".other.ABC123")}) {
        writeFile(file.parent_path() / stranger, "another program's\n");
        made.push_back(stranger);
    }
    fs::create_symlink(file.parent_path() / ("." + name + ".ABC12"), file.parent_path() / ("." + name + ".LINK01"));
    made.push_back("." + name + ".LINK01");
    fs::create_directory(file.parent_path() / ("." + name + ".DIR001"));
    made.push_back("." + name + ".DIR001");
    return made;
}

std::vector<std::string> missing(const fs::path& folder, const std::vector<std::string>& names) {
    std::vector<std::string> gone;
    for (const std::string& name : names)
        if (!fs::exists(fs::symlink_status(folder / name))) gone.push_back(name);
    return gone;
}

class OwnFiles : public test::OwnTmpTest {};

// Each writer killed while its temporary is there: the next start of its
// owner removes that temporary and leaves every other name in the folder.
TEST_F(OwnFiles, AStartRemovesWhatAKilledWriteLeftAndNothingElse) {
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const fs::path file = writer.file();
        fs::create_directories(file.parent_path());
        const auto strangers = strangersBeside(file);
        ASSERT_TRUE(test::killMidWrite(file, [&] { prepareAndWrite(writer, file); })) << "no write was killed mid-way";
        writer.start(file);
        const std::vector<std::string> shaped{"." + file.filename().string() + ".DIR001",
                                              "." + file.filename().string() + ".LINK01"};
        auto left = test::temporariesOf(file);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, shaped) << "only the killed write's temporaries go";
        EXPECT_EQ(missing(file.parent_path(), strangers), std::vector<std::string>{});
    }
}

// A start while a write of another process is under way (a second start
// beside a running copy) leaves that write's temporary alone: the write ends
// as it would have, and leaves nothing.
TEST_F(OwnFiles, AStartLeavesAWriteUnderWayElsewhereWhole) {
    for (const Writer& writer : writers()) {
        SCOPED_TRACE(writer.name);
        const fs::path file = writer.file();
        fs::create_directories(file.parent_path());
        pid_t writing = 0;
        for (int i = 0; i < 40 && !writing; ++i)
            writing = test::meetMidWrite(file, [&] { ::_exit(prepareAndWrite(writer, file) ? 0 : 1); }, test::MidWrite::stop);
        ASSERT_NE(writing, 0) << "no write was stopped mid-way";
        writer.start(file);
        ::kill(writing, SIGCONT);
        int status = 0;
        ASSERT_EQ(::waitpid(writing, &status, 0), writing);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write failed";
        EXPECT_TRUE(writer.written(file));
        EXPECT_EQ(test::temporariesOf(file), std::vector<std::string>{});
    }
}

// Trims of the day log killed one after another, each followed by a start,
// as when the end's last resort or SIGKILL meets one: the folder keeps its
// bound, the live log and the mahjong log at most.
TEST_F(OwnFiles, KilledTrimsKeepTheLogFolderWithinItsBound) {
    const fs::path log = plat::documentsDirectory() / "diag.log";
    fs::create_directories(log.parent_path());
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(test::killMidWrite(log, [&] {
            writeFile(log, almostFullLog());
            DiagFile file(std::nullopt);
            file.append(std::string(200, 'x'));
            file.flush(60s);
        }));
        DiagFile started(std::nullopt);
    }
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(log.parent_path())) total += sizeOf(entry.path());
    EXPECT_LE(total, 2u * DiagFile::maxFileBytes) << test::temporariesOf(log).size() << " temporaries";
}

// A start of the real program removes the temporaries killed writes left
// in its settings and log folders.
TEST_F(OwnFiles, TheProgramsStartRemovesWhatKilledWritesLeft) {
    test::LaunchHome launch;
    // The writers below keep their files where the program does.
    ::setenv("XDG_DATA_HOME", (launch.dir.path() / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (launch.dir.path() / "config").c_str(), 1);
    std::vector<std::pair<fs::path, std::vector<std::string>>> left;
    for (const Writer& writer : writers()) {
        const std::string name = writer.name;
        if (name != "the day log's trim" && name != "launch.kept" && name != "the settings suite") continue;
        SCOPED_TRACE(writer.name);
        const fs::path file = writer.file();
        fs::create_directories(file.parent_path());
        const auto strangers = strangersBeside(file);
        ASSERT_TRUE(test::killMidWrite(file, [&] { prepareAndWrite(writer, file); }));
        left.emplace_back(file, strangers);
    }
    ASSERT_EQ(launch.defaultsFile(), *plat::Defaults::suitePath(standardSuite));
    test::SpawnedProgram app(test::program, {"--screenshot", (launch.out() / "shot.png").string()},
                             launch.environment(), launch.out());
    ASSERT_EQ(app.wait(60s), 0) << app.errors();
    for (const auto& [file, strangers] : left) {
        SCOPED_TRACE(file);
        const std::string name = file.filename().string();
        auto temporaries = test::temporariesOf(file);
        std::sort(temporaries.begin(), temporaries.end());
        EXPECT_EQ(temporaries, (std::vector<std::string>{"." + name + ".DIR001", "." + name + ".LINK01"}));
        EXPECT_EQ(missing(file.parent_path(), strangers), std::vector<std::string>{});
    }
}

// Every name the program creates in its folders, with the code that creates
// or writes it.
struct OwnName {
    const char* name;
    std::function<fs::path()> path;
    bool folder;
    std::function<void()> use;
    // What must be there for `use` to reach the name.
    std::function<void()> prepare;
};

const AppSettings::LaunchOption& serverOption() { return AppSettings::launchOptions().front(); }

// A start that holds the settings folder: the instance lock and socket,
// then the kept launch options.
void firstStart() {
    const auto claim = plat::claimInstance(settingsDir(), fs::path(std::getenv("XDG_CONFIG_HOME")).parent_path() / "run");
    takeKept(settingsDir(), LaunchLine{}, [](const std::vector<std::string>&) {});
}

// A start beside a running copy, which keeps its launch option.
void secondStart() {
    LaunchLine line;
    line.launchValues.push_back({&serverOption(), "ws://kept.example", "--server-url"});
    keepBesideRunningCopy(settingsDir(), line, [](const AppSettings::LaunchOption&) { return std::string("ws://running.example"); });
}

void bothStarts() {
    secondStart();
    firstStart();
}

void keptFileToRead() {
    fs::create_directories(settingsDir());
    writeFile(keptFile(settingsDir()), "--server-url=ws://kept.example" + std::string(1, '\0'));
}

void writeSettings() { plat::Defaults(*plat::Defaults::suitePath(standardSuite)).set("key", "value"); }

void writeLogs() {
    DiagFile log(std::nullopt);
    log.append("a line");
    log.append("a mahjong line", DiagFile::Route::majsoul);
    log.flush(60s);
}

void writeKeychain() { plat::FileKeychain(plat::FileKeychain::defaultFile()).add("service", "account", Bytes{1, 2, 3}); }

std::int64_t yesterdayMs() { return static_cast<std::int64_t>(std::time(nullptr) - 86'400) * 1000; }

// A live log of yesterday, which a start files under its day.
void logOfYesterday() {
    const fs::path log = plat::documentsDirectory() / "diag.log";
    fs::create_directories(log.parent_path());
    writeFile(log, "yesterday's line\n");
    const timespec times[2] = {{std::time(nullptr) - 86'400, 0}, {std::time(nullptr) - 86'400, 0}};
    ::utimensat(AT_FDCWD, log.c_str(), times, 0);
}

void makeSettingsFolder() { fs::create_directories(settingsDir()); }
void makeDataFolder() { fs::create_directories(plat::dataDirectory()); }
void makeAppGroupFolder() { fs::create_directories(plat::dataDirectory() / "AppGroup"); }

const std::vector<OwnName>& ownNames() {
    static const std::vector<OwnName> all{
        {"instance.lock", [] { return settingsDir() / "instance.lock"; }, false, firstStart, makeSettingsFolder},
        {"instance.socket", [] { return settingsDir() / "instance.socket"; }, false, firstStart, makeSettingsFolder},
        {"launch.kept", [] { return keptFile(settingsDir()); }, false, bothStarts, makeSettingsFolder},
        {"launch.kept.lock", [] { return settingsDir() / "launch.kept.lock"; }, false, bothStarts, keptFileToRead},
        {"launch.kept.bad", [] { return keptAsideFile(settingsDir()); }, false, firstStart,
         [] {
             makeSettingsFolder();
             writeFile(keptFile(settingsDir()), "no launch option");
         }},
        {"the settings suites' folder", [] { return settingsDir() / "defaults"; }, true, writeSettings, makeSettingsFolder},
        {"a settings suite", [] { return *plat::Defaults::suitePath(standardSuite); }, false, writeSettings,
         [] { fs::create_directories(settingsDir() / "defaults"); }},
        {"a settings suite's lock", [] { return plat::Defaults::suitePath(standardSuite)->string() + ".lock"; }, false,
         writeSettings, [] { fs::create_directories(settingsDir() / "defaults"); }},
        {"Documents", plat::documentsDirectory, true, writeLogs, makeDataFolder},
        {"the day log", [] { return plat::documentsDirectory() / "diag.log"; }, false, writeLogs,
         [] { fs::create_directories(plat::documentsDirectory()); }},
        {"the mahjong log", [] { return plat::documentsDirectory() / "majsoul-diag.log"; }, false, writeLogs,
         [] { fs::create_directories(plat::documentsDirectory()); }},
        {"an archived day log", [] { return plat::documentsDirectory() / ("diag-" + DiagFile::dayKey(yesterdayMs()) + ".log"); },
         false, [] { DiagFile log(std::nullopt); }, logOfYesterday},
        {"the keychain's folder", [] { return plat::dataDirectory() / "keychain"; }, true, writeKeychain, makeDataFolder},
        {"the keychain's file", plat::FileKeychain::defaultFile, false, writeKeychain,
         [] { fs::create_directories(plat::FileKeychain::defaultFile().parent_path()); }},
        {"the keychain's lock", [] { return plat::FileKeychain::defaultFile().string() + ".lock"; }, false, writeKeychain,
         [] { fs::create_directories(plat::FileKeychain::defaultFile().parent_path()); }},
        {"the app groups' folder", [] { return plat::dataDirectory() / "AppGroup"; }, true,
         [] { startCapture(captureLog()); }, makeDataFolder},
        {"the app group's container", [] { return *plat::appGroupDirectory(appGroup); }, true,
         [] { startCapture(captureLog()); }, makeAppGroupFolder},
        {"the capture log", captureLog, false, [] { startCapture(captureLog()); },
         [] { fs::create_directories(captureLog().parent_path()); }},
    };
    return all;
}

// What stands outside the program's folders where a link points.
enum class Target { missing, present };

std::string describe(const fs::path& outside) {
    std::error_code error;
    const auto status = fs::symlink_status(outside, error);
    if (!fs::exists(status)) return "missing";
    std::string what = fs::is_directory(status) ? "folder" : "file";
    what += " mode " + std::to_string(static_cast<unsigned>(status.permissions()) & 0777);
    if (fs::is_directory(status)) {
        std::vector<std::string> held;
        for (const auto& entry : fs::recursive_directory_iterator(outside))
            held.push_back(entry.path().lexically_relative(outside).string());
        std::sort(held.begin(), held.end());
        for (const std::string& name : held) what += " holding " + name;
    } else {
        std::ifstream in(outside, std::ios::binary);
        what += " holding \"" + std::string(std::istreambuf_iterator<char>(in), {}) + "\"";
    }
    return what;
}

// The writers whose files lie in `folder` or below it: each start of theirs
// cleans the folder its file is in.
std::vector<const Writer*> writersUnder(const fs::path& folder) {
    std::vector<const Writer*> under;
    for (const Writer& writer : writers()) {
        const fs::path below = writer.file().parent_path().lexically_relative(folder);
        if (!below.empty() && *below.begin() != "..") under.push_back(&writer);
    }
    return under;
}

// What a folder outside holds where a link to it stands for one of ours:
// each of our files that would lie there, damaged (a start that met it in
// our folder would set it aside), a file named as a killed write's
// temporary of it, and another program's file.
void temporariesAndBystanders(const fs::path& ownFolder, const fs::path& outside) {
    for (const Writer* writer : writersUnder(ownFolder)) {
        const fs::path file = writer->file();
        const fs::path folder = outside / file.parent_path().lexically_relative(ownFolder);
        const std::string temporary = "." + file.filename().string() + ".Ab12Cd";
        ASSERT_TRUE(plat::isTemporaryOf(temporary, file)) << temporary;
        fs::create_directories(folder);
        writeFile(folder / file.filename(), "damaged\n");
        writeFile(folder / temporary, "a killed write's\n");
        writeFile(folder / "bystander", "another program's\n");
    }
}

// A link at each name, to a missing file or one that is there outside the
// folders: whatever the program does with the name, nothing is created or
// written at the link's target. A folder's target holds what a start of each
// owner of a file there would clean in ours: a start removes none of it.
TEST_F(OwnFiles, ALinkAtAnyNameIsNeverFollowedToCreateWriteOrRemoveAFile) {
    int row = 0;
    for (const OwnName& own : ownNames()) {
        for (const Target target : {Target::missing, Target::present}) {
            SCOPED_TRACE(std::string(own.name) + (target == Target::missing ? ", to a missing target" : ", to a target"));
            test::TempDir sandbox(true);
            const fs::path outside = home.path() / "outside" / std::to_string(++row) / "target";
            fs::create_directories(outside.parent_path());
            if (target == Target::present) {
                if (own.folder) {
                    fs::create_directory(outside);
                    temporariesAndBystanders(own.path(), outside);
                    fs::permissions(outside, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
                } else {
                    writeFile(outside, "outside\n");
                    fs::permissions(outside, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                 fs::perms::others_read);
                }
            }
            own.prepare();
            const std::string before = describe(outside);
            const fs::path name = own.path();
            fs::create_symlink(outside, name);
            own.use();
            if (own.folder)
                for (const Writer* writer : writersUnder(name)) writer->start(writer->file());
            EXPECT_EQ(describe(outside), before) << name;
        }
    }
}

// The real program's start with each folder it cleans below its own folders
// a link to one outside, which holds what that start would clean in ours:
// the start leaves all of it. (The capture process's folder is the app
// group's, met above through its start.)
TEST_F(OwnFiles, TheProgramsStartCleansNoFolderALinkLeadsTo) {
    for (const char* linked : {"the settings suites' folder", "the keychain's folder", "Documents"}) {
        SCOPED_TRACE(linked);
        test::LaunchHome launch;
        ::setenv("XDG_DATA_HOME", (launch.dir.path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (launch.dir.path() / "config").c_str(), 1);
        const auto own = std::find_if(ownNames().begin(), ownNames().end(),
                                      [&](const OwnName& name) { return std::string(name.name) == linked; });
        ASSERT_NE(own, ownNames().end());
        const fs::path name = own->path();
        const fs::path outside = launch.dir.path() / "outside";
        fs::create_directories(outside);
        temporariesAndBystanders(name, outside);
        const std::string before = describe(outside);
        ASSERT_NE(before.find("bystander"), std::string::npos);
        fs::create_directories(name.parent_path());
        fs::create_symlink(outside, name);
        auto environment = launch.environment();
        // The keychain's file serves where no keyring answers.
        environment["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
        test::SpawnedProgram app(test::program, {"--screenshot", (launch.out() / "shot.png").string()}, environment,
                                 launch.out());
        ASSERT_EQ(app.wait(60s), 0) << app.errors();
        EXPECT_EQ(describe(outside), before) << name;
    }
}

}  // namespace
}  // namespace tabloom::ownfilestest
