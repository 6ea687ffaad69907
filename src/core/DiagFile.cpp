#include "core/DiagFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>

#include "core/GameCatalog.h"
#include "platform/base/Calendar.h"
#include "platform/base/Clock.h"
#include "platform/base/QueueWait.h"
#include "platform/files/Files.h"

namespace tabloom {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t dayMs = 86'400'000;
constexpr std::int64_t rollRetryMs = 60'000;
constexpr int keptPreviousDays = 6;
const std::string liveName = "diag.log";
const std::string majsoulName = "majsoul-diag.log";
const std::string previousName = "diag.prev.log";

struct FileInfo {
    bool regular = false;
    std::int64_t size = 0;
    std::int64_t modifiedMs = 0;
};

FileInfo infoOf(const struct stat& st) {
    return FileInfo{S_ISREG(st.st_mode), static_cast<std::int64_t>(st.st_size),
                    static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000};
}

std::optional<FileInfo> fileInfo(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return infoOf(st);
}

std::optional<FileInfo> fileInfo(const plat::OwnFolder& folder, const std::string& name) {
    const auto st = folder.stat(name);
    if (!st) return std::nullopt;
    return infoOf(*st);
}

std::optional<std::int64_t> modificationMs(const plat::OwnFolder& folder, const std::string& name) {
    auto info = fileInfo(folder, name);
    if (!info) return std::nullopt;
    return info->modifiedMs;
}

// The middle of "diag-<middle>.log" when it has the shape of a day.
std::optional<std::string> dayOfArchiveName(const std::string& name) {
    constexpr std::string_view prefix = "diag-";
    constexpr std::string_view suffix = ".log";
    if (name.size() < prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (middle.size() != 10 || std::count(middle.begin(), middle.end(), '-') != 2) return std::nullopt;
    return middle;
}

std::string cutoffDay(std::int64_t now) {
    return plat::formatDay(plat::addDays(plat::localDay(now), -keptPreviousDays));
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void closeHandle(int& handle) {
    if (handle >= 0) ::close(handle);
    handle = -1;
}

// A live file: its folder and its name there.
struct Place {
    const plat::OwnFolder& folder;
    const std::string name;
};

void openFile(const Place& at, DiagFile::LiveFile& file) {
    file.handle = at.folder.open(at.name, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (file.handle < 0) return;
    off_t end = ::lseek(file.handle, 0, SEEK_END);
    file.written = end < 0 ? 0 : static_cast<std::int64_t>(end);
}

// Whether `text` begins with a stamp as formatTimestamp writes it.
bool startsStamped(std::string_view text) {
    constexpr std::string_view shape = "0000-00-00 00:00:00.000 ";
    if (text.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == '0' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i]) return false;
    return true;
}

// What a full file keeps: the day's first lines, to the first line feed at
// or after keptHeadBytes, and the part after the first line feed at or after
// the middle, with a line between that says the middle was left out. The
// head ends at the same line feed at each trim, so a second trim drops the
// first one's line with the middle. A head whose last line reaches past the
// middle is not kept.
std::string keptPart(std::string_view contents, std::int64_t t) {
    const std::size_t n = contents.size();
    const std::size_t feed = contents.find('\n', n / 2);
    const std::size_t tailAt = feed == std::string_view::npos ? n : feed + 1;
    const std::string_view tail = contents.substr(tailAt);
    const std::size_t headFeed = contents.find('\n', static_cast<std::size_t>(DiagFile::keptHeadBytes));
    if (headFeed == std::string_view::npos || headFeed + 1 >= tailAt) return std::string(tail);
    const std::string_view head = contents.substr(0, headFeed + 1);
    // Stamped as the first line after it, so that the stamps still run in order.
    const std::string stamp =
        startsStamped(tail) ? std::string(tail.substr(0, 23)) : plat::formatTimestamp(t);
    std::string kept;
    kept.reserve(head.size() + tail.size() + 128);
    kept += head;
    kept += stamp + " " + DiagFile::trimmedText() + "\n";
    kept += tail;
    return kept;
}

// The new content replaces the file atomically where the folder allows it,
// so a crash leaves the old file whole; in a read-only folder it is written
// over the file.
bool trimFile(const Place& at, DiagFile::LiveFile& file, std::int64_t t) {
    closeHandle(file.handle);
    bool trimmed = false;
    if (auto contents = at.folder.read(at.name, 64 * 1024 * 1024))
        trimmed = plat::rewriteFile(at.folder, at.name, keptPart(*contents, t), 0600);
    openFile(at, file);
    return trimmed;
}

// After a failed trim the file takes no lines, so it stays within its bound
// and is not read again for every line; a minute later (or once the clock
// was set back) it is tried again.
bool takesLines(const Place& at, DiagFile::LiveFile& file, std::int64_t t) {
    if (!file.trimFailedAt) return true;
    const std::int64_t failedAt = *file.trimFailedAt;
    if (t - failedAt < DiagFile::trimRetryMs && t >= failedAt) return false;
    closeHandle(file.handle);
    openFile(at, file);
    if (file.handle >= 0 && file.written > DiagFile::maxFileBytes && !trimFile(at, file, t)) {
        file.trimFailedAt = t;
        return false;
    }
    file.trimFailedAt.reset();
    return true;
}

std::string refusedCount(const DiagFile::LiveFile& file) {
    return plat::formatTimestamp(file.lastRefusedAt) + " " + DiagFile::droppedText(file.refused) + "\n";
}

void appendToFile(const Place& at, DiagFile::LiveFile& file, std::string_view text, std::int64_t t) {
    if (!takesLines(at, file, t)) {
        file.refused += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
        file.lastRefusedAt = t;
        return;
    }
    // The lines refused while the trim waited are counted before the first line taken again.
    std::string withCount;
    if (file.refused > 0) {
        withCount = refusedCount(file) + std::string(text);
        text = withCount;
    }
    if (file.handle < 0) openFile(at, file);
    if (file.handle < 0) return;
    if (!writeAll(file.handle, text)) {
        closeHandle(file.handle);
        return;
    }
    file.refused = 0;
    file.written += static_cast<std::int64_t>(text.size());
    if (file.written > DiagFile::maxFileBytes && !trimFile(at, file, t)) file.trimFailedAt = t;
}

struct LogFolder {
    fs::path dir;
    plat::OwnFolder folder;
};

LogFolder logFolder(const std::optional<fs::path>& given) {
    if (given) {
        auto folder = plat::OwnFolder::makePrivate(*given);
        // One whose mode cannot be tightened still takes the lines.
        if (!folder.reached()) folder = plat::OwnFolder::reach(*given);
        return {*given, std::move(folder)};
    }
    fs::path documents = plat::documentsDirectory();
    if (auto folder = plat::OwnFolder::makePrivate(documents); folder.reached()) return {documents, std::move(folder)};
    // The temporary directory is shared by every user: take a fresh folder of our own in it.
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "tabloom-logs-XXXXXX").string();
    // Should even this fail, the files cannot be opened and only the system log keeps the lines.
    if (!::mkdtemp(pattern.data())) return {pattern, {}};
    return {pattern, plat::OwnFolder::reach(pattern)};
}

}  // namespace

DiagFile& DiagFile::shared() {
    // Never destroyed: threads may still log while the process exits.
    static DiagFile* instance = new DiagFile(std::nullopt);
    return *instance;
}

DiagFile::DiagFile(std::optional<fs::path> directory, plat::QueueFactory& factory)
    : clock_(factory.clock()), queue_(factory.makeQueue("tabloom.diagfile")) {
    LogFolder reached = logFolder(directory);
    dir_ = std::move(reached.dir);
    folder_ = std::move(reached.folder);
    url_ = dir_ / "diag.log";
    majsoulURL_ = dir_ / "majsoul-diag.log";
    // Trims ended mid-way (a kill, the end's last resort) left their temporaries.
    folder_.removeLeftTemporaries(liveName);
    folder_.removeLeftTemporaries(majsoulName);
    std::int64_t now = clock_.wallMs();
    std::string today = dayKey(now);

    if (auto modified = modificationMs(folder_, previousName)) archive(folder_, previousName, dayKey(*modified));

    currentDay_ = today;
    nextDayAt_ = startOfNextDay(now);
    if (auto modified = modificationMs(folder_, liveName)) {
        std::string day = dayKey(*modified);
        if (day != today && !archive(folder_, liveName, day)) {
            // The first shared-route line tries again.
            currentDay_ = day;
            nextDayAt_ = now;
        }
    }
    pruneOld(folder_, now);
    pruneMajsoul(now);
}

DiagFile::~DiagFile() {
    // Queued work refers to this instance: all of it ends before the members go.
    queue_->sync([this] { writeOut(); });
    closeHandle(live_.handle);
    closeHandle(majsoul_.handle);
}

void DiagFile::append(std::string_view line, std::optional<Route> route, std::optional<SystemCopy> systemCopy) {
    std::int64_t t = clock_.wallMs();
    std::string stamp = plat::formatTimestamp(t);
    Queued queued{{}, stamp.size() + 1, route ? *route : currentRoute(), t, std::move(systemCopy)};
    queued.stamped.reserve(stamp.size() + line.size() + 2);
    queued.stamped += stamp;
    queued.stamped += ' ';
    queued.stamped += line;
    queued.stamped += '\n';
    if (queued.copy) queued.copy->messageOffset += queued.bodyAt;
    const std::size_t bytes = queued.stamped.size();
    {
        std::lock_guard lock(pendingLock_);
        if (dropping_ || pending_.size() >= maxQueuedLines || pendingBytes_ + bytes > maxQueuedBytes) {
            dropping_ = true;
            countDropped(dropped_[static_cast<int>(queued.route)], t);
        } else {
            pendingBytes_ += bytes;
            pending_.push_back(std::move(queued));
        }
        // The drain also files the count and ends the dropping.
        if (drainPosted_) return;
        drainPosted_ = true;
    }
    queue_->async([this] { drain(); });
}

void DiagFile::countDropped(DropCounts& counts, std::int64_t t) {
    if (counts.empty() || t >= counts.back().dayEndsAt) counts.push_back({0, t, startOfNextDay(t)});
    ++counts.back().count;
    counts.back().lastAt = t;
}

void DiagFile::writeOut() {
    drain();
    endRuns();
}

bool DiagFile::flush(std::chrono::milliseconds limit) {
    if (queue_->isCurrent()) {
        writeOut();
        return true;
    }
    return plat::syncWithin(*queue_, [this] { writeOut(); }, limit);
}

void DiagFile::drain() {
    std::vector<Queued> batch;
    DropCounts dropped[2];
    {
        std::lock_guard lock(pendingLock_);
        batch.swap(pending_);
        pendingBytes_ = 0;
        drainPosted_ = false;
        dropping_ = false;
        std::swap(dropped, dropped_);
    }
    for (const Queued& line : batch) fileLine(line);
    // The lines were dropped once the queue was full, after those it held.
    for (const Dropped& day : dropped[0]) fileDropped(Route::shared, day);
    for (const Dropped& day : dropped[1]) fileDropped(Route::majsoul, day);
}

void DiagFile::fileLine(const Queued& line) {
    const bool majsoul = line.route == Route::majsoul;
    // The mahjong log never rolls the day.
    if (!majsoul && line.t >= nextDayAt_) rollDay(line.t);
    const auto put = [&](std::string_view text) {
        if (majsoul) writeMajsoul(text, line.t);
        else write(text, line.t);
    };
    const std::string& stamped = line.stamped;
    auto step = (majsoul ? majsoulRepeats_ : repeats_).take(std::string_view(stamped).substr(line.bodyAt), line.t);
    if (!step.count.empty()) put(step.count);
    if (step.write) put(stamped);
    const auto& copy = line.copy;
    if (copy && copy->logger && copy->messageOffset < stamped.size()) {
        std::string_view message(stamped);
        message = message.substr(copy->messageOffset, message.size() - copy->messageOffset - 1);
        copy->logger->write(copy->level, message);
    }
}

void DiagFile::fileDropped(Route route, const Dropped& dropped) {
    if (dropped.count == 0) return;
    const bool majsoul = route == Route::majsoul;
    if (!majsoul && dropped.lastAt >= nextDayAt_) rollDay(dropped.lastAt);
    // The count follows the run of repeats before it, whose count would otherwise come after it.
    auto& repeats = majsoul ? majsoulRepeats_ : repeats_;
    std::string text = repeats.endRun();
    text += plat::formatTimestamp(dropped.lastAt) + " " + droppedText(dropped.count) + "\n";
    if (majsoul) writeMajsoul(text, dropped.lastAt);
    else write(text, dropped.lastAt);
}

DiagFile::Route DiagFile::currentRoute() const {
    std::lock_guard lock(routeLock_);
    return routeValue_;
}

void DiagFile::setCurrentRoute(Route route) {
    std::lock_guard lock(routeLock_);
    routeValue_ = route;
}

DiagFile::Route DiagFile::routeForPlatform(const std::string& platform) {
    return GameCatalog::mahjongPlatforms().contains(platform) ? Route::majsoul : Route::shared;
}

std::string DiagFile::dayKey(std::int64_t wallMs) { return plat::formatDay(plat::localDay(wallMs)); }

std::string DiagFile::droppedText(std::uint64_t count) {
    return "──── 日志过多,丢弃 " + std::to_string(count) + " 行 ────";
}

std::string DiagFile::trimmedText() { return "──── 日志已满,此处略去中间的行 ────"; }

std::int64_t DiagFile::startOfNextDay(std::int64_t wallMs) {
    std::int64_t midnight = plat::nextLocalMidnightMs(wallMs);
    return midnight > wallMs ? midnight : wallMs + dayMs;
}

void DiagFile::endRuns() {
    const std::int64_t t = clock_.wallMs();
    if (auto count = repeats_.endRun(); !count.empty()) write(count, t);
    if (auto count = majsoulRepeats_.endRun(); !count.empty()) writeMajsoul(count, t);
}

void DiagFile::rollDay(std::int64_t t) {
    // The old day's repeats are counted in its own file; the new day shows the line again.
    if (auto count = repeats_.endRun(); !count.empty()) write(count, t);
    // Lines the old day's file refused since its trim failed are counted in it.
    if (live_.refused > 0) {
        if (live_.handle < 0) openFile({folder_, liveName}, live_);
        if (live_.handle >= 0 && writeAll(live_.handle, refusedCount(live_))) live_.refused = 0;
    }
    closeHandle(live_.handle);
    // No live log (all of the day went elsewhere, or it was removed): nothing
    // to file under the old day, so the new day starts at once.
    bool missing = !fileInfo(folder_, liveName).has_value();
    if (!missing && !archive(folder_, liveName, currentDay_)) {
        nextDayAt_ = t + rollRetryMs;
        return;
    }
    currentDay_ = dayKey(t);
    nextDayAt_ = startOfNextDay(t);
    // A new live log: the old one's failed trim is no reason to hold its lines.
    live_.trimFailedAt.reset();
    pruneOld(folder_, t);
    if (!missing)
        write(plat::formatTimestamp(t) + " ──── 跨日续写 " + currentDay_ + " ────\n", t);
}

void DiagFile::write(std::string_view text, std::int64_t t) { appendToFile({folder_, liveName}, live_, text, t); }

void DiagFile::writeMajsoul(std::string_view text, std::int64_t t) {
    appendToFile({folder_, majsoulName}, majsoul_, text, t);
}

bool DiagFile::archive(const plat::OwnFolder& folder, const std::string& source, const std::string& day) {
    const std::string target = "diag-" + day + ".log";
    if (!fileInfo(folder, target) && folder.rename(source, target)) return true;
    auto contents = folder.read(source, 64 * 1024 * 1024);
    if (!contents) return false;
    int handle = folder.open(target, O_WRONLY | O_APPEND);
    if (handle < 0) return false;
    bool ok = writeAll(handle, *contents);
    ok = ::close(handle) == 0 && ok;
    if (!ok) return false;
    if (!folder.remove(source)) {
        if (int emptied = folder.open(source, O_WRONLY | O_TRUNC | O_NONBLOCK); emptied >= 0) ::close(emptied);
    }
    return true;
}

void DiagFile::pruneOld(const plat::OwnFolder& folder, std::int64_t now) {
    const std::string key = cutoffDay(now);
    for (const std::string& name : folder.names())
        if (auto day = dayOfArchiveName(name); day && *day < key) folder.remove(name);
}

void DiagFile::pruneMajsoul(std::int64_t now) {
    auto modified = modificationMs(folder_, majsoulName);
    if (!modified || dayKey(*modified) >= cutoffDay(now)) return;
    folder_.remove(majsoulName);
}

std::vector<DiagFile::DayLog> DiagFile::availableLogs(const std::optional<fs::path>& directory) {
    fs::path dir = directory ? *directory : plat::documentsDirectory();
    std::error_code error;
    fs::directory_iterator entries(dir, error);
    if (error) return {};
    std::vector<std::string> names;
    for (const auto& entry : entries) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());

    std::map<std::string, DayLog> days;
    auto add = [&](const std::string& day, const fs::path& path, std::int64_t size) {
        DayLog& log = days[day];
        log.day = day;
        log.urls.push_back(path);
        log.bytes += size;
    };
    for (const auto& name : names) {
        auto day = dayOfArchiveName(name);
        if (!day) continue;
        auto info = fileInfo(dir / name);
        if (info && info->regular && info->size > 0) add(*day, dir / name, info->size);
    }
    if (auto live = fileInfo(dir / "diag.log"); live && live->regular && live->size > 0)
        add(dayKey(live->modifiedMs), dir / "diag.log", live->size);

    std::vector<DayLog> result;
    for (auto it = days.rbegin(); it != days.rend(); ++it) result.push_back(std::move(it->second));
    return result;
}

}  // namespace tabloom
