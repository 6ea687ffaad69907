/*
 * Checks DiagFile, a diagnostics log that stamps each line when it is appended and writes it later
 * on a scheduler queue. Shared lines go to a live diag.log that is archived under its day at
 * midnight or at start-up; majsoul-route lines go to majsoul-diag.log, which never rolls. Files
 * over the cap are trimmed to a head and their newest half, consecutive repeats become count
 * lines, and the queue is bounded by lines and bytes, with a count of what it dropped. The
 * ManualScheduler supplies both the wall clock and the queue, so tests set the time before each
 * append and decide when writes happen.
 */
#include "core/DiagFile.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <random>

#include "platform/base/Calendar.h"

#include "core/DiagLog.h"
#include "core/LogFiles.h"
#include "core/RepeatedLines.h"
#include "platform/base/ManualScheduler.h"
#include "support/ReadOnlyFolder.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

namespace fs = std::filesystem;
using test::localMs;
using test::readText;
using test::setModified;
using test::writeText;
using Lines = std::vector<std::string>;

// localMs with a date alone gives noon local time: the stamps below read 12:00:00.000 for march10.
const std::int64_t march10 = localMs(2025, 3, 10);

// The first line of a live log that carries a day on after an archive, stamped with the new day.
std::string continuation(const std::string& day) { return "──── 跨日续写 " + day + " ────"; }

class DiagFileTest : public ::testing::Test {
protected:
    fs::path path(const std::string& name) const { return temp.path() / name; }

    // The clock is set first because start-up compares existing files with the current day.
    std::unique_ptr<DiagFile> start(std::int64_t now) {
        setTime(now);
        return std::make_unique<DiagFile>(temp.path(), scheduler);
    }
    void setTime(std::int64_t wallMs) { scheduler.manualClock().setWallMs(wallMs); }
    // Appends a line stamped at `wallMs` and lets the log queue write it.
    void appendAt(DiagFile& file, std::int64_t wallMs, const std::string& line,
                  std::optional<DiagFile::Route> route = std::nullopt) {
        setTime(wallMs);
        file.append(line, route);
        scheduler.runUntilIdle();
    }
    Lines lines(const std::string& name) const { return test::unstampedLines(path(name)); }
    bool exists(const std::string& name) const { return fs::exists(path(name)); }

    struct Step {
        std::string line;
        DiagFile::Route route;
        std::int64_t wallMs;
        bool runAfter;  // the queue runs after it even in a burst
    };
    // The files that `steps` leave, written one at a time or in bursts.
    std::vector<std::string> written(const std::vector<Step>& steps, bool oneByOne) {
        test::TempDir dir;
        setTime(steps.front().wallMs);
        {
            DiagFile file(dir.path(), scheduler);
            for (const Step& step : steps) {
                setTime(step.wallMs);
                file.append(step.line, step.route);
                // Run one by one, the queue runs after every step; in bursts, it runs only after
                // steps marked runAfter.
                if (oneByOne || step.runAfter) scheduler.runUntilIdle();
            }
            // Ends the open runs with their counts; the manual queue runs it.
            file.flush(std::chrono::milliseconds(0));
            scheduler.runUntilIdle();
        }
        std::vector<std::string> files;
        for (const char* name : {"diag.log", "diag-2025-03-10.log", "majsoul-diag.log"})
            files.push_back(readText(dir.path() / name).value_or(""));
        return files;
    }

    test::TempDir temp;
    plat::ManualScheduler scheduler;
};

TEST_F(DiagFileTest, MidnightArchivesTheDayAndContinuesInANewLiveLog) {
    auto file = start(march10);
    // Both are stamped when appended, before the queue runs.
    setTime(localMs(2025, 3, 10, 23, 59, 59, 999));
    file->append("[t] before");
    setTime(localMs(2025, 3, 11, 0, 0, 0, 0));
    file->append("[t] after");
    // Nothing reaches disk until the queue runs.
    EXPECT_FALSE(exists("diag.log"));
    scheduler.runUntilIdle();

    // The day comes from each line's stamp, not from when the queue writes it. So "before" goes to
    // the archive and "after" opens the new live log behind a continuation line.
    EXPECT_EQ(readText(path("diag-2025-03-10.log")), "2025-03-10 23:59:59.999 [t] before\n");
    EXPECT_EQ(readText(path("diag.log")), "2025-03-11 00:00:00.000 " + continuation("2025-03-11") +
                                              "\n2025-03-11 00:00:00.000 [t] after\n");
}

TEST_F(DiagFileTest, StartUpArchivesALiveLogOfAnotherDayUnderItsOwnDay) {
    struct Case {
        std::int64_t modified;
        const char* archive;  // nullptr: diag.log stays
    };
    // A live log last modified on another day, earlier or later, is archived under that modified
    // day. One from 1 am of the current day stays.
    const Case cases[] = {
        {localMs(2025, 3, 9, 18), "diag-2025-03-09.log"},
        {localMs(2025, 3, 11, 8), "diag-2025-03-11.log"},  // the clock was set back
        {localMs(2025, 3, 10, 1), nullptr},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        writeText(dir.path() / "diag.log", "old\n", c.modified);
        setTime(march10);
        DiagFile file(dir.path(), scheduler);
        if (c.archive) {
            EXPECT_EQ(readText(dir.path() / c.archive), "old\n") << c.archive;
            EXPECT_FALSE(fs::exists(dir.path() / "diag.log"));
        } else {
            EXPECT_EQ(readText(dir.path() / "diag.log"), "old\n");
        }
    }
}

TEST_F(DiagFileTest, ArchivingIntoAnExistingDayFileAppendsAndRemovesTheSource) {
    writeText(path("diag-2025-03-09.log"), "first\n");
    writeText(path("diag.log"), "second\n", localMs(2025, 3, 9));
    auto file = start(march10);
    // Archiving appends to the existing archive and then removes diag.log.
    EXPECT_EQ(readText(path("diag-2025-03-09.log")), "first\nsecond\n");
    EXPECT_FALSE(exists("diag.log"));
}

TEST_F(DiagFileTest, PreviousLogIsArchivedAtStartUpAndListedBeforeTheLiveLog) {
    writeText(path("diag.prev.log"), "from before\n", march10);
    auto file = start(march10);
    // Start-up archives diag.prev.log under its modified day, here the current one.
    EXPECT_FALSE(exists("diag.prev.log"));
    appendAt(*file, march10 + 1, "[t] now");
    // The live log's listed day follows its modified time, so that time is set on the test clock
    // after the real write.
    setModified(path("diag.log"), march10 + 1);

    auto logs = DiagFile::availableLogs(temp.path());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].day, "2025-03-10");
    // A day lists its archive before the live log, and its bytes are their sum.
    EXPECT_EQ(logs[0].urls, (std::vector<fs::path>{path("diag-2025-03-10.log"), path("diag.log")}));
    EXPECT_EQ(logs[0].bytes, static_cast<std::int64_t>(fs::file_size(path("diag-2025-03-10.log")) +
                                                        fs::file_size(path("diag.log"))));
}

TEST_F(DiagFileTest, FailedArchiveAtARollKeepsTheLiveLogAndRetriesAfterAMinute) {
    auto file = start(march10);
    appendAt(*file, march10, "[t] a");
    // A folder at the archive's path makes the archive write fail.
    fs::create_directory(path("diag-2025-03-10.log"));  // the archive cannot be written

    appendAt(*file, localMs(2025, 3, 11, 0, 0, 0), "[t] b");
    // The failed roll leaves both lines in the live log, with no continuation line.
    EXPECT_EQ(lines("diag.log"), (Lines{"[t] a", "[t] b"}));

    fs::remove(path("diag-2025-03-10.log"));
    appendAt(*file, localMs(2025, 3, 11, 0, 0, 59, 999), "[t] c");
    // The retry waits a full minute from the failed attempt at midnight, so 59.999 s is too soon.
    EXPECT_FALSE(exists("diag-2025-03-10.log")) << "retried before a minute had passed";

    appendAt(*file, localMs(2025, 3, 11, 0, 1, 0), "[t] d");
    // At one minute the archive takes a, b and c, all of which were still in the live log, and d
    // starts the new log.
    EXPECT_EQ(test::unstampedLines(path("diag-2025-03-10.log")), (Lines{"[t] a", "[t] b", "[t] c"}));
    EXPECT_EQ(lines("diag.log"), (Lines{continuation("2025-03-11"), "[t] d"}));
}

TEST_F(DiagFileTest, FailedArchiveAtStartUpIsRetriedByTheFirstLine) {
    writeText(path("diag.log"), "yesterday\n", localMs(2025, 3, 9));
    fs::create_directory(path("diag-2025-03-09.log"));
    auto file = start(march10);
    EXPECT_EQ(readText(path("diag.log")), "yesterday\n");

    fs::remove(path("diag-2025-03-09.log"));
    // A failure at start-up sets no minute's wait: the first line, at the same instant, retries
    // and succeeds.
    appendAt(*file, march10, "[t] today");
    EXPECT_EQ(readText(path("diag-2025-03-09.log")), "yesterday\n");
    EXPECT_EQ(lines("diag.log"), (Lines{continuation("2025-03-10"), "[t] today"}));
}

TEST_F(DiagFileTest, RollWithoutALiveLogFilesTheNewDayUnderTheNewDay) {
    auto file = start(march10);
    appendAt(*file, march10, "[t] mahjong", DiagFile::Route::majsoul);
    // Majsoul-route lines never create diag.log.
    EXPECT_FALSE(exists("diag.log"));

    appendAt(*file, localMs(2025, 3, 11, 9), "[t] eleventh");
    // With no live log, the roll has nothing to archive and writes no continuation line.
    EXPECT_FALSE(exists("diag-2025-03-10.log"));
    EXPECT_EQ(lines("diag.log"), (Lines{"[t] eleventh"}));

    appendAt(*file, localMs(2025, 3, 12, 9), "[t] twelfth");
    EXPECT_EQ(lines("diag-2025-03-11.log"), (Lines{"[t] eleventh"}));
    EXPECT_EQ(lines("diag.log"), (Lines{continuation("2025-03-12"), "[t] twelfth"}));
}

// The line between a trimmed file's head and its newest half, stamped at `wallMs`.
std::string trimmedLine(std::int64_t wallMs) {
    return plat::formatTimestamp(wallMs) + " " + DiagFile::trimmedText() + "\n";
}

TEST_F(DiagFileTest, FileOverTheCapKeepsItsHeadAndWhatFollowsTheFirstLineFeedAfterItsMiddle) {
    // "yyyy-MM-dd HH:mm:ss.SSS [t] new\n"
    const std::string added = "2025-03-10 12:00:00.000 [t] new\n";
    const std::size_t cap = DiagFile::maxFileBytes;

    // 81920 numbered lines of 64 bytes: 5 MiB.
    std::string numbered;
    for (int i = 0; i < 81920; ++i) {
        char line[65];
        std::snprintf(line, sizeof line, "%-63d\n", i);
        numbered += line;
    }
    struct Case {
        const char* name;
        DiagFile::Route route;
        std::string before;
        std::string after;
    };
    // The head's bound falls at the start of line 8192: the head ends with it.
    static_assert(DiagFile::keptHeadBytes == 8192 * 64);
    const std::string head = numbered.substr(0, 8193 * 64);
    const Case cases[] = {
        // The middle falls inside line 40960; line 40961 begins the kept part.
        {"numbered lines", DiagFile::Route::shared, numbered,
         head + trimmedLine(march10) + numbered.substr(40961 * 64) + added},
        {"the mahjong log too", DiagFile::Route::majsoul, numbered,
         head + trimmedLine(march10) + numbered.substr(40961 * 64) + added},
        // The stamp of the first line kept after the middle.
        {"stamped lines", DiagFile::Route::shared, head + std::string(4 << 20, 'z') + "\n" + added + added,
         head + trimmedLine(march10) + added + added + added},
        {"a head line that reaches past the middle is not kept", DiagFile::Route::shared,
         "a\n" + std::string(4 << 20, 'h') + "\nlast\n", "last\n" + added},
        {"no line feed after the middle", DiagFile::Route::majsoul, "a\n" + std::string(5 << 20, 'x'), ""},
        {"exactly at the cap", DiagFile::Route::shared, std::string(cap - added.size(), 'y'),
         std::string(cap - added.size(), 'y') + added},
        {"one byte over", DiagFile::Route::shared, std::string(cap - added.size(), 'y') + "\n", added},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // The shared route writes diag.log, and the majsoul route writes majsoul-diag.log.
        const char* name = c.route == DiagFile::Route::shared ? "diag.log" : "majsoul-diag.log";
        writeText(dir.path() / name, c.before, march10);
        setTime(march10);
        DiagFile file(dir.path(), scheduler);
        file.append("[t] new", c.route);
        scheduler.runUntilIdle();
        auto after = readText(dir.path() / name);
        ASSERT_TRUE(after);
        EXPECT_EQ(after->size(), c.after.size());
        EXPECT_TRUE(*after == c.after);
        // A trimmed file keeps owner-only permissions.
        EXPECT_EQ(test::modeOf(dir.path() / name), 0600u);

        // The next line lands after the kept part; a second trim keeps the same head and one line between.
        file.append("[t] next", c.route);
        scheduler.runUntilIdle();
        EXPECT_EQ(test::unstampedLines(dir.path() / name).back(), "[t] next");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "a temporary file was left behind";
        // Cases whose head was dropped have no head to compare on a second trim.
        if (!c.after.starts_with(head)) continue;
        // Appends lines of about 4 KB until the size first falls, which is the second trim.
        for (std::uintmax_t i = 0, size = 0; fs::file_size(dir.path() / name) >= size; ++i) {
            size = fs::file_size(dir.path() / name);
            file.append("[t] more " + std::to_string(i) + std::string(4000, '.'), c.route);
            scheduler.runUntilIdle();
        }
        const std::string again = readText(dir.path() / name).value_or("");
        EXPECT_TRUE(again.starts_with(head + trimmedLine(march10)));
        // The first marker fell in the removed half, so the text appears once and its first and
        // last positions agree.
        EXPECT_EQ(again.find(DiagFile::trimmedText()), again.rfind(DiagFile::trimmedText())) << "one line between";
    }
}

TEST_F(DiagFileTest, KeepsSevenDaysOfArchivesAndTouchesNoOtherFile) {
    const char* untouched[] = {"diag-notes.log", "diag-2025_03_01.log", "diag-2025-3-1.log", "other-2025-03-01.log",
                               "diag-2025-03-01.txt"};
    // Names that do not match diag-YYYY-MM-DD.log exactly are never pruned.
    for (const char* name : untouched) writeText(path(name), "keep\n");
    for (const char* day : {"2025-03-02", "2025-03-03", "2025-03-04"})
        writeText(path("diag-" + std::string(day) + ".log"), "x\n");

    // Starting on the 9th keeps archives from the 3rd on, seven days counting the current one, and
    // removes the 2nd.
    auto file = start(localMs(2025, 3, 9));
    EXPECT_FALSE(exists("diag-2025-03-02.log"));
    EXPECT_TRUE(exists("diag-2025-03-03.log"));

    // Each successful roll prunes again.
    appendAt(*file, localMs(2025, 3, 9, 20), "[t] ninth");
    appendAt(*file, localMs(2025, 3, 10, 0, 0, 1), "[t] tenth");
    // The roll to the 10th moves the window: the 3rd goes and the 4th stays.
    EXPECT_FALSE(exists("diag-2025-03-03.log"));
    EXPECT_TRUE(exists("diag-2025-03-04.log"));
    EXPECT_TRUE(exists("diag-2025-03-09.log"));
    for (const char* name : untouched) EXPECT_TRUE(exists(name)) << name;
}

TEST_F(DiagFileTest, MahjongLogNeverRollsAndGoesWholeWhenAWeekOld) {
    auto file = start(localMs(2025, 3, 9));
    appendAt(*file, localMs(2025, 3, 9, 23, 59), "[t] ninth", DiagFile::Route::majsoul);
    appendAt(*file, localMs(2025, 3, 10, 0, 1), "[t] tenth", DiagFile::Route::majsoul);
    EXPECT_EQ(lines("majsoul-diag.log"), (Lines{"[t] ninth", "[t] tenth"}));
    // The majsoul log did not roll at midnight, so no archive was made.
    EXPECT_FALSE(exists("diag-2025-03-09.log"));
    file.reset();

    struct Case {
        std::int64_t modified;
        bool kept;
    };
    // Started at noon on the 10th, the majsoul log stays if it was last modified after the start
    // of the 4th. It is deleted whole if it was modified in the last second of the 3rd.
    for (Case c : {Case{localMs(2025, 3, 4, 0, 0, 1), true}, Case{localMs(2025, 3, 3, 23, 59, 59), false}}) {
        setModified(path("majsoul-diag.log"), c.modified);
        // Start-up alone does the check; the returned file is dropped at once.
        start(march10);
        EXPECT_EQ(exists("majsoul-diag.log"), c.kept);
    }
}

TEST_F(DiagFileTest, AvailableLogsListsNonEmptyDaysNewestFirst) {
    EXPECT_TRUE(DiagFile::availableLogs(temp.path()).empty());
    EXPECT_TRUE(DiagFile::availableLogs(temp.path() / "missing").empty());
    // An empty live log is not listed.
    writeText(path("diag.log"), "");
    EXPECT_TRUE(DiagFile::availableLogs(temp.path()).empty());

    writeText(path("diag-2025-03-08.log"), "eight");
    writeText(path("diag-2025-03-09.log"), "");
    writeText(path("diag-notes.log"), "notes");
    writeText(path("majsoul-diag.log"), "mahjong");
    writeText(path("diag.prev.log"), "previous");
    // The live log counts for the day of its modified time.
    writeText(path("diag.log"), "live!!\n", march10);
    writeText(path("diag-2025-03-10.log"), "ten");

    auto logs = DiagFile::availableLogs(temp.path());
    // Empty days, diag.prev.log, majsoul-diag.log and other names are left out. The 10th's bytes
    // are 3 + 7 = 10.
    EXPECT_EQ(logs, (std::vector<DiagFile::DayLog>{
                        {"2025-03-10", {path("diag-2025-03-10.log"), path("diag.log")}, 10},
                        {"2025-03-08", {path("diag-2025-03-08.log")}, 5},
                    }));
}

TEST_F(DiagFileTest, DefaultsToAPrivateDocumentsFolder) {
    test::TempDir home(true);
    // With no folder given, the log goes to the documents directory, which is made owner-only, as
    // its file is.
    DiagFile file(std::nullopt, scheduler);
    EXPECT_EQ(file.dir(), plat::documentsDirectory());
    EXPECT_EQ(file.url(), plat::documentsDirectory() / "diag.log");
    EXPECT_EQ(test::modeOf(file.dir()), 0700u);

    file.append("[t] hello");
    scheduler.runUntilIdle();
    EXPECT_EQ(test::modeOf(file.url()), 0600u);
    auto logs = DiagFile::availableLogs(std::nullopt);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].urls, std::vector<fs::path>{file.url()});
}

TEST_F(DiagFileTest, WithoutDocumentsLogsGoToAPrivateTemporaryFolderThatIsNotListed) {
    test::TempDir home(true);
    // A plain file where the data folder should be makes the documents folder unusable.
    writeText(home.path() / "data", "a file where the data folder should be");
    DiagFile file(std::nullopt, scheduler);
    // The fallback is a new subfolder of the system temporary folder, not the temporary folder
    // itself.
    fs::path tmp = fs::temp_directory_path();
    EXPECT_EQ(file.dir().parent_path(), tmp);
    EXPECT_NE(file.dir(), tmp);
    EXPECT_EQ(test::modeOf(file.dir()), 0700u);

    file.append("[t] kept somewhere");
    scheduler.runUntilIdle();
    EXPECT_EQ(test::unstampedLines(file.url()), Lines{"[t] kept somewhere"});
    EXPECT_TRUE(DiagFile::availableLogs(std::nullopt).empty());
    // The fallback folder is removed by hand because it is not inside the TempDir.
    fs::remove_all(file.dir());
}

// The flag picks between the first count of a run and a later count for a run that was already
// counted.
std::string repeated(std::uint64_t repeats) { return RepeatedLines::countText(repeats, false); }
std::string repeatedAgain(std::uint64_t repeats) { return RepeatedLines::countText(repeats, true); }

// The repeats the count lines of a file add up to.
std::uint64_t countedRepeats(const Lines& lines) {
    std::uint64_t sum = 0;
    for (const auto& line : lines) {
        auto at = line.find("重复 ");
        if (line.starts_with("──── 上一行") && at != std::string::npos)
            sum += std::stoull(line.substr(at + std::string("重复 ").size()));
    }
    return sum;
}

TEST_F(DiagFileTest, AnHourOfOneRepeatedLineAtAThousandASecondLeavesTheDayInPlace) {
    auto file = start(localMs(2025, 3, 10, 9));
    DiagLog app("app", *file), login("com.ferrowick.ios", "login", *file);
    app.logShared("启动 v1.0(7) 环境=prod 服务器=wss://gw.test 平台=wpk");
    login.log("登录成功");
    app.log("开播 → 新会话 0f3c");
    scheduler.runUntilIdle();

    constexpr int perSecond = 1000;
    constexpr int seconds = 3600;
    const std::int64_t floodStart = localMs(2025, 3, 10, 9, 0, 1);
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < perSecond; ++i) {
            // Lines come one millisecond apart, a thousand to the second, for an hour: 3,600,000
            // in all.
            setTime(floodStart + s * 1000 + i);
            // As uplink.log() hands it over, without a system-log copy each time.
            file->append("[uplink] 忽略下行二进制帧 10 字节");
        }
        scheduler.runUntilIdle();
    }
    appendAt(*file, localMs(2025, 3, 10, 10, 0, 2), "[app] 会话结束");

    const Lines got = lines("diag.log");
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(Lines(got.begin(), got.begin() + 4),
              (Lines{"[app] 启动 v1.0(7) 环境=prod 服务器=wss://gw.test 平台=wpk", "[login] 登录成功",
                     "[app] 开播 → 新会话 0f3c", "[uplink] 忽略下行二进制帧 10 字节"}));
    EXPECT_EQ(got.back(), "[app] 会话结束");
    EXPECT_EQ(got.size(), 4u + 60u + 1u) << "one count a minute";
    // The repeats add up to 3,599,999: 60,000 in the first count, 58 later counts of 60,000, and
    // 59,999 in the last, written when the end line breaks the run.
    EXPECT_EQ(got[4], repeated(60'000));
    EXPECT_EQ(got[5], repeatedAgain(60'000));
    EXPECT_EQ(got[got.size() - 2], repeatedAgain(60'000 - 1));
    EXPECT_EQ(countedRepeats(got), std::uint64_t{perSecond} * seconds - 1);
    EXPECT_LT(fs::file_size(path("diag.log")), 8u * 1024);
}

TEST_F(DiagFileTest, OnlyConsecutiveRepeatsInOneFileAreCounted) {
    auto file = start(march10);
    for (const char* line : {"[t] A", "[t] B", "[t] A", "[t] B", "[t] B", "[t] B", "[t] A"})
        appendAt(*file, march10, line);
    // A line of the other file does not end a run.
    appendAt(*file, march10, "[t] A");
    appendAt(*file, march10, "[t] mahjong", DiagFile::Route::majsoul);
    appendAt(*file, march10, "[t] mahjong", DiagFile::Route::majsoul);
    appendAt(*file, march10, "[t] A");
    appendAt(*file, march10, "[t/WRN] A");
    // In the first list only the three Bs in a row repeat, giving B and a count of 2. The three As
    // at the end form one run across the majsoul lines, and [t/WRN] A, a different line, ends it.
    EXPECT_EQ(lines("diag.log"),
              (Lines{"[t] A", "[t] B", "[t] A", "[t] B", repeated(2), "[t] A", repeated(2), "[t/WRN] A"}));
    EXPECT_EQ(lines("majsoul-diag.log"), (Lines{"[t] mahjong"})) << "its count waits for the run to end";
}

TEST_F(DiagFileTest, FlushWritesTheOpenCountsAndTheNextRepeatStartsAgain) {
    auto file = start(march10);
    for (int i = 0; i < 4; ++i) appendAt(*file, march10 + i, "[t] again");
    for (int i = 0; i < 4; ++i) appendAt(*file, march10 + i, "[t] mahjong", DiagFile::Route::majsoul);
    EXPECT_FALSE(file->flush(std::chrono::milliseconds(0))) << "the queue runs in the test's time";
    scheduler.runUntilIdle();
    EXPECT_EQ(lines("diag.log"), (Lines{"[t] again", repeated(3)}));
    EXPECT_EQ(lines("majsoul-diag.log"), (Lines{"[t] mahjong", repeated(3)}));
    const std::string text = readText(path("diag.log")).value_or("");
    // After the first line, the next 24 bytes of the count line are its stamp and a space, at the
    // last repeat's time, march10 + 3.
    EXPECT_EQ(text.substr(text.find('\n') + 1, 24), "2025-03-10 12:00:00.003 ") << "stamped with the last repeat";

    // After the flush, a repeat starts a new run, so the line is written out again before it is
    // counted.
    appendAt(*file, march10 + 5, "[t] again");
    appendAt(*file, march10 + 6, "[t] again");
    file.reset();  // the end of the process
    // Destruction writes the open count of 1.
    EXPECT_EQ(lines("diag.log"), (Lines{"[t] again", repeated(3), "[t] again", repeated(1)}));
    EXPECT_EQ(lines("majsoul-diag.log"), (Lines{"[t] mahjong", repeated(3)}));
}

TEST_F(DiagFileTest, ARunAcrossMidnightIsCountedInEachDaysOwnFile) {
    auto file = start(march10);
    appendAt(*file, localMs(2025, 3, 10, 23, 59, 58), "[t] flood");
    appendAt(*file, localMs(2025, 3, 10, 23, 59, 59, 500), "[t] flood");
    appendAt(*file, localMs(2025, 3, 10, 23, 59, 59, 999), "[t] flood");
    appendAt(*file, localMs(2025, 3, 11, 0, 0, 0, 1), "[t] flood");
    appendAt(*file, localMs(2025, 3, 11, 0, 0, 30), "[t] flood");
    appendAt(*file, localMs(2025, 3, 11, 0, 1, 0), "[t] other");

    // On the 10th, the three lines become one line and a count of 2 stamped at 23:59:59.999. In
    // the new day the line is written again and counted from there.
    EXPECT_EQ(readText(path("diag-2025-03-10.log")),
              "2025-03-10 23:59:58.000 [t] flood\n"
              "2025-03-10 23:59:59.999 " + repeated(2) + "\n");
    EXPECT_EQ(lines("diag.log"), (Lines{continuation("2025-03-11"), "[t] flood", repeated(1), "[t] other"}));
}

// Lines wait for the log's thread in bursts: a burst written at once leaves
// the same files, repeat counts and all, as the same lines one at a time.
TEST_F(DiagFileTest, BurstsLeaveTheSameFilesAsLinesOneAtATime) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::vector<Step> steps;
        // Twenty seeded runs of 300 steps, with a third of the steps on the majsoul route, so
        // bursts mix both files.
        for (int i = 0; i < 300; ++i) {
            // Few distinct lines, so runs of repeats start and end often.
            steps.push_back({"[t] line " + std::to_string(random() % 4),
                             random() % 3 == 0 ? DiagFile::Route::majsoul : DiagFile::Route::shared, march10,
                             random() % 5 == 0});
        }
        const auto single = written(steps, true);
        EXPECT_EQ(written(steps, false), single);
        EXPECT_FALSE(single[0].empty());
    }
}

// As above, with time passing between lines: runs are counted once a minute
// and a night's roll falls inside bursts.
TEST_F(DiagFileTest, BurstsOverTimeLeaveTheSameFilesAsLinesOneAtATime) {
    int againCounts = 0;
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::vector<Step> steps;
        std::int64_t t = localMs(2025, 3, 10, 23, 50);
        for (int i = 0; i < 400; ++i) {
            // Starting at 23:50, one step in four jumps up to 90 s, so runs can outlive a minute
            // and the roll to the 11th falls among the steps.
            t += random() % 4 == 0 ? static_cast<std::int64_t>(random() % 90'000) : static_cast<std::int64_t>(random() % 2000);
            steps.push_back({"[t] line " + std::to_string(random() % 3),
                             random() % 4 == 0 ? DiagFile::Route::majsoul : DiagFile::Route::shared, t,
                             random() % 6 == 0});
        }
        const auto single = written(steps, true);
        EXPECT_EQ(written(steps, false), single);
        EXPECT_FALSE(single[0].empty() || single[1].empty()) << "the night's roll";
        // Counts the seeds whose diag.log holds a count for a run that was already counted once.
        againCounts += single[0].find("上一行又重复") != std::string::npos ? 1 : 0;
    }
    EXPECT_GT(againCounts, 0) << "no run lasted past a minute";
}

TEST_F(DiagFileTest, AFloodWhileTheLogThreadIsHeldKeepsTheDaysFirstLinesAndCountsTheRest) {
    const std::string shortLine = "[uplink] 忽略未知下行 type=unk";
    const std::string longLine = "[uplink] 忽略未知下行 type=" + std::string(64 * 1024, 'x');
    struct Case {
        const char* name;
        std::string line;  // each is made distinct by its number
        int sent;
        std::size_t queued;
    };
    const std::size_t longStamped = 24 + longLine.size() + 6 + 1;  // stamp, line, 6 digits, line feed
    // Short lines reach maxQueuedLines first. The 64 KiB lines reach the byte bound, which holds
    // maxQueuedBytes divided by one stamped line.
    const Case cases[] = {
        {"short lines: the line bound", shortLine, 100'000, DiagFile::maxQueuedLines},
        {"long lines: the byte bound", longLine, 500, DiagFile::maxQueuedBytes / longStamped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        setTime(march10);
        DiagFile file(dir.path(), scheduler);
        DiagLog app("app", file);
        app.logShared("启动 v1.0(7) 环境=prod 服务器=wss://gw.test 平台=wpk");
        app.log("开播 → 新会话 0f3c");
        scheduler.runUntilIdle();

        // Zero-pads to six digits, so every line is distinct and none is folded into a repeat
        // count.
        const auto numbered = [&c](std::size_t i) {
            std::string digits = std::to_string(i);
            return c.line + std::string(6 - digits.size(), '0') + digits;
        };
        // The queue's thread is held: nothing runs while the lines come.
        for (int i = 0; i < c.sent; ++i) {
            setTime(march10 + 1 + i);
            file.append(numbered(static_cast<std::size_t>(i)));
        }
        scheduler.runUntilIdle();
        appendAt(file, march10 + c.sent + 10, "[app] 会话结束");

        const Lines got = test::unstampedLines(dir.path() / "diag.log");
        // Two start lines, the queued lines, one dropped count and the end line.
        ASSERT_EQ(got.size(), 2 + c.queued + 2);
        EXPECT_EQ(got[0], "[app] 启动 v1.0(7) 环境=prod 服务器=wss://gw.test 平台=wpk");
        EXPECT_EQ(got[1], "[app] 开播 → 新会话 0f3c");
        EXPECT_TRUE(got[2] == numbered(0));
        EXPECT_TRUE(got[1 + c.queued] == numbered(c.queued - 1)) << "the queued lines in order";
        EXPECT_EQ(got[2 + c.queued], DiagFile::droppedText(c.sent - c.queued));
        EXPECT_EQ(got.back(), "[app] 会话结束") << "room returned once the queue ran";
    }
}

// The "yyyy-MM-dd HH:mm:ss.SSS" stamps of a file's lines, in file order.
std::vector<std::string> stamps(const fs::path& file) {
    std::vector<std::string> result;
    std::string text = readText(file).value_or("");
    // Takes the first 23 bytes of each line, starting after each line feed.
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) result.push_back(text.substr(at, 23));
    return result;
}

TEST_F(DiagFileTest, AfterADropForTheByteBoundLaterLinesWaitTooSoTheCountKeepsItsPlaceInTime) {
    auto file = start(march10);
    const std::string longLine = "[t] long " + std::string(64 * 1024, 'x');
    const std::size_t fits = DiagFile::maxQueuedBytes / (24 + longLine.size() + 1);
    // The queue's thread is held: the long lines fill the byte bound, then short ones come.
    int dropped = 0;
    // The loop runs to fits inclusive, so one long line more than the bound holds is sent and
    // dropped.
    for (std::size_t i = 0; i <= fits; ++i) {
        setTime(march10 + static_cast<std::int64_t>(i));
        file->append(longLine + std::to_string(i));
    }
    ++dropped;
    // These short lines would fit in the byte bound, but after a byte-bound drop they are dropped
    // too. So the count of 4 lands after the last queued long line and before the later line, and
    // the stamps stay in order.
    for (int i = 0; i < 3; ++i, ++dropped) {
        setTime(march10 + 1000 + i);
        file->append("[t] short " + std::to_string(i));
    }
    scheduler.runUntilIdle();
    appendAt(*file, march10 + 2000, "[t] after the queue ran");

    // The file was trimmed on the way: its end tells.
    const Lines got = lines("diag.log");
    ASSERT_GE(got.size(), 3u);
    EXPECT_TRUE(got[got.size() - 3] == longLine + std::to_string(fits - 1)) << "the last long line queued";
    EXPECT_EQ(got[got.size() - 2], DiagFile::droppedText(dropped));
    EXPECT_EQ(got.back(), "[t] after the queue ran");
    const auto times = stamps(path("diag.log"));
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << "no stamp runs backwards";
}

TEST_F(DiagFileTest, ALineLargerThanTheQueueIsCountedAndTheNextLineIsWritten) {
    auto file = start(march10);
    // One line longer than maxQueuedBytes can never be queued, so it is counted as dropped.
    appendAt(*file, march10 + 1, "[t] " + std::string(DiagFile::maxQueuedBytes, 'x'));
    appendAt(*file, march10 + 2, "[t] next");
    EXPECT_EQ(lines("diag.log"), (Lines{DiagFile::droppedText(1), "[t] next"}));
}

TEST_F(DiagFileTest, LinesDroppedAroundMidnightAreCountedInTheFilesOfTheirDays) {
    auto file = start(localMs(2025, 3, 10, 23, 59, 59, 0));
    // Fills the line bound with distinct lines, all stamped 23:59:59.000.
    for (std::size_t i = 0; i < DiagFile::maxQueuedLines; ++i) file->append("[t] queued " + std::to_string(i));
    struct Drop {
        std::int64_t at;
        int lines;
    };
    // Five drops come before midnight and seven after, each group at its own time.
    const Drop drops[] = {{localMs(2025, 3, 10, 23, 59, 59, 500), 5}, {localMs(2025, 3, 11, 0, 0, 0, 500), 7}};
    for (const Drop& drop : drops) {
        setTime(drop.at);
        for (int i = 0; i < drop.lines; ++i) file->append("[t] dropped");
    }
    scheduler.runUntilIdle();

    const Lines before = lines("diag-2025-03-10.log");
    // The archive for the 10th ends with the count of 5. The new live log holds only the
    // continuation line and the count of 7, stamped at the time of its drops.
    ASSERT_EQ(before.size(), DiagFile::maxQueuedLines + 1);
    EXPECT_EQ(before.back(), DiagFile::droppedText(5));
    EXPECT_EQ(lines("diag.log"), (Lines{continuation("2025-03-11"), DiagFile::droppedText(7)}));
    EXPECT_EQ(stamps(path("diag.log")).back(), "2025-03-11 00:00:00.500");
}

// Counts the opens of one file from now on.
class OpenCounter {
public:
    explicit OpenCounter(const fs::path& file) : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        ::inotify_add_watch(fd_, file.c_str(), IN_OPEN);
    }
    ~OpenCounter() { ::close(fd_); }
    // Reads until the non-blocking descriptor has no events left. Each record is an inotify_event
    // header plus len bytes of name, and every record adds one to the running total.
    int count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;)
            for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(sizeof(inotify_event)) + reinterpret_cast<inotify_event*>(buffer + at)->len)
                ++opens_;
        return opens_;
    }

private:
    int fd_;
    int opens_ = 0;
};

// The same inode before and after means the file was written over in place, not replaced by a
// renamed copy.
ino_t inodeOf(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_ino;
}

// 65536 numbered lines of 64 bytes: the 4 MiB bound exactly.
std::string fullLog() {
    std::string numbered;
    for (int i = 0; i < 65536; ++i) {
        char line[65];
        std::snprintf(line, sizeof line, "%-63d\n", i);
        numbered += line;
    }
    return numbered;
}

TEST_F(DiagFileTest, InAReadOnlyFolderTheTrimWritesOverTheFileAndNothingIsReadAgain) {
    writeText(path("diag.log"), fullLog(), march10);
    auto file = start(march10);
    // No new file can be made in the folder, so the trim cannot write a copy and rename it.
    test::ReadOnlyFolder readOnly(temp.path());
    const ino_t inode = inodeOf(path("diag.log"));

    appendAt(*file, march10, "[t] over the bound");
    EXPECT_EQ(inodeOf(path("diag.log")), inode) << "written over the file, not replaced";
    // The head ends with line 8192; the middle falls inside line 32768, line 32769 begins the newest half.
    const std::string kept = readText(path("diag.log")).value_or("");
    const std::string head = fullLog().substr(0, 8193 * 64);
    const std::string between = trimmedLine(march10);
    EXPECT_TRUE(kept.starts_with(head + between + "32769 ")) << kept.substr(head.size(), 120);
    EXPECT_EQ(kept.size(), head.size() + between.size() + 32767u * 64 + 43);
    EXPECT_EQ(test::modeOf(path("diag.log")), 0600u);

    OpenCounter opens(path("diag.log"));
    for (int i = 0; i < 2000; ++i) appendAt(*file, march10 + i, "[t] line " + std::to_string(i));
    EXPECT_EQ(opens.count(), 0) << "the file is neither read again nor reopened";
    EXPECT_EQ(lines("diag.log").back(), "[t] line 1999");
    EXPECT_LE(fs::file_size(path("diag.log")), static_cast<std::uintmax_t>(DiagFile::maxFileBytes));
}

TEST_F(DiagFileTest, AFileThatCannotBeTrimmedTakesNoLinesUntilAMinuteLater) {
    // This is 4 MiB less 32 bytes. The next line of 46 bytes (24 of stamp and space, 21 of text, a
    // line feed) crosses the cap.
    const std::string before = fullLog().substr(32);  // the next line crosses the bound
    writeText(path("diag.log"), before, march10);
    auto file = start(march10);
    test::ReadOnlyFolder readOnly(temp.path());
    // The file can be written but not read, so the trim, which must read it, fails.
    fs::permissions(path("diag.log"), fs::perms::owner_write);  // it can be written, not read

    appendAt(*file, march10, "[t] crosses the bound");
    const auto size = fs::file_size(path("diag.log"));
    EXPECT_EQ(size, before.size() + 46) << "the line that crossed is kept";
    for (int i = 1; i <= 1000; ++i) appendAt(*file, march10 + i, "[t] left out " + std::to_string(i));
    EXPECT_EQ(fs::file_size(path("diag.log")), size);

    // Readable again, but the trim waits for its minute rather than trying on every line.
    fs::permissions(path("diag.log"), fs::perms::owner_read | fs::perms::owner_write);
    // At trimRetryMs - 1 after the failure lines are still refused, 1001 in all.
    appendAt(*file, march10 + DiagFile::trimRetryMs - 1, "[t] still left out");
    EXPECT_EQ(fs::file_size(path("diag.log")), size);
    appendAt(*file, march10 + DiagFile::trimRetryMs, "[t] after the retry");
    EXPECT_LT(fs::file_size(path("diag.log")), size / 2 + DiagFile::keptHeadBytes + 256);
    const Lines got = lines("diag.log");
    // The count of refused lines sits just before the new line, stamped at the last refused line's
    // time.
    EXPECT_EQ(got[got.size() - 2], DiagFile::droppedText(1001)) << "the lines refused meanwhile are counted";
    EXPECT_EQ(stamps(path("diag.log"))[got.size() - 2], plat::formatTimestamp(march10 + DiagFile::trimRetryMs - 1));
    EXPECT_EQ(got.back(), "[t] after the retry");
}

TEST(DiagFileRoute, MahjongPlatformsTakeTheMahjongLog) {
    // Only majsoul takes the majsoul file; wpk and an empty key go to the shared log.
    EXPECT_EQ(DiagFile::routeForPlatform("majsoul"), DiagFile::Route::majsoul);
    EXPECT_EQ(DiagFile::routeForPlatform("wpk"), DiagFile::Route::shared);
    EXPECT_EQ(DiagFile::routeForPlatform(""), DiagFile::Route::shared);
}

}  // namespace
}  // namespace tabloom
