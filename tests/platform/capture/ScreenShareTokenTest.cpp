/*
 * The tests check that ScreenShareToken keeps a token in a file under configDirectory(): the file
 * has mode 0600, the directory 0700, and forget removes the file. A symbolic link at the file's
 * path is replaced on save and not read through on load. load hands back only text that wellFormed
 * accepts.
 */
#include "platform/capture/ScreenShareToken.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/files/Files.h"
#include "support/Slurp.h"
#include "support/TempDir.h"

namespace tabloom::plat {
namespace {

// The form wellFormed accepts: hex digits in groups of 8, 4, 4, 4 and 12, joined by dashes.
constexpr const char* token = "6f1c3f0e-8a52-4c1b-9d5e-2b7f4a9c0d13";

TEST(ScreenShareToken, IsKeptPrivatelyAndReadBack) {
    test::TempDir dir(true);
    EXPECT_FALSE(ScreenShareToken::load());
    std::string problem;
    ASSERT_TRUE(ScreenShareToken::save(token, problem)) << problem;
    EXPECT_EQ(ScreenShareToken::load(), token);
    struct stat about {};
    // lstat, not stat, so that a link at this path would not count as a regular file.
    ASSERT_EQ(::lstat(ScreenShareToken::path().c_str(), &about), 0);
    EXPECT_TRUE(S_ISREG(about.st_mode));
    EXPECT_EQ(about.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(configDirectory().c_str(), &about), 0);
    EXPECT_EQ(about.st_mode & 0777, 0700u);
    ScreenShareToken::forget();
    EXPECT_FALSE(ScreenShareToken::load());
}

TEST(ScreenShareToken, ALinkInItsPlaceIsReplacedNeverWrittenThrough) {
    test::TempDir dir(true);
    ASSERT_TRUE(ensurePrivateDirectory(configDirectory()));
    const auto elsewhere = dir.path() / "elsewhere";
    std::ofstream(elsewhere) << "theirs";
    // The link points at a file that is then filled with a well-formed token, so a load that
    // followed the link would return it.
    ASSERT_EQ(::symlink(elsewhere.c_str(), ScreenShareToken::path().c_str()), 0);
    std::ofstream(elsewhere) << "6f1c3f0e-8a52-4c1b-9d5e-2b7f4a9c0d99";
    EXPECT_FALSE(ScreenShareToken::load()) << "read through a link";
    std::string problem;
    ASSERT_TRUE(ScreenShareToken::save(token, problem)) << problem;
    // save put its own file in place of the link, and the file the link pointed at keeps its text.
    EXPECT_EQ(test::slurp(elsewhere), "6f1c3f0e-8a52-4c1b-9d5e-2b7f4a9c0d99");
    EXPECT_EQ(ScreenShareToken::load(), token);
}

TEST(ScreenShareToken, OnlyATokenOfThePortalsFormIsHandedBack) {
    // Upper-case hex passes. Missing dashes, a digit too few, a trailing character, an underscore
    // for a dash, and a non-hex letter fail, and so does the empty string.
    const struct {
        const char* text;
        bool wellFormed;
    } cases[] = {
        {token, true},
        {"6F1C3F0E-8A52-4C1B-9D5E-2B7F4A9C0D13", true},
        {"", false},
        {"6f1c3f0e8a524c1b9d5e2b7f4a9c0d13", false},
        {"6f1c3f0e-8a52-4c1b-9d5e-2b7f4a9c0d1", false},
        {"6f1c3f0e-8a52-4c1b-9d5e-2b7f4a9c0d13x", false},
        {"6f1c3f0e-8a52-4c1b-9d5e_2b7f4a9c0d13", false},
        {"zf1c3f0e-8a52-4c1b-9d5e-2b7f4a9c0d13", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ScreenShareToken::wellFormed(c.text), c.wellFormed) << c.text;

    test::TempDir dir(true);
    ASSERT_TRUE(ensurePrivateDirectory(configDirectory()));
    // The file is written straight to the token's path, so only load's own check keeps the
    // malformed text from being handed back.
    std::ofstream(ScreenShareToken::path()) << "not a token\n";
    EXPECT_FALSE(ScreenShareToken::load());
}

}  // namespace
}  // namespace tabloom::plat
