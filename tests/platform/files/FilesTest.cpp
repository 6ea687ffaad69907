#include "platform/files/Files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace tabloom::plat {
namespace {

TEST(Files, ARewriteInPlaceEndedBetweenItsStepsKeepsTheNewContentsWhole) {
    struct Case {
        const char* name;
        bool killedBetween;
    };
    for (const Case& c : {Case{"completed", false}, Case{"killed between the steps", true}}) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir.path() / "diag.log";
        std::string old;
        for (int i = 0; i < 20'000; ++i) old += "old line " + std::to_string(i) + "\n";
        ASSERT_TRUE(writeFileAtomically(file, old));
        const std::string kept = old.substr(old.size() / 2);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const bool done = rewriteInPlace(file, kept, [&] {
                if (c.killedBetween) ::raise(SIGKILL);
            });
            ::_exit(done ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.killedBetween) {
            ASSERT_TRUE(WIFSIGNALED(status));
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        const std::string now = readFile(file).value_or("");
        EXPECT_TRUE(now.starts_with(kept)) << "the kept part is whole";
        EXPECT_EQ(now.size(), c.killedBetween ? old.size() : kept.size());
    }
}

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file in a folder of the program's own (XDG folders pointed at a test's
// folder), where a start cleans.
std::filesystem::path ownFile() {
    const auto file = configDirectory() / "defaults" / "settings.json";
    std::filesystem::create_directories(file.parent_path());
    return file;
}

const std::pair<ReplaceStep, const char*> replaceSteps[] = {
    {ReplaceStep::named, "named"},     {ReplaceStep::held, "held"},       {ReplaceStep::written, "written"},
    {ReplaceStep::synced, "synced"}, {ReplaceStep::renamed, "renamed"},
};

// A child process that replaces `file` with `contents`, calling `atStep`
// after each step; it exits 0 once the write ended whole.
pid_t replaceInChild(const std::filesystem::path& file, const std::string& contents,
                     const std::function<void(ReplaceStep)>& atStep) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(writeFileAtomically(file, contents, 0600, atStep) ? 0 : 1);
    return child;
}

// A replacement killed at each of its steps, then what a start does: the
// file is whole (the old contents before the rename, the new after) and the
// temporary is gone.
TEST(Files, AReplacementKilledAtAnyStepLeavesNothingOnceAStartCleansUp) {
    for (const auto& [step, name] : replaceSteps) {
        SCOPED_TRACE(name);
        const ReplaceStep killedAt = step;
        test::TempDir dir(true);
        const auto file = ownFile();
        ASSERT_TRUE(writeFileAtomically(file, "old"));
        const pid_t child = replaceInChild(file, std::string(1 << 20, 'n'), [&](ReplaceStep reached) {
            if (reached == killedAt) ::raise(SIGKILL);
        });
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        const bool replaced = killedAt == ReplaceStep::renamed;
        EXPECT_EQ(namesIn(file.parent_path()).size(), replaced ? 1u : 2u) << "the temporary is left";
        EXPECT_EQ(removeLeftTemporaries(file), replaced ? 0u : 1u);
        EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"settings.json"});
        EXPECT_EQ(readFile(file), replaced ? std::string(1 << 20, 'n') : "old");
    }
}

// A writer of another process stopped at each step: a start beside it
// leaves the temporary it holds, and takes one only before it is held, when
// the writer makes another. Either way the write ends whole.
TEST(Files, AStartNeverCostsAWriteUnderWayElsewhereItsWrite) {
    for (const auto& [step, name] : replaceSteps) {
        SCOPED_TRACE(name);
        const ReplaceStep stoppedAt = step;
        test::TempDir dir(true);
        const auto file = ownFile();
        ASSERT_TRUE(writeFileAtomically(file, "old"));
        bool stopped = false;
        const pid_t child = replaceInChild(file, "new", [&](ReplaceStep reached) {
            if (reached == stoppedAt && !stopped) stopped = ::raise(SIGSTOP) == 0;
        });
        ASSERT_GE(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(status));
        EXPECT_EQ(removeLeftTemporaries(file), stoppedAt == ReplaceStep::named ? 1u : 0u);
        ::kill(child, SIGCONT);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write failed";
        EXPECT_EQ(readFile(file), "new");
        EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"settings.json"});
    }
}

// A start stopped (Ctrl-Z) while it held a writer's fresh temporary costs
// the writer nothing: it makes another and ends; the next start removes the first.
TEST(Files, AStoppedCleanerHoldsNoWrite) {
    test::TempDir dir(true);
    const auto file = ownFile();
    bool stopped = false;
    const pid_t child = replaceInChild(file, "new", [&](ReplaceStep step) {
        if (step == ReplaceStep::named && !stopped) stopped = ::raise(SIGSTOP) == 0;
    });
    ASSERT_GE(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    const auto names = namesIn(file.parent_path());
    ASSERT_EQ(names.size(), 1u);
    const int held = ::open((file.parent_path() / names.front()).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ::kill(child, SIGCONT);
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write failed";
    EXPECT_EQ(readFile(file), "new");
    ::close(held);
    EXPECT_EQ(removeLeftTemporaries(file), 1u);
    EXPECT_EQ(namesIn(file.parent_path()), std::vector<std::string>{"settings.json"});
}

// Where the cleaner may remove: in the program's own folders as every
// writer reaches them, through a link the user made at an own folder but
// never through one below it; nowhere else. A folder it may not clean is
// left as it is, missing ones included.
TEST(Files, TheCleanerRemovesOnlyInTheProgramsOwnFolders) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // Makes the folders; returns the file and where its temporary lies.
        std::function<std::pair<fs::path, fs::path>(const fs::path& outside)> make;
        bool removes;
    };
    const auto folder = [](const fs::path& path) {
        fs::create_directories(path);
        return path;
    };
    const auto linked = [](const fs::path& link, const fs::path& outside) {
        fs::create_directories(link.parent_path());
        fs::create_directories(outside);
        fs::create_symlink(outside, link);
    };
    const Case cases[] = {
        {"an own folder",
         [&](const fs::path&) {
             const auto dir = folder(configDirectory() / "defaults");
             return std::pair{dir / "a.json", dir};
         },
         true},
        {"the top folder itself", [&](const fs::path&) { return std::pair{folder(configDirectory()) / "launch.kept", configDirectory()}; },
         true},
        {"the top folder a link the user made",
         [&](const fs::path& outside) {
             linked(dataDirectory(), outside);
             return std::pair{dataDirectory() / "keychain" / "items.json", folder(outside / "keychain")};
         },
         true},
        {"a link at the folder",
         [&](const fs::path& outside) {
             linked(dataDirectory() / "keychain", outside);
             return std::pair{dataDirectory() / "keychain" / "items.json", outside};
         },
         false},
        {"a link on the way to the folder",
         [&](const fs::path& outside) {
             linked(dataDirectory() / "AppGroup", outside);
             return std::pair{dataDirectory() / "AppGroup" / "group" / "extension.log", folder(outside / "group")};
         },
         false},
        {"a link at the folder, named by a path with a dot-dot",
         [&](const fs::path& outside) {
             linked(configDirectory() / "defaults", outside);
             folder(configDirectory() / "other");
             return std::pair{configDirectory() / "other" / ".." / "defaults" / "a.json", outside};
         },
         false},
        {"a folder outside both",
         [&](const fs::path& outside) { return std::pair{folder(outside) / "settings.json", outside}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir(true);
        const auto [file, holder] = c.make(dir.path() / "outside");
        const std::string temporary = "." + file.filename().string() + ".Ab12Cd";
        std::ofstream(holder / temporary) << "a killed write's";
        std::ofstream(holder / "bystander") << "another program's";
        EXPECT_EQ(removeLeftTemporaries(file), c.removes ? 1u : 0u);
        EXPECT_EQ(std::filesystem::exists(holder / temporary), !c.removes);
        EXPECT_TRUE(std::filesystem::exists(holder / "bystander"));
    }
}

// A folder the cleaner would visit that is not there is not made, nor any on the way.
TEST(Files, TheCleanerMakesNoFolder) {
    test::TempDir dir(true);
    for (const auto& file : {dataDirectory() / "keychain" / "items.json", configDirectory() / "launch.kept"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(removeLeftTemporaries(file), 0u);
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{});
    }
}

// A folder below the program's own that is not a folder of its own says
// what it is; a missing one is made.
TEST(Files, AnOwnFolderThatIsNoFolderOfItsOwnSaysWhatItIs) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& outside)> make;
        std::optional<std::string> problem;
    } cases[] = {
        {"missing", [](const fs::path&, const fs::path&) {}, std::nullopt},
        {"a folder", [](const fs::path& folder, const fs::path&) { fs::create_directory(folder); }, std::nullopt},
        {"a link to a folder", [](const fs::path& folder, const fs::path& outside) { fs::create_symlink(outside, folder); },
         " is a symbolic link"},
        {"a link to nothing",
         [](const fs::path& folder, const fs::path& outside) { fs::create_symlink(outside / "none", folder); },
         " is a symbolic link"},
        {"a file", [](const fs::path& folder, const fs::path&) { std::ofstream(folder) << "x"; }, " is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir(true);
        const fs::path outside = dir.path() / "outside";
        fs::create_directories(outside);
        fs::create_directories(configDirectory());
        const fs::path folder = configDirectory() / "defaults";
        c.make(folder, outside);
        const auto problem = privateDirectoryProblem(folder);
        EXPECT_EQ(problem, c.problem ? std::optional(folder.string() + *c.problem) : std::nullopt);
        EXPECT_EQ(namesIn(outside), std::vector<std::string>{});
    }
}

// Whatever another program put in a file's place reads at once, and says
// what it is instead; a FIFO with no writer never holds the reader.
TEST(Files, AnOwnFileIsReadWithoutBlockingOrFollowingALink) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::optional<std::string> contents;
        std::optional<std::string> problem;
    };
    const auto write = [](std::string text) {
        return [text](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << text; };
    };
    const Case cases[] = {
        {"missing", [](const std::filesystem::path&) {}, std::nullopt, std::nullopt},
        {"empty", write(""), "", std::nullopt},
        {"at the bound", write(std::string(16, 'a')), std::string(16, 'a'), std::nullopt},
        {"over the bound", write(std::string(17, 'a')), std::nullopt, "is larger than 16 bytes"},
        {"a folder", [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }, std::nullopt,
         "is not a regular file"},
        {"a FIFO", [](const std::filesystem::path& file) { ::mkfifo(file.c_str(), 0600); }, std::nullopt,
         "is not a regular file"},
        {"a link to a file", [](const std::filesystem::path& file) {
             std::ofstream(file.string() + ".target") << "x";
             std::filesystem::create_symlink(file.string() + ".target", file);
         },
         std::nullopt, "is a symbolic link"},
        {"a link to /dev/zero",
         [](const std::filesystem::path& file) { std::filesystem::create_symlink("/dev/zero", file); }, std::nullopt,
         "is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const auto file = dir.path() / "own";
        c.make(file);
        const OwnFileRead read = readOwnFile(file, 16);
        EXPECT_EQ(read.contents, c.contents);
        EXPECT_EQ(read.problem, c.problem);
    }
}

}  // namespace
}  // namespace tabloom::plat
