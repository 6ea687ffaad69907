#include "platform/files/Defaults.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/base/Base64.h"
#include "platform/base/Clock.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/ShallowJson.h"
#include "platform/files/Bundle.h"
#include "platform/files/FileLock.h"
#include "platform/files/Files.h"
#include "platform/files/OwnFolder.h"
#include "platform/log/SystemLog.h"

namespace tabloom::plat {
namespace {

using json = nlohmann::json;

constexpr int maxLoadAttempts = 8;

json toJson(const DefaultsValue& value) {
    return std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Bytes>) {
                return json{{"$data", base64Encode(v)}};
            } else if constexpr (std::is_same_v<T, DefaultsValue::Array>) {
                json array = json::array();
                for (const auto& element : v) array.push_back(toJson(element));
                return array;
            } else if constexpr (std::is_same_v<T, DefaultsValue::Dictionary>) {
                json object = json::object();
                for (const auto& [key, element] : v) object[key] = toJson(element);
                return json{{"$dict", std::move(object)}};
            } else {
                return json(v);
            }
        },
        value.storage());
}

// The depth scan before parsing bounds the recursion of both.
std::optional<DefaultsValue> fromJson(const json& j);

std::optional<DefaultsValue::Dictionary> dictionaryFromJson(const json& object) {
    if (!object.is_object()) return std::nullopt;
    DefaultsValue::Dictionary result;
    for (const auto& [key, element] : object.items()) {
        auto value = fromJson(element);
        if (!value) return std::nullopt;
        result.emplace(key, std::move(*value));
    }
    return result;
}

std::optional<DefaultsValue> fromJson(const json& j) {
    switch (j.type()) {
        case json::value_t::boolean: return DefaultsValue(j.get<bool>());
        case json::value_t::number_integer: return DefaultsValue(j.get<std::int64_t>());
        case json::value_t::number_unsigned: {
            auto value = j.get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return DefaultsValue(static_cast<std::int64_t>(value));
        }
        case json::value_t::number_float: {
            double value = j.get<double>();
            if (!std::isfinite(value)) return std::nullopt;  // e.g. 1e999
            return DefaultsValue(value);
        }
        case json::value_t::string: return DefaultsValue(j.get<std::string>());
        case json::value_t::array: {
            DefaultsValue::Array array;
            array.reserve(j.size());
            for (const auto& element : j) {
                auto value = fromJson(element);
                if (!value) return std::nullopt;
                array.push_back(std::move(*value));
            }
            return DefaultsValue(std::move(array));
        }
        case json::value_t::object: {
            if (j.size() != 1) return std::nullopt;
            if (auto data = j.find("$data"); data != j.end()) {
                if (!data->is_string()) return std::nullopt;
                auto bytes = base64Decode(data->get<std::string>());
                if (!bytes) return std::nullopt;
                return DefaultsValue(std::move(*bytes));
            }
            if (auto dict = j.find("$dict"); dict != j.end()) {
                auto values = dictionaryFromJson(*dict);
                if (!values) return std::nullopt;
                return DefaultsValue(std::move(*values));
            }
            return std::nullopt;
        }
        default: return std::nullopt;
    }
}

// JSON has no form for NaN and infinities.
bool storable(const DefaultsValue& value) {
    if (const double* number = value.get<double>()) return std::isfinite(*number);
    if (const auto* array = value.get<DefaultsValue::Array>())
        return std::all_of(array->begin(), array->end(), storable);
    if (const auto* dict = value.get<DefaultsValue::Dictionary>())
        return std::all_of(dict->begin(), dict->end(), [](const auto& entry) { return storable(entry.second); });
    return true;
}

std::int64_t nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The whole file behind `fd`; nullopt when it cannot be read or is larger
// than `limit`. Reads at most `limit` + 1 bytes, whatever the file's size.
std::optional<std::string> readDescriptor(int fd, std::size_t limit) {
    std::string text;
    char buffer[16 * 1024];
    for (;;) {
        const std::size_t wanted = std::min(sizeof buffer, limit + 1 - text.size());
        ssize_t got = ::read(fd, buffer, wanted);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > limit) return std::nullopt;
    }
}

std::string tooLarge() { return "超过 " + std::to_string(Defaults::kMaxFileBytes / (1024 * 1024)) + " MiB"; }

// Why a suite's text cannot be read back; empty when it can.
std::string problemOf(const std::string& text) {
    if (text.size() > Defaults::kMaxFileBytes) return tooLarge();
    if (!ShallowJson::nestsWithin(text, Defaults::kMaxDepth)) return "嵌套过深";
    return {};
}

// Whether a suite written as `text` reads back; logged when not.
bool readableBack(const std::string& text) {
    const std::string problem = problemOf(text);
    if (!problem.empty()) platformLog(LogLevel::error, "defaults", "设置改动未写入:写入后文件将" + problem);
    return problem.empty();
}

bool validSuiteName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

using Deadline = FileLock::Deadline;

}  // namespace

// A writer's turn: the suite's folder as its walk reached it, through which
// every act of the write goes, and the writers' lock in it.
struct Defaults::WriteTurn {
    OwnFolder folder;
    std::unique_ptr<FileLock> lock;
    // The suite's file in it.
    std::string name;
};

namespace {

// The suite's folder made and its writers' lock taken by `deadline`; without
// the lock, logged, when either fails (`obstacle` then says what stands in
// the way when it is no passing state: a link, or a file, in the way).
Defaults::WriteTurn lockForWriting(const std::filesystem::path& file, const std::filesystem::path& lockFile,
                                   Deadline deadline, std::optional<FolderProblem>& obstacle) {
    Defaults::WriteTurn turn{OwnFolder::makePrivate(file.parent_path()), nullptr, file.filename().string()};
    obstacle.reset();
    if (const auto& problem = turn.folder.problem()) {
        platformLog(LogLevel::error, "defaults", problem->text);
        if (problem->kind != FolderProblem::Kind::other) obstacle = problem;
        return turn;
    }
    auto lock = std::make_unique<FileLock>(turn.folder.fd(), lockFile.filename().string(), deadline);
    if (lock->held()) {
        turn.lock = std::move(lock);
        return turn;
    }
    if (lock->error() == ELOOP)
        obstacle = FolderProblem{FolderProblem::Kind::link, lockFile, lockFile.string() + " is a symbolic link"};
    platformLog(LogLevel::error, "defaults", "cannot lock " + lockFile.string() + ": " + std::strerror(lock->error()));
    return turn;
}

Deadline lockWaitFromNow() { return std::chrono::steady_clock::now() + Defaults::kLockWait; }

// What writes ended mid-way left beside `file`, once per process: a suite
// may be opened anew for every read. A write under way elsewhere keeps its own.
void removeLeftTemporariesOnce(const std::filesystem::path& file) {
    struct Done {
        std::mutex mutex;
        std::set<std::filesystem::path> files;
    };
    // Never destroyed: a suite may be opened while the process exits.
    static Done* done = new Done;
    {
        std::lock_guard guard(done->mutex);
        if (!done->files.insert(file).second) return;
    }
    removeLeftTemporaries(file);
}

}  // namespace

namespace DefaultsCodec {

std::string encode(const Defaults::Dictionary& values) {
    json object = json::object();
    for (const auto& [key, value] : values) object[key] = toJson(value);
    // Strings that are not valid UTF-8 cannot go into JSON as they are.
    return object.dump(1, '\t', false, json::error_handler_t::replace) + "\n";
}

std::optional<Defaults::Dictionary> decode(const std::string& text) {
    if (!problemOf(text).empty()) return std::nullopt;
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return dictionaryFromJson(parsed);
}

}  // namespace DefaultsCodec

Defaults::Defaults(std::filesystem::path file, QueuePtr writer) : file_(std::move(file)) {
    lockFile_ = file_;
    lockFile_ += ".lock";
    removeLeftTemporariesOnce(file_);
    if (writer) {
        writer_ = std::make_shared<Writer>();
        writer_->suite = this;
        writer_->queue = std::move(writer);
    }
}

Defaults::~Defaults() {
    if (!writer_) return;
    QueuePtr queue;
    {
        std::lock_guard guard(writer_->mutex);
        // Its owner flushed before, within its own bound; this last try may
        // run where nothing bounds the end, so it waits out only a write
        // under way elsewhere.
        writeStaged(std::chrono::steady_clock::now() + kLastLockWait);
        writer_->suite = nullptr;
        queue = std::move(writer_->queue);
    }
    // Queued work holds the writer's side, which holds the queue: break the cycle.
    queue.reset();
}

std::optional<std::filesystem::path> Defaults::suitePath(const std::string& name) {
    if (!validSuiteName(name)) return std::nullopt;
    return configDirectory() / "defaults" / (name + ".json");
}

std::shared_ptr<Defaults> Defaults::standard() {
    static const std::shared_ptr<Defaults> instance = [] {
        std::string name = Bundle::main()->string("CFBundleIdentifier").value_or("");
        if (!validSuiteName(name)) name = "tabloom";
        return std::make_shared<Defaults>(*suitePath(name), SerialQueue::make("tabloom.defaults"));
    }();
    return instance;
}

std::shared_ptr<Defaults> Defaults::suite(const std::string& name) {
    auto path = suitePath(name);
    if (!path) return nullptr;
    return std::make_shared<Defaults>(std::move(*path));
}

Defaults::FileStamp Defaults::stampOf(const std::filesystem::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return FileStamp{true, info.st_dev, info.st_ino, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim), info.st_size};
}

Defaults::FileStamp Defaults::stampIn(const WriteTurn& turn) {
    const auto info = turn.folder.stat(turn.name);
    if (!info) return {};
    return FileStamp{true, info->st_dev, info->st_ino, nanoseconds(info->st_mtim), nanoseconds(info->st_ctim), info->st_size};
}

Defaults::FileStamp Defaults::stampOfDescriptor(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return {};
    return FileStamp{true, info.st_dev, info.st_ino, nanoseconds(info.st_mtim), nanoseconds(info.st_ctim), info.st_size};
}

void Defaults::refreshLocked() const {
    if (loaded_ && stampOf(file_) == stamp_) return;
    loadLocked(nullptr);
}

void Defaults::loadLocked(const WriteTurn* turn) const {
    loaded_ = true;
    // The stamp of the file read last, whose values (none) the suite keeps:
    // never one taken anew, which may be another file's once the folder moved.
    FileStamp read;
    for (int attempt = 0; attempt < maxLoadAttempts; ++attempt) {
        // Writers replace the file by rename and never change it in place, so
        // what one descriptor reads matches the stamp taken from it.
        FileStamp stamp;
        std::optional<std::string> text;
        // A writer reads the file in the folder it writes, never by path again.
        int fd = turn ? turn->folder.open(turn->name, O_RDONLY | O_NONBLOCK) : ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            stamp = stampOfDescriptor(fd);
            if (stamp.size <= static_cast<off_t>(kMaxFileBytes)) text = readDescriptor(fd, kMaxFileBytes);
            ::close(fd);
        } else {
            stamp = turn ? stampIn(*turn) : stampOf(file_);  // absent, or present but unreadable
        }
        if (!stamp.exists) {
            values_.clear();
            stamp_ = stamp;
            return;
        }
        read = stamp;
        std::string problem = stamp.size > static_cast<off_t>(kMaxFileBytes) ? tooLarge()
                              : !text                                       ? "无法读取"
                                                                            : problemOf(*text);
        std::optional<Dictionary> decoded;
        if (problem.empty() && !(decoded = DefaultsCodec::decode(*text))) problem = "格式不对";
        if (decoded) {
            values_ = std::move(*decoded);
            stamp_ = stamp;
            return;
        }
        // Set aside only as a writer would write: in a folder of its own, never
        // behind a link, where the lock says no writer is under way.
        bool moved = false;
        if (turn) {
            moved = setAsideLocked(*turn, stamp, problem);
        } else {
            std::optional<FolderProblem> ignored;
            const WriteTurn own = lockForWriting(file_, lockFile_, lockWaitFromNow(), ignored);
            // A file met through a link reads in the turn's folder as another file: it stays.
            if (own.lock)
                moved = setAsideLocked(own, stamp, problem);
            else
                logDamaged(problem, std::nullopt);
        }
        if (!moved && (turn ? stampIn(*turn) : stampOf(file_)) == stamp) break;  // it stays where it is: read as empty
    }
    values_.clear();
    stamp_ = read;
}

bool Defaults::setAsideLocked(const WriteTurn& turn, const FileStamp& damaged, std::string_view problem) const {
    if (stampIn(turn) != damaged) return false;  // a writer replaced it meanwhile, or it is another folder's
    std::string aside;
    for (int n = 0; n < 100; ++n) {
        aside = turn.name + ".damaged-" + std::to_string(Clock::system().wallMs());
        if (n > 0) aside += "-" + std::to_string(n);
        if (!turn.folder.stat(aside)) break;
    }
    // Never replace an earlier damaged copy.
    const bool moved = turn.folder.moveAside(turn.name, aside);
    logDamaged(problem, moved ? std::optional(file_.parent_path() / aside) : std::nullopt);
    return moved;
}

void Defaults::logDamaged(std::string_view problem, const std::optional<std::filesystem::path>& movedTo) const {
    const std::string what = "本机文件 " + file_.string() + " 无法读取(" + std::string(problem) + ")";
    platformLog(LogLevel::error, "defaults",
                movedTo ? what + ",已移到 " + movedTo->string() + ",其中的值已重置"
                        : what + ",无法移开,其中的值按空读取");
}

template <class Change>
bool Defaults::mutate(Change change) {
    std::lock_guard guard(mutex_);
    const WriteTurn turn = lockForWriting(file_, lockFile_, lockWaitFromNow(), obstacle_);
    if (!turn.lock) return false;
    // Another process may have written since our last read: start from its file.
    if (!loaded_ || stampIn(turn) != stamp_) loadLocked(&turn);
    Dictionary updated = values_;
    if (!change(updated)) return true;  // nothing to write
    const std::string text = DefaultsCodec::encode(updated);
    if (!readableBack(text)) return false;
    if (!turn.folder.replace(turn.name, text, 0600)) {
        platformLog(LogLevel::error, "defaults", "cannot write " + file_.string() + ": " + std::strerror(errno));
        return false;
    }
    values_ = std::move(updated);
    stamp_ = stampIn(turn);
    return true;
}

std::optional<DefaultsValue> Defaults::currentLocked(const std::string& key) const {
    if (auto staged = staged_.find(key); staged != staged_.end()) return staged->second.value;
    auto found = values_.find(key);
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

void Defaults::stageLocked(const std::string& key, std::optional<Value> value) {
    refreshLocked();
    if (currentLocked(key) == value) return;
    staged_.insert_or_assign(key, Staged{std::move(value), ++stagedSerial_});
    if (writeScheduled_) return;  // the write already scheduled takes this change too
    writeScheduled_ = true;
    writer_->queue->async([writer = writer_] {
        std::lock_guard guard(writer->mutex);
        if (writer->suite) writer->suite->writeStaged(lockWaitFromNow());
    });
}

bool Defaults::writeStaged(std::chrono::steady_clock::time_point deadline) {
    std::map<std::string, Staged> changes;
    {
        std::lock_guard guard(mutex_);
        writeScheduled_ = false;
        changes = staged_;
    }
    if (changes.empty()) return true;
    // Readers and callers of set() keep going while the file is written:
    // only the file lock is held through the write. Not taken in time, the
    // changes stay staged for the next write.
    std::optional<FolderProblem> obstacle;
    const WriteTurn turn = lockForWriting(file_, lockFile_, deadline, obstacle);
    {
        std::lock_guard guard(mutex_);
        obstacle_ = std::move(obstacle);
    }
    if (!turn.lock) return false;
    Dictionary updated;
    {
        std::lock_guard guard(mutex_);
        if (!loaded_ || stampIn(turn) != stamp_) loadLocked(&turn);
        updated = values_;
    }
    for (auto& [key, change] : changes) {
        if (change.value)
            updated.insert_or_assign(key, std::move(*change.value));
        else
            updated.erase(key);
    }
    std::string text = DefaultsCodec::encode(updated);
    if (!readableBack(text)) {
        // Written, it would be set aside at the next read with every other value.
        std::lock_guard guard(mutex_);
        unstageLocked(changes);
        return false;
    }
    if (!turn.folder.replace(turn.name, text, 0600)) {
        platformLog(LogLevel::error, "defaults", "cannot write " + file_.string() + ": " + std::strerror(errno));
        return false;
    }
    std::lock_guard guard(mutex_);
    values_ = std::move(updated);
    stamp_ = stampIn(turn);
    loaded_ = true;
    unstageLocked(changes);
    return true;
}

void Defaults::unstageLocked(const std::map<std::string, Staged>& changes) {
    // What changed again meanwhile stays staged for the next write.
    for (const auto& [key, change] : changes) {
        auto now = staged_.find(key);
        if (now != staged_.end() && now->second.serial == change.serial) staged_.erase(now);
    }
}

bool Defaults::flush() { return flush(lockWaitFromNow()); }

bool Defaults::flush(std::chrono::steady_clock::time_point deadline) {
    if (!writer_) return true;
    // The writer may be waiting for the file lock itself.
    std::unique_lock guard(writer_->mutex, deadline);
    if (!guard.owns_lock()) {
        platformLog(LogLevel::error, "defaults", "cannot write " + file_.string() + " in time: its writer is busy");
        return false;
    }
    return writeStaged(deadline);
}

bool Defaults::set(const std::string& key, Value value) {
    if (!storable(value)) return false;
    if (writer_) {
        std::lock_guard guard(mutex_);
        stageLocked(key, std::move(value));
        return true;
    }
    return mutate([&](Dictionary& values) {
        auto found = values.find(key);
        if (found != values.end() && found->second == value) return false;
        values.insert_or_assign(key, std::move(value));
        return true;
    });
}

bool Defaults::remove(const std::string& key) { return remove(std::vector<std::string>{key}); }

bool Defaults::remove(const std::vector<std::string>& keys) {
    if (writer_) {
        std::lock_guard guard(mutex_);
        for (const auto& key : keys) stageLocked(key, std::nullopt);
        return true;
    }
    return mutate([&](Dictionary& values) {
        bool changed = false;
        for (const auto& key : keys) changed = values.erase(key) > 0 || changed;
        return changed;
    });
}

std::optional<FolderProblem> Defaults::writeObstacle() const {
    std::lock_guard guard(mutex_);
    return obstacle_;
}

std::optional<DefaultsValue> Defaults::object(const std::string& key) const {
    std::lock_guard guard(mutex_);
    refreshLocked();
    return currentLocked(key);
}

namespace {
template <class T>
std::optional<T> typed(const std::optional<DefaultsValue>& value) {
    if (!value) return std::nullopt;
    if (const T* held = value->get<T>()) return *held;
    return std::nullopt;
}
}  // namespace

std::optional<bool> Defaults::boolean(const std::string& key) const { return typed<bool>(object(key)); }
std::optional<std::int64_t> Defaults::integer(const std::string& key) const { return typed<std::int64_t>(object(key)); }
std::optional<double> Defaults::number(const std::string& key) const { return typed<double>(object(key)); }
std::optional<std::string> Defaults::string(const std::string& key) const { return typed<std::string>(object(key)); }
std::optional<Bytes> Defaults::data(const std::string& key) const { return typed<Bytes>(object(key)); }
std::optional<Defaults::Array> Defaults::array(const std::string& key) const { return typed<Array>(object(key)); }
std::optional<Defaults::Dictionary> Defaults::dictionary(const std::string& key) const {
    return typed<Dictionary>(object(key));
}

Defaults::Dictionary Defaults::dictionaryRepresentation() const {
    std::lock_guard guard(mutex_);
    refreshLocked();
    Dictionary values = values_;
    for (const auto& [key, change] : staged_) {
        if (change.value)
            values.insert_or_assign(key, *change.value);
        else
            values.erase(key);
    }
    return values;
}

std::vector<std::string> Defaults::keys() const {
    std::vector<std::string> result;
    for (const auto& entry : dictionaryRepresentation()) result.push_back(entry.first);
    return result;
}

}  // namespace tabloom::plat
