#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/RepeatedLines.h"
#include "platform/base/Queue.h"
#include "platform/files/OwnFolder.h"
#include "platform/log/SystemLog.h"

namespace tabloom {

// The application's diagnostic files in the log directory: the live day log
// "diag.log", one "diag-yyyy-MM-dd.log" per archived day (seven days kept) and
// "majsoul-diag.log" for the mahjong platform. Lines are stamped on the
// caller's thread; all file work runs on the serial queue "tabloom.diagfile".
// A line that repeats the one before in its file is counted, not written
// again (RepeatedLines). At most maxQueuedLines lines (maxQueuedBytes bytes)
// wait for the queue: beyond that lines are dropped until the queue takes
// what waits, and one line in their file says how many, in its place in
// time and in the day's file it belongs to.
class DiagFile {
public:
    enum class Route { shared, majsoul };

    // One day's files for the problem report.
    struct DayLog {
        std::string day;
        std::vector<std::filesystem::path> urls;
        std::int64_t bytes = 0;
        bool operator==(const DayLog&) const = default;
    };

    // The system-log copy of a line. It is sent on the log queue with the
    // file line, so a caller does only string work.
    struct SystemCopy {
        std::shared_ptr<const plat::SystemLog> logger;
        plat::LogLevel level = plat::LogLevel::info;
        // Where the message starts inside the handed-in line.
        std::size_t messageOffset = 0;
    };

    // A live file over maxFileBytes keeps its first keptHeadBytes (the day's
    // start-up lines), one line saying what was left out and its newest half:
    // no flood of any length pushes out the day's first lines.
    static constexpr std::int64_t maxFileBytes = 4 * 1024 * 1024;
    static constexpr std::int64_t keptHeadBytes = maxFileBytes / 8;
    static constexpr std::size_t maxQueuedLines = 8192;
    static constexpr std::size_t maxQueuedBytes = 4 * 1024 * 1024;
    // A file whose trim failed takes no lines until the trim is tried again
    // this much later; the lines it refused are counted as dropped.
    static constexpr std::int64_t trimRetryMs = 60'000;
    static constexpr std::chrono::milliseconds flushWait{400};

    // The process-wide instance in the Documents folder, made on first use.
    static DiagFile& shared();

    // Runs start-up synchronously: archives an earlier day's diag.log and
    // "diag.prev.log", prunes old files. Without a directory the Documents
    // folder is used, else a private folder in the temporary directory.
    explicit DiagFile(std::optional<std::filesystem::path> directory,
                      plat::QueueFactory& factory = plat::QueueFactory::system());
    ~DiagFile();
    DiagFile(const DiagFile&) = delete;
    DiagFile& operator=(const DiagFile&) = delete;

    // Any thread; returns once the line is queued, or dropped when the queue is full. No route: the current one.
    void append(std::string_view line, std::optional<Route> route = std::nullopt,
                std::optional<SystemCopy> systemCopy = std::nullopt);

    // Writes every line handed over before it, then the counts of repeated
    // and dropped lines still open. Waits for that at most `limit`: true when
    // it is done. At the end of the process, and before the files are read.
    bool flush(std::chrono::milliseconds limit = flushWait);

    Route currentRoute() const;
    void setCurrentRoute(Route route);
    // The route a selected platform's lines take.
    static Route routeForPlatform(const std::string& platform);

    const std::filesystem::path& url() const { return url_; }
    const std::filesystem::path& dir() const { return dir_; }

    // Days with non-empty files, newest first. Reads the directory on the
    // caller's thread; without a directory, the Documents folder.
    static std::vector<DayLog> availableLogs(const std::optional<std::filesystem::path>& directory);
    // "yyyy-MM-dd" of a wall-clock moment in local time.
    static std::string dayKey(std::int64_t wallMs);
    // The text of the line that counts `count` lines dropped from a full queue.
    static std::string droppedText(std::uint64_t count);
    // The text of the line where a full file's middle was left out.
    static std::string trimmedText();

    // A live file as the queue keeps it.
    struct LiveFile {
        int handle = -1;
        // The file's size: its end when opened plus every byte written since.
        std::int64_t written = 0;
        // When its trim last failed; no lines are written until the retry.
        std::optional<std::int64_t> trimFailedAt;
        // Lines refused since, and when the last of them came.
        std::uint64_t refused = 0;
        std::int64_t lastRefusedAt = 0;
    };

private:
    struct Queued {
        std::string stamped;
        std::size_t bodyAt = 0;
        Route route = Route::shared;
        std::int64_t t = 0;
        std::optional<SystemCopy> copy;
    };
    // Lines dropped within one local day.
    struct Dropped {
        std::uint64_t count = 0;
        std::int64_t lastAt = 0;
        std::int64_t dayEndsAt = 0;
    };
    using DropCounts = std::vector<Dropped>;
    static void countDropped(DropCounts& counts, std::int64_t t);

    static std::int64_t startOfNextDay(std::int64_t wallMs);
    static bool archive(const plat::OwnFolder& folder, const std::string& source, const std::string& day);
    static void pruneOld(const plat::OwnFolder& folder, std::int64_t now);

    void drain();
    // Every queued line, then the open counts.
    void writeOut();
    void fileLine(const Queued& line);
    void fileDropped(Route route, const Dropped& dropped);
    void endRuns();
    void rollDay(std::int64_t t);
    // `t`: the time of the line, which decides when a failed trim is tried again.
    void write(std::string_view text, std::int64_t t);
    void writeMajsoul(std::string_view text, std::int64_t t);
    void pruneMajsoul(std::int64_t now);

    std::filesystem::path url_;
    std::filesystem::path dir_;
    // The log folder as the start reached it: every file act goes through it,
    // so a folder swapped for a link later is never written through.
    plat::OwnFolder folder_;
    const plat::Clock& clock_;

    mutable std::mutex routeLock_;
    Route routeValue_ = Route::shared;

    std::filesystem::path majsoulURL_;

    // Touched only on queue_ once constructed.
    LiveFile majsoul_;
    LiveFile live_;
    std::string currentDay_;
    std::int64_t nextDayAt_ = std::numeric_limits<std::int64_t>::max();
    RepeatedLines repeats_;
    RepeatedLines majsoulRepeats_;

    plat::QueuePtr queue_;

    // Lines on their way to queue_: a burst of them wakes it once.
    std::mutex pendingLock_;
    std::vector<Queued> pending_;
    std::size_t pendingBytes_ = 0;
    bool drainPosted_ = false;
    // Once a line is dropped, the lines after it are too until the queue
    // takes what waits: its count then follows every line queued before it.
    bool dropping_ = false;
    DropCounts dropped_[2];  // by route
};

}  // namespace tabloom
