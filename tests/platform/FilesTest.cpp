/*
 * Checks two file helpers of the platform layer. rewriteInPlace must keep the new contents whole
 * at the front of the file, even when the process dies between its two steps. readOwnFile must
 * read within a byte bound, and return at once with a problem instead of blocking on or following
 * whatever sits in the file's place. Each case builds its file in a fresh temporary folder, so no
 * case sees another's leftovers.
 */
#include "platform/Files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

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
        // Twenty thousand numbered lines make the old text long, and no stretch of it repeats, so
        // a stale or misplaced half cannot pass for the kept one.
        for (int i = 0; i < 20'000; ++i) old += "old line " + std::to_string(i) + "\n";
        ASSERT_TRUE(writeFileAtomically(file, old));
        // kept is the back half of the old text, so its start differs from the old start and the
        // prefix check below tells the two apart.
        const std::string kept = old.substr(old.size() / 2);

        // The rewrite runs in a forked child, so a SIGKILL between its steps ends only the child
        // and the parent can still inspect the file.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // rewriteInPlace runs this callback between its steps; raising SIGKILL there stops the
            // child with no cleanup at all.
            const bool done = rewriteInPlace(file, kept, [&] {
                if (c.killedBetween) ::raise(SIGKILL);
            });
            ::_exit(done ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A killed child must have died by the signal; a completed one must exit 0, which it does
        // only when rewriteInPlace returned true.
        if (c.killedBetween) {
            ASSERT_TRUE(WIFSIGNALED(status));
        } else {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        // A file that cannot be read becomes "", which fails both checks below.
        const std::string now = readFile(file).value_or("");
        EXPECT_TRUE(now.starts_with(kept)) << "the kept part is whole";
        // Killed between the steps, the file keeps the old length, with kept at its front and the
        // old tail after it; completed, it is cut to exactly kept's size.
        EXPECT_EQ(now.size(), c.killedBetween ? old.size() : kept.size());
    }
}

// Whatever another program put in a file's place reads at once, and says
// what it is instead; a FIFO with no writer never holds the reader.
TEST(Files, AnOwnFileIsReadWithoutBlockingOrFollowingALink) {
    // contents is nullopt whenever nothing was read; problem is nullopt for a plain or missing
    // file, and otherwise holds the text the read gives for the refusal.
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        std::optional<std::string> contents;
        std::optional<std::string> problem;
    };
    // Each call copies text into the returned maker, so every case owns its own contents.
    const auto write = [](std::string text) {
        return [text](const std::filesystem::path& file) { std::ofstream(file, std::ios::binary) << text; };
    };
    // The bound passed below is 16, so 16 bytes read whole and 17 are refused.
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
             // A link to an ordinary regular file is refused as well, so the refusal does not
             // depend on the target's kind.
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
