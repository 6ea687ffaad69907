/*
 * Tests ExtensionLog, which stamps each line with the clock's local time at the moment of the
 * call. It appends the line, on a queue of the manual scheduler, to a file whose path a callback
 * supplies. The plain fixture writes extension.log into a temporary folder. The folder fixture
 * locates the file with ExtensionLog::fileIn inside a "group" folder. The cases cover stamps and
 * order, trimming a file past trimAbove down to its last keepBytes, writing when the folder is
 * read-only or its mode cannot change, and dropping lines when there is no location.
 */
#include "broadcast/ExtensionLog.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "platform/base/ManualScheduler.h"
#include "platform/files/Files.h"
#include "support/ReadOnlyFolder.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

// info starts zeroed, so a failed stat gives inode 0.
ino_t inodeOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

class ExtensionLogTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return dir.path() / "extension.log"; }
    // A missing file reads as "<missing>", so a failure shows it instead of an empty string.
    std::string contents() const { return plat::readFile(file()).value_or("<missing>"); }
    ExtensionLog makeLog() {
        return ExtensionLog(scheduler.makeQueue("tabloom.extension-log"), scheduler.clock(),
                            [this] { return std::optional(file()); });
    }

    test::TempDir dir;
    plat::ManualScheduler scheduler;
};

TEST_F(ExtensionLogTest, StampsEachLineAtItsCallAndKeepsCallOrder) {
    // 9 March, 14:03:07.042 local time.
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 9;
    tm.tm_hour = 14;
    tm.tm_min = 3;
    tm.tm_sec = 7;
    tm.tm_isdst = -1;
    // mktime reads the fields as local time, with tm_isdst -1 letting it decide daylight saving.
    // The stamps then print those same fields, and the extra 42 ms gives the .042 fraction.
    scheduler.manualClock().setWallMs(static_cast<std::int64_t>(std::mktime(&tm)) * 1000 + 42);

    auto log = makeLog();
    log.log("扩展停止");
    scheduler.manualClock().advance(0.5);
    // The stamps are taken at each call, so the advances of 0.5 s and 0.001 s give .542 and .543.
    // A line containing a newline keeps a single stamp.
    log.log("two\nlines");
    scheduler.manualClock().advance(0.001);
    log.log("third");
    EXPECT_FALSE(std::filesystem::exists(file())) << "nothing is written on the caller's thread";

    scheduler.runUntilIdle();
    EXPECT_EQ(contents(),
              "03-09 14:03:07.042 扩展停止\n"
              "03-09 14:03:07.542 two\nlines\n"
              "03-09 14:03:07.543 third\n");
}

TEST_F(ExtensionLogTest, TrimsOnlyAFileLargerThanTheLimitToItsTail) {
    struct Case {
        std::size_t size;
        bool trimmed;
    };
    // A file of exactly trimAbove bytes is kept whole. One byte more cuts it to its last keepBytes
    // bytes before the new line is appended.
    for (const Case& c : {Case{ExtensionLog::trimAbove, false}, Case{ExtensionLog::trimAbove + 1, true}}) {
        SCOPED_TRACE(c.size);
        // Distinct bytes so the kept tail can be recognised.
        std::string old(c.size, '\0');
        for (std::size_t i = 0; i < old.size(); ++i) {
            // Letters cycle through a to z by position, so an offset in the tail can be
            // recognised.
            old[i] = static_cast<char>('a' + i % 26);
        }
        ASSERT_TRUE(plat::writeFileAtomically(file(), old));

        auto log = makeLog();
        log.log("next");
        scheduler.runUntilIdle();

        const std::string expectedHead = c.trimmed ? old.substr(old.size() - ExtensionLog::keepBytes) : old;
        const std::string now = contents();
        // Besides the kept bytes, the new line adds a stamp, whose length is taken from stamp(0),
        // plus the 6 bytes " next\n".
        ASSERT_EQ(now.size(), expectedHead.size() + ExtensionLog::stamp(0).size() + 6);
        EXPECT_EQ(now.substr(0, expectedHead.size()), expectedHead);
        EXPECT_EQ(now.substr(now.size() - 6), " next\n");
    }
}

TEST_F(ExtensionLogTest, InAReadOnlyFolderTheTrimWritesOverTheFileAndKeepsItsBound) {
    // One byte over trimAbove, so the very first write trims.
    std::string old(ExtensionLog::trimAbove + 1, 'o');
    ASSERT_TRUE(plat::writeFileAtomically(file(), old));
    const auto inode = inodeOf(file());
    auto log = makeLog();
    {
        test::ReadOnlyFolder readOnly(dir.path());
        // A read-only folder leaves no room for a replacement file, so every trim must rewrite the
        // existing file. 2000 lines of 300 bytes push it past trimAbove again and again.
        for (int i = 0; i < 2000; ++i) log.log(std::string(300, 'x'));
        scheduler.runUntilIdle();
    }
    EXPECT_EQ(inodeOf(file()), inode) << "the same file, written over";
    // The extra 400 bytes leave room for about one stamped 300-byte line past the limit.
    EXPECT_LE(std::filesystem::file_size(file()), ExtensionLog::trimAbove + 400) << "trimmed in place, again and again";
    EXPECT_EQ(contents().substr(contents().size() - 5), "xxxx\n");
}

// The app group's folder, located as the capture process does.
class ExtensionLogFolderTest : public ExtensionLogTest {
protected:
    std::filesystem::path container() const { return dir.path() / "group"; }
    ExtensionLog makeLog() {
        return ExtensionLog(scheduler.makeQueue("tabloom.extension-log"), scheduler.clock(),
                            [this] { return ExtensionLog::fileIn(container()); });
    }
    std::string contents() const { return plat::readFile(container() / "extension.log").value_or("<missing>"); }
    std::filesystem::perms mode() const {
        // Masking with perms::mask keeps only the permission bits for comparison.
        return std::filesystem::status(container()).permissions() & std::filesystem::perms::mask;
    }
};

TEST_F(ExtensionLogFolderTest, AFolderTheUserMadeReadOnlyStaysSoAndItsFileStillTakesLines) {
    auto log = makeLog();
    log.log("扩展启动");
    scheduler.runUntilIdle();
    EXPECT_EQ(mode(), std::filesystem::perms::owner_all) << "made private once";
    {
        test::ReadOnlyFolder readOnly(container());
        // Lines still append to the existing file, because a read-only folder does not stop writes
        // to a file already inside it.
        for (int i = 0; i < 3; ++i) log.log("line " + std::to_string(i));
        scheduler.runUntilIdle();
        EXPECT_EQ(mode(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec)
            << "no line makes it writable again";
    }
    EXPECT_NE(contents().find("扩展启动\n"), std::string::npos);
    EXPECT_NE(contents().find("line 2\n"), std::string::npos);
}

// Takes CAP_FOWNER from the calling thread while it lasts: root then cannot
// change the mode of a folder it does not own.
class WithoutFolderOwnerPower {
public:
    WithoutFolderOwnerPower() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        reduced[0].effective &= ~(1u << CAP_FOWNER);
        ::syscall(SYS_capset, &header_, reduced);
    }
    ~WithoutFolderOwnerPower() { ::syscall(SYS_capset, &header_, saved_); }

private:
    // Version 3 spreads capabilities over two data words. Pid 0 names the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
};

TEST_F(ExtensionLogFolderTest, AFolderWhoseModeCannotBeChangedStillTakesEveryLine) {
    if (::getuid() != 0) GTEST_SKIP() << "giving the folder to another user needs root";
    // The folder gets full permissions and then another user's ids. Changing its mode then needs
    // CAP_FOWNER, which is taken away while the lines are written.
    std::filesystem::create_directory(container());
    std::filesystem::permissions(container(), std::filesystem::perms::all);
    ASSERT_EQ(::chown(container().c_str(), 65534, 65534), 0);
    auto log = makeLog();
    {
        WithoutFolderOwnerPower powerless;
        log.log("扩展启动");
        log.log("编码器已建");
        scheduler.runUntilIdle();
        EXPECT_EQ(mode(), std::filesystem::perms::all) << "the mode could not change";
    }
    EXPECT_NE(contents().find(" 扩展启动\n"), std::string::npos) << contents();
    EXPECT_NE(contents().find(" 编码器已建\n"), std::string::npos) << contents();
}

TEST_F(ExtensionLogTest, DropsLinesWithoutAFileLocation) {
    // With no location, each line is dropped and the temporary folder stays empty.
    ExtensionLog log(scheduler.makeQueue("tabloom.extension-log"), scheduler.clock(),
                     [] { return std::optional<std::filesystem::path>(); });
    log.log("lost");
    scheduler.runUntilIdle();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace tabloom
