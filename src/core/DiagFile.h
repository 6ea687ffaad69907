#pragma once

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
#include "platform/Queue.h"
#include "platform/SystemLog.h"
#include "platform/WorkBatch.h"

namespace tabloom {

// The application's diagnostic files in the log directory: the live day log
// "diag.log", one "diag-yyyy-MM-dd.log" per archived day (seven days kept) and
// "majsoul-diag.log" for the mahjong platform. Lines are stamped on the
// caller's thread; all file work runs on the serial queue "tabloom.diagfile".
// A line that repeats the one before in its file is counted, not written
// again (RepeatedLines).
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

    // The system-log copy of a line. It is written on the log queue with the
    // file line, because the system logger blocks on a socket.
    struct SystemCopy {
        std::shared_ptr<const plat::SystemLog> logger;
        plat::LogLevel level = plat::LogLevel::info;
        // Where the message starts inside the handed-in line.
        std::size_t messageOffset = 0;
    };

    static constexpr std::int64_t maxFileBytes = 4 * 1024 * 1024;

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

    // Any thread; returns once the line is queued. No route: the current one.
    void append(std::string_view line, std::optional<Route> route = std::nullopt,
                std::optional<SystemCopy> systemCopy = std::nullopt);

    // Writes the counts of repeated lines still open and waits for every
    // line handed over before it. For the end of the process.
    void flush();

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

private:
    static std::int64_t startOfNextDay(std::int64_t wallMs);
    static bool archive(const std::filesystem::path& source, const std::string& day);
    static void pruneOld(const std::filesystem::path& directory, std::int64_t now);

    void fileLine(const std::string& stamped, std::size_t bodyAt, Route route, std::int64_t t,
                  const std::optional<SystemCopy>& copy);
    void endRuns();
    void rollDay(std::int64_t t);
    void write(std::string_view text);
    void writeMajsoul(std::string_view text);
    void pruneMajsoul(std::int64_t now);

    std::filesystem::path url_;
    std::filesystem::path dir_;
    const plat::Clock& clock_;

    mutable std::mutex routeLock_;
    Route routeValue_ = Route::shared;

    std::filesystem::path majsoulURL_;

    // Touched only on queue_ once constructed.
    int majsoulHandle_ = -1;
    std::int64_t majsoulWritten_ = 0;
    int handle_ = -1;
    std::int64_t written_ = 0;
    std::string currentDay_;
    std::int64_t nextDayAt_ = std::numeric_limits<std::int64_t>::max();
    RepeatedLines repeats_;
    RepeatedLines majsoulRepeats_;

    plat::QueuePtr queue_;
    // Lines on their way to queue_: a burst of them wakes it once.
    plat::WorkBatch lines_{queue_};
};

}  // namespace tabloom
