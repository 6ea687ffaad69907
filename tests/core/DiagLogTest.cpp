/*
 * Tests that DiagLog writes one escaped, tagged line per call into the files a DiagFile keeps, and
 * that the cutting helpers keep text within byte bounds. The fixture's ManualScheduler holds every
 * write on its queue until runUntilIdle runs, so lines() drains that queue before it reads the
 * file back without timestamps. The threaded tests instead give DiagFile a factory that builds a
 * real serial queue. With it they check concurrent callers, route switches while lines are in
 * flight, a system logger that never reads, and a queue that is stuck.
 */
#include "core/DiagLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "core/DiagFile.h"
#include "core/LogFiles.h"
#include "core/TextUnits.h"
#include "platform/base/ManualScheduler.h"
#include "platform/base/SerialQueue.h"
#include "support/LogWait.h"
#include "support/LoggerSocket.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Each test gets a fresh temporary directory, a manual scheduler and a DiagFile writing into that
// directory.
class DiagLogTest : public ::testing::Test {
protected:
    // The scheduler is passed where the threaded tests pass a QueueFactory, so the file's queue
    // and clock come from it.
    DiagLogTest() {
        // The wall clock is set before the file is built, so the file sees this day from its first
        // line.
        scheduler.manualClock().setWallMs(test::localMs(2025, 3, 10));
        file = std::make_unique<DiagFile>(temp.path(), scheduler);
    }
    // Callers name the file to read, such as diag.log or majsoul-diag.log.
    Lines lines(const std::string& name) {
        // Writes wait on the scheduler's queue; without this step the file would not hold the
        // lines yet.
        scheduler.runUntilIdle();
        return test::unstampedLines(temp.path() / name);
    }

    test::TempDir temp;
    plat::ManualScheduler scheduler;
    // Declared last, the file is destroyed first, while its directory and scheduler still exist.
    std::unique_ptr<DiagFile> file;
};

TEST_F(DiagLogTest, EachOperationWritesItsTagHeadAndTheMessageOnOneLine) {
    DiagLog ddz("com.ferrowick.ios", "ddz", *file);
    EXPECT_EQ(ddz.tag(), "ddz");
    ddz.log("plain");
    ddz.warning("careful");
    ddz.error("broken");
    // With no route set, logShared's line looks just like log's; the two differ only once a route
    // is chosen.
    ddz.logShared("shared");
    // Outside text cannot forge a stamped line: CR and LF come out escaped.
    ddz.log("two\nlines");
    ddz.warning("reason\r\n2025-03-10 12:00:00.000 [app] forged");
    ddz.logShared("\n");
    // A backslash already in the text is written as it is, not doubled.
    ddz.error("a \\n stays as written");
    EXPECT_EQ(lines("diag.log"),
              (Lines{"[ddz] plain", "[ddz/WRN] careful", "[ddz/ERR] broken", "[ddz] shared", "[ddz] two\\nlines",
                     "[ddz/WRN] reason\\r\\n2025-03-10 12:00:00.000 [app] forged", "[ddz] \\n",
                     "[ddz/ERR] a \\n stays as written"}));
}

TEST_F(DiagLogTest, ControlAndDirectionCharactersAndStrayBytesAreEscaped) {
    DiagLog app("com.ferrowick.ios", "app", *file);
    const std::pair<std::string, std::string> cases[] = {
        {std::string("nul\0end", 7), "nul\\u{0000}end"},
        {"tab\there", "tab\\there"},
        {"esc\x1b[31mred", "esc\\u{001B}[31mred"},
        {"del\x7f", "del\\u{007F}"},
        {"next\u0085line", "next\\u{0085}line"},
        {"sep\u2028para\u2029", "sep\\u{2028}para\\u{2029}"},
        {"\u202Eevil\u202C \u2066iso\u2069 \u200F\u061C", "\\u{202E}evil\\u{202C} \\u{2066}iso\\u{2069} \\u{200F}\\u{061C}"},
        {"bom\uFEFF", "bom\\u{FEFF}"},
        // Drawn as nothing, they hide inside a word; a search fails across them.
        {"zero\u200Bwidth\u200Cnon\u200Djoin", "zero\\u{200B}width\\u{200C}non\\u{200D}join"},
        {"word\u2060joiner\u2061\u2062\u2063\u2064", "word\\u{2060}joiner\\u{2061}\\u{2062}\\u{2063}\\u{2064}"},
        {"soft\u00ADhyphen mongolian\u180Evowel cgj\u034F", "soft\\u{00AD}hyphen mongolian\\u{180E}vowel cgj\\u{034F}"},
        {"\u115F\u3164\uFFA0 fillers", "\\u{115F}\\u{3164}\\u{FFA0} fillers"},
        {"tag\U000E0041\U000E007F", "tag\\u{E0041}\\u{E007F}"},
        {"\u206A\u17B4\U0001D173", "\\u{206A}\\u{17B4}\\u{1D173}"},
        // Variation selectors only pick a glyph.
        {"\u2764\uFE0F \u845B\U000E0100", "\u2764\uFE0F \u845B\U000E0100"},
        {"stray\xff\xe6\x96", "stray\\xFF\\xE6\\x96"},
        {"斗地主 ♥ \U0001F0CF e\u0301", "斗地主 ♥ \U0001F0CF e\u0301"},
    };
    // Every message is queued first; lines() then drains them all at once, in order.
    for (const auto& [message, written] : cases) app.log(message);
    const Lines got = lines("diag.log");
    // An assert rather than an expect, so the indexing below cannot run past either array.
    ASSERT_EQ(got.size(), std::size(cases));
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], "[app] " + cases[i].second);
}

// Returns piece repeated count times; a count of zero gives an empty string.
std::string copiesOf(const std::string& piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

TEST_F(DiagLogTest, AnExcerptOfAnOutsideTextIsShortAndMarkedWhereCut) {
    // A text within the limit comes back unchanged and without a mark.
    EXPECT_EQ(DiagLog::excerpt("short"), "short");
    const std::string huge(4 * 1024 * 1024, 'x');
    const std::string cut = DiagLog::excerpt(huge);
    // The cut keeps excerptLength minus one characters, so with the ellipsis the result holds
    // excerptLength characters.
    EXPECT_EQ(cut, std::string(DiagLog::excerptLength - 1, 'x') + "…");

    // Escaped, a control character takes up to eight bytes: such a text is cut sooner.
    DiagLog app("app", *file);
    // These are exactly excerptLength three-byte characters, so the count alone does not force a
    // cut.
    const std::string chinese = copiesOf("牌", DiagLog::excerptLength);
    std::string controls;
    for (int i = 0; i < 123; ++i) controls += static_cast<char>(1 + i % 31);
    app.log(DiagLog::excerpt(chinese));
    app.log(DiagLog::excerpt(controls));
    const Lines got = lines("diag.log");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "[app] " + chinese) << "a text of ordinary characters keeps all of them";
    // The escaped text after the tag must fit excerptBytes.
    EXPECT_LE(got[1].size(), std::string("[app] ").size() + DiagLog::excerptBytes);
    // At least half the byte budget must be used, so a cut that keeps too little fails here.
    EXPECT_GE(got[1].size(), DiagLog::excerptBytes / 2) << "cut no shorter than it must be";
    EXPECT_TRUE(got[1].ends_with("…"));
}

// Texts whose escapes cost the most, or that are long: each cut stays within
// its bound once escaped, falls between characters and keeps what fits.
TEST(DiagLogCut, EveryCutFitsItsBoundOnceEscapedWhateverTheTextHolds) {
    std::string c1;
    // This builds the 32 C1 controls, U+0080 to U+009F, each as the two bytes C2 xx.
    for (int c = 0x80; c <= 0x9F; ++c) c1 += {static_cast<char>(0xC2), static_cast<char>(c)};
    const struct {
        const char* name;
        std::string text;
    } texts[] = {
        {"line separators", copiesOf("\u2028", 500)},
        {"right-to-left overrides", copiesOf("a\u202E", 500)},
        {"C1 controls", copiesOf(c1, 20)},
        {"C0 controls", copiesOf(std::string("\x01\x1b\x7f", 3), 300)},
        {"zero-width characters", copiesOf("\u200B\u200C\u200D\u2060\u00AD\u180E\uFEFF", 100)},
        {"tags", copiesOf("\U000E0041", 300)},
        {"invalid UTF-8", copiesOf("\xff\xe6\x96", 300)},
        {"all of them mixed with words", copiesOf("牌\u2028x\u202E\xc2\x85\u200B\xff ", 200)},
        {"a letter under 100,000 marks", "a" + copiesOf("\u0301", 100000)},
        {"a family emoji, joined", copiesOf("\U0001F468\u200D\U0001F469\u200D\U0001F467", 200)},
        {"4 MiB of right-to-left overrides", copiesOf("\u202E", 4 * 1024 * 1024 / 3)},
        {"4 MiB of letters", std::string(4 * 1024 * 1024, 'x')},
    };
    // Each cut comes with the bound its escaped result must meet and the mark it must end with;
    // opening adds no mark.
    const struct {
        const char* name;
        std::function<std::string(const std::string&)> cut;
        std::size_t maxBytes;
        std::string mark;
    } cuts[] = {
        {"excerpt", [](const std::string& t) { return DiagLog::excerpt(t); }, DiagLog::excerptBytes, "…"},
        {"opening of 120", [](const std::string& t) { return DiagLog::opening(t, 120); }, DiagLog::excerptBytes, ""},
        {"fitted to 512", [](const std::string& t) { return DiagLog::fitted(t, 512); }, 512, "…"},
    };
    for (const auto& cut : cuts) {
        for (const auto& [name, text] : texts) {
            SCOPED_TRACE(std::string(cut.name) + ", " + name);
            const std::string got = cut.cut(text);
            // The check uses the escaped size, because that is what reaches the file.
            const std::string shown = DiagLog::escaped(got);
            EXPECT_LE(shown.size(), cut.maxBytes);
            ASSERT_TRUE(got.ends_with(cut.mark));
            // The mark is removed so that the rest can be matched against the start of the source.
            const std::string kept = got.substr(0, got.size() - cut.mark.size());
            ASSERT_TRUE(text.starts_with(kept));
            // Between characters: the next one begins where the kept part ends.
            const std::string next = TextUnits::characterPrefix(text.substr(kept.size()), 1);
            // By TextUnits' own counting, kept plus one more character must equal the source's
            // prefix of that many characters; otherwise the cut split a character.
            EXPECT_EQ(TextUnits::characterPrefix(text, TextUnits::characterCount(kept) + 1), kept + next);
            // As long as it may be: one more character would not fit.
            if (!cut.mark.empty() && TextUnits::characterCount(kept) < DiagLog::excerptLength - 1) {
                EXPECT_GT(DiagLog::escaped(kept + next).size() + cut.mark.size(), cut.maxBytes);
            }
        }
    }
    // The opening counts characters, not bytes: 200 characters give the first 120.
    EXPECT_EQ(DiagLog::opening(copiesOf("斗", 200), 120), copiesOf("斗", 120)) << "the first characters, no mark";
    EXPECT_EQ(DiagLog::opening("abc", 120), "abc");
    EXPECT_EQ(DiagLog::fitted("short", 512), "short");
}

TEST_F(DiagLogTest, MahjongRouteTakesEverythingButSharedLines) {
    DiagLog app("com.ferrowick.ios", "app", *file);
    // The majsoul route sends log and warning lines to majsoul-diag.log.
    file->setCurrentRoute(DiagFile::routeForPlatform("majsoul"));
    app.log("to mahjong");
    app.warning("mahjong warning");
    // logShared ignores the current route and goes to diag.log.
    app.logShared("to the day log");
    // In this test, routeForPlatform("wpk") leads back to diag.log.
    file->setCurrentRoute(DiagFile::routeForPlatform("wpk"));
    app.log("back to the day log");

    EXPECT_EQ(lines("majsoul-diag.log"), (Lines{"[app] to mahjong", "[app/WRN] mahjong warning"}));
    EXPECT_EQ(lines("diag.log"), (Lines{"[app] to the day log", "[app] back to the day log"}));
}

TEST_F(DiagLogTest, SystemLogGetsTheMessageAloneWarningsAndErrorsAtErrorLevel) {
    test::LoggerSocket logger;
    DiagLog ddz("com.ferrowick.ios", "ddz", *file);
    ddz.log("plain");
    ddz.warning("careful");
    ddz.error("broken\nnext");
    // The system log is written from the log queue, so it gets nothing until the scheduler runs.
    EXPECT_TRUE(logger.receive().empty()) << "sent from the log queue, with the file line";
    scheduler.runUntilIdle();

    auto got = logger.receive();
    ASSERT_EQ(got.size(), 3u);
    // In syslog form, the priority is facility times eight plus severity. Here 14 is the user
    // facility at informational severity, and 11 is the same facility at error severity.
    const std::pair<const char*, const char*> expected[] = {
        {"<14>", "]: [com.ferrowick.ios:ddz] plain"},
        {"<11>", "]: [com.ferrowick.ios:ddz] careful"},
        {"<11>", "]: [com.ferrowick.ios:ddz] broken\\nnext"},
    };
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(got[i].starts_with(expected[i].first)) << got[i];
        EXPECT_TRUE(got[i].ends_with(expected[i].second)) << got[i];
    }
}

TEST_F(DiagLogTest, PlatformNoticesBecomeLinesTaggedWithTheirComponent) {
    // The component becomes the tag. Info adds no suffix, warning adds /WRN and error adds /ERR.
    auto sink = DiagLog::platformLogSink(file.get());
    sink(plat::LogLevel::info, "defaults", "suite re-read");
    sink(plat::LogLevel::warning, "keychain", "no keyring, using the file");
    sink(plat::LogLevel::error, "defaults", "damaged file kept aside");
    EXPECT_EQ(lines("diag.log"), (Lines{"[defaults] suite re-read", "[keychain/WRN] no keyring, using the file",
                                        "[defaults/ERR] damaged file kept aside"}));
}

// Real threads into a real queue; the clock stands still at noon so no day rolls.
class ThreadedFactory final : public plat::QueueFactory {
public:
    // Each queue made is kept, so a test can post its own work onto the queue the file uses.
    plat::QueuePtr makeQueue(const std::string& label) override { return made = plat::SerialQueue::make(label); }
    const plat::Clock& clock() const override { return clock_; }
    plat::QueuePtr made;  // the last queue made

private:
    plat::ManualClock clock_{1000, test::localMs(2025, 3, 10)};
};

TEST(DiagLogThreads, ConcurrentLinesArriveWholeAndInEachThreadsOrder) {
    constexpr int threads = 8;
    constexpr int perThread = 400;
    auto payload = [](int t, int i) {
        // The length is (t*131 + i*17) % 1500, filled with one letter per thread; for example, t=1
        // and i=2 give 165 'b's. A torn or mixed line then fails the payload comparison.
        return std::string(static_cast<std::size_t>((t * 131 + i * 17) % 1500), static_cast<char>('a' + t));
    };
    test::TempDir temp;
    ThreadedFactory factory;
    {
        DiagFile file(temp.path(), factory);
        DiagLog log("com.ferrowick.ios", "stress", file);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i)
                    log.log("w" + std::to_string(t) + " #" + std::to_string(i) + " " + payload(t, i));
            });
        // Route changes while lines are in flight.
        workers.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                file.setCurrentRoute(i % 2 ? DiagFile::Route::majsoul : DiagFile::Route::shared);
        });
        for (auto& worker : workers) worker.join();
    }  // destroying the file waits for the queue

    // seen spans both files, so it catches a line written twice or lost; order is checked within
    // each file.
    std::set<std::pair<int, int>> seen;
    for (const char* name : {"diag.log", "majsoul-diag.log"}) {
        std::map<int, int> lastInFile;
        for (const std::string& line : test::unstampedLines(temp.path() / name)) {
            int t = -1;
            int i = -1;
            int consumed = 0;
            // %n records the bytes consumed, including the space after the number. It does not
            // count toward the return value of 2.
            ASSERT_EQ(std::sscanf(line.c_str(), "[stress] w%d #%d %n", &t, &i, &consumed), 2) << line;
            ASSERT_TRUE(t >= 0 && t < threads && i >= 0 && i < perThread) << line;
            EXPECT_EQ(line.substr(static_cast<std::size_t>(consumed)), payload(t, i)) << "w" << t << " #" << i;
            if (lastInFile.contains(t)) {
                // Within one file, each thread's line numbers must only rise.
                EXPECT_GT(i, lastInFile[t]);
            }
            lastInFile[t] = i;
            EXPECT_TRUE(seen.emplace(t, i).second) << "twice: w" << t << " #" << i;
        }
    }
    // 8 threads times 400 lines gives 3200 distinct lines in total.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(threads * perThread));
}

TEST(DiagLogThreads, ALoggerThatNeverReadsHoldsNeitherTheFileLogNorTheExit) {
    constexpr int sent = 5000;  // within the queue's bound: none is dropped on the way to the file
    static_assert(sent < DiagFile::maxQueuedLines);
    test::TempDir temp;
    test::LoggerSocket logger;  // never read
    ThreadedFactory factory;
    DiagFile file(temp.path(), factory);
    DiagLog log("com.ferrowick.ios", "uplink", file);
    // The drop counter is global, so only its change during this test is measured.
    const std::uint64_t droppedBefore = plat::systemLogDropped();
    for (int i = 0; i < sent; ++i) log.log("忽略未知下行 type=unk" + std::to_string(i));

    // Flush waits up to logWait for the queue to drain and returns true once it has.
    ASSERT_TRUE(file.flush(test::logWait));
    const Lines got = test::unstampedLines(temp.path() / "diag.log");
    ASSERT_EQ(got.size(), static_cast<std::size_t>(sent));
    EXPECT_EQ(got.back(), "[uplink] 忽略未知下行 type=unk" + std::to_string(sent - 1));
    // The socket is never read, so some sends to the system log are dropped rather than blocking
    // the file's queue.
    EXPECT_GT(plat::systemLogDropped() - droppedBefore, 0u);
    // Every line was either received by the logger or counted as dropped.
    EXPECT_EQ(logger.receive().size() + (plat::systemLogDropped() - droppedBefore), static_cast<std::size_t>(sent));
}

TEST(DiagLogThreads, FlushGivesUpOnAStuckLogThreadAfterItsWait) {
    test::TempDir temp;
    ThreadedFactory factory;
    DiagFile file(temp.path(), factory);
    DiagLog log("com.ferrowick.ios", "app", file);
    // The log's thread is stuck, as in a write that does not return.
    std::promise<void> release;
    // This task blocks the file's queue until release is set, so the line logged next waits behind
    // it.
    factory.made->async([unstuck = release.get_future().share()] { unstuck.wait(); });
    log.log("held");

    const auto start = std::chrono::steady_clock::now();
    // Flush returns false once its 50 ms wait runs out, rather than waiting for the stuck task.
    EXPECT_FALSE(file.flush(std::chrono::milliseconds(50)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

    // Once released, the queue writes the held line, and a second flush succeeds.
    release.set_value();
    EXPECT_TRUE(file.flush(test::logWait));
    EXPECT_EQ(test::unstampedLines(temp.path() / "diag.log"), (Lines{"[app] held"}));
}

}  // namespace
}  // namespace tabloom
