#include "core/PeerLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>

#include "core/DiagFile.h"
#include "core/LogFiles.h"
#include "platform/base/ManualScheduler.h"
#include "support/TempDir.h"

namespace tabloom {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string manyOf(const std::string& piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// What escapes the most: line separators, direction overrides, C1 controls,
// zero-width characters, stray bytes.
const std::string escaping = manyOf("\u2028\u202E\xc2\x85\u200B\xff", 40);

TEST(PeerLogTest, EveryLineWrittenIsCutToItsBoundOnceEscaped) {
    Lines written;
    double now = 0;
    PeerLog log([&](plat::LogLevel, const std::string& line) { written.push_back(line); }, [&] { return now; });
    const PeerLineKind kind{"网关错误"};
    const Lines lines = {
        "网关错误 code=" + DiagLog::excerpt(escaping) + " fatal=false " + DiagLog::excerpt(escaping),
        "raw " + manyOf(escaping, 30'000),
        "raw " + std::string(4 * 1024 * 1024, 'x'),
        "short",
    };
    for (const auto& line : lines) log.warning(kind, line);
    ASSERT_EQ(written.size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(DiagLog::escaped(written[i]).size(), PeerLog::maxLineBytes);
        const std::string kept = written[i].ends_with("…") ? written[i].substr(0, written[i].size() - 3) : written[i];
        EXPECT_TRUE(lines[i].starts_with(kept));
    }
    EXPECT_EQ(written.back(), "short");

    // The count of a window is the program's own words.
    for (int i = 0; i < 10; ++i) log.log(kind, "more");
    now = PeerLineLimit::windowSeconds;
    log.log(kind, "next");
    EXPECT_EQ(written[written.size() - 2], PeerLineLimit::omittedText(kind.name, 9));
}

// Every kind of line a peer causes, as the sources declare it.
struct DeclaredKind {
    std::string component;
    std::string name;
    int budget;
};

std::vector<DeclaredKind> declaredKinds() {
    const std::regex declaration(R"re(constexpr PeerLineKind \w+\{"([^"]+)"(?:, (\d+))?\};)re");
    std::vector<DeclaredKind> kinds;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(TABLOOM_SOURCE_DIR) / "src")) {
        if (entry.path().extension() != ".cpp") continue;
        std::stringstream text;
        text << std::ifstream(entry.path()).rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it)
            kinds.push_back({entry.path().stem().string(), (*it)[1].str(),
                             (*it)[2].matched ? std::stoi((*it)[2].str()) : PeerLineLimit::linesPerWindow});
    }
    return kinds;
}

// A day of a broken peer: every kind of line of every component at once, each
// past its budget in every window for 24 hours, through the real limit and log
// into a real day log in virtual time. More lines a window leave the same file
// (only counted), so each kind gets its budget and one more. The lines quote a
// few escaping characters, as most peer lines do: lines as long as a peer line
// may be would cost a sanitizer build minutes for the same trims.
TEST(PeerLogDay, ADayOfEveryKindAtFullRateKeepsTheDaysFirstLines) {
    const std::vector<DeclaredKind> kinds = declaredKinds();
    ASSERT_GE(kinds.size(), 30u) << "the sources' kinds were found";

    test::TempDir dir;
    plat::ManualScheduler scheduler;
    const std::int64_t dayStart = test::localMs(2025, 3, 10, 0);
    scheduler.manualClock().setWallMs(dayStart);
    DiagFile file(dir.path(), scheduler);
    DiagLog app("app", file);
    app.logShared("启动 v1.0(7) 环境=prod 服务器=wss://gw.test 平台=wpk");
    app.log("登录成功");
    app.log("开播 → 新会话 0f3c");
    scheduler.runUntilIdle();
    const Lines startUp = test::unstampedLines(dir.path() / "diag.log");
    const auto startUpBytes = fs::file_size(dir.path() / "diag.log");

    double uptime = 0;
    // One limit per component, as each has its own; the longest tag of theirs.
    std::map<std::string, std::unique_ptr<PeerLog>> logs;
    for (const auto& kind : kinds)
        if (!logs.contains(kind.component))
            logs[kind.component] = std::make_unique<PeerLog>(DiagLog("loopback", file), [&] { return uptime; });
    std::uintmax_t hourBytes = 0;
    const auto started = std::chrono::steady_clock::now();
    constexpr int minutes = 24 * 60 - 1;  // the day's last minute ends at midnight, which starts the next day's file
    for (int minute = 1; minute <= minutes; ++minute) {
        uptime = minute * PeerLineLimit::windowSeconds;
        scheduler.manualClock().setWallMs(dayStart + minute * 60'000);
        for (const auto& kind : kinds) {
            const PeerLineKind limited{kind.name, kind.budget};
            for (int i = 0; i <= kind.budget; ++i)
                logs[kind.component]->warning(limited, kind.name + " " + std::to_string(minute) + " #" +
                                                           std::to_string(i) + " \u2028\u202E\xc2\x85\u200B");
        }
        scheduler.runUntilIdle();
        // Ten minutes, before the file is first full, make a sixth of the hour.
        if (minute == 10) hourBytes = 6 * (fs::file_size(dir.path() / "diag.log") - startUpBytes);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    const std::string text = test::readText(dir.path() / "diag.log").value_or("");
    const Lines got = test::unstampedLines(dir.path() / "diag.log");
    ASSERT_GT(got.size(), startUp.size());
    const bool firstKept = std::equal(startUp.begin(), startUp.end(), got.begin());
    EXPECT_TRUE(firstKept) << "the day's first lines stay";
    EXPECT_EQ(std::count(got.begin(), got.end(), DiagFile::trimmedText()), 1) << "one line says what was left out";
    EXPECT_TRUE(got.back().find(" " + std::to_string(minutes) + " ") != std::string::npos) << "the newest lines follow";
    EXPECT_LE(text.size(), static_cast<std::size_t>(DiagFile::maxFileBytes));
    for (const auto& line : got) ASSERT_LE(line.size(), 600u) << line.substr(0, 200);
    // An hour of this alone is more than a day's file holds: only the trim keeps the day's first lines.
    EXPECT_GT(hourBytes * 24, static_cast<std::uintmax_t>(DiagFile::maxFileBytes));
    // With every line as long as it may be ("yyyy-MM-dd HH:mm:ss.SSS [loopback/WRN] " and a feed around it).
    std::size_t budgets = 0;
    for (const auto& kind : kinds) budgets += static_cast<std::size_t>(kind.budget);
    const std::size_t longestHour = budgets * (24 + 15 + PeerLog::maxLineBytes + 1) * 60;
    std::cout << kinds.size() << " kinds in " << logs.size() << " components, " << budgets << " lines a minute: "
              << hourBytes << " bytes an hour (" << longestHour << " with the longest lines); after "
              << minutes << " minutes the day log holds " << text.size() << " bytes, " << got.size()
              << " lines, its first " << startUp.size() << " lines " << (firstKept ? "kept" : "lost") << " (" << seconds
              << " s)\n";
}

}  // namespace
}  // namespace tabloom
