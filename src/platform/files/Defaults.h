#pragma once

#include <sys/types.h>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/base/Bytes.h"
#include "platform/base/Queue.h"
#include "platform/base/TimedMutex.h"
#include "platform/files/OwnFolder.h"

namespace tabloom::plat {

// One stored value. Booleans, integers, doubles, strings, data, arrays and
// dictionaries stay distinct types: an integer never reads back as a bool or
// a double, and 2.0 stays a double.
class DefaultsValue {
public:
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<std::string, DefaultsValue>;
    using Storage = std::variant<bool, std::int64_t, double, std::string, Bytes, Array, Dictionary>;

    DefaultsValue() : storage_(false) {}
    DefaultsValue(bool value) : storage_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    DefaultsValue(T value) : storage_(static_cast<std::int64_t>(value)) {}
    DefaultsValue(double value) : storage_(value) {}
    DefaultsValue(std::string value) : storage_(std::move(value)) {}
    DefaultsValue(const char* value) : storage_(std::string(value)) {}
    DefaultsValue(Bytes value) : storage_(std::move(value)) {}
    DefaultsValue(Array value) : storage_(std::move(value)) {}
    DefaultsValue(Dictionary value) : storage_(std::move(value)) {}

    // The value when it holds exactly that type, else nullptr.
    template <class T>
    const T* get() const {
        return std::get_if<T>(&storage_);
    }
    const Storage& storage() const { return storage_; }

    bool operator==(const DefaultsValue&) const = default;

private:
    Storage storage_;
};

// The key-value store of one suite, kept in one JSON file. Safe to use from
// any thread. Another process may write the same suite: every read notices
// when the file was replaced and reloads it, and every write re-reads the file
// under an advisory lock first, so no update of another process is lost.
// A file that cannot be parsed, is larger than kMaxFileBytes or nests deeper
// than kMaxDepth is moved aside (name + ".damaged-" + time), logged, and the
// suite reads as empty; no more than kMaxFileBytes + 1 bytes of it are read.
// A change that would make the file so is not written.
//
// A suite made with a writer queue writes behind: a change is read back at
// once, and the writer puts all changes made meanwhile into one write, the
// newest value of each key winning, so a flood of changes costs no caller a
// disk write. flush() and the destructor write what still waits.
//
// Writers of all processes take an advisory lock on the suite's lock file; a
// write waits for it at most kLockWait (flush(deadline): until its deadline,
// the destructor: kLastLockWait) and keeps its changes for the next write
// when another process holds it longer.
class Defaults {
public:
    using Value = DefaultsValue;
    using Array = DefaultsValue::Array;
    using Dictionary = DefaultsValue::Dictionary;

    // Settings, a status record and keychain items take a few KiB.
    static constexpr std::size_t kMaxFileBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxDepth = 64;
    static constexpr std::chrono::milliseconds kLockWait{500};
    static constexpr std::chrono::milliseconds kLastLockWait{50};

    // A suite kept in `file`; its directory is created with mode 0700 on the
    // first write. Without `writer`, every change is written before it returns.
    explicit Defaults(std::filesystem::path file, QueuePtr writer = nullptr);
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // The executable's own suite (named after its bundle identifier), written
    // behind on a thread of its own.
    static std::shared_ptr<Defaults> standard();
    // A named suite shared by the executables, e.g. the app group's; nullptr
    // when the name cannot be a file name (empty, ".", "..", holds "/").
    static std::shared_ptr<Defaults> suite(const std::string& name);
    // configDirectory()/defaults/<name>.json.
    static std::optional<std::filesystem::path> suitePath(const std::string& name);

    std::optional<Value> object(const std::string& key) const;
    // Typed reads: nullopt when the key is absent or holds another type.
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<double> number(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;
    std::optional<Bytes> data(const std::string& key) const;
    std::optional<Array> array(const std::string& key) const;
    std::optional<Dictionary> dictionary(const std::string& key) const;

    // Every key and value of the suite.
    Dictionary dictionaryRepresentation() const;
    std::vector<std::string> keys() const;

    // Without a writer, writes go to disk before they return; false when the
    // file could not be written (the value is then not stored). With one,
    // false only for a value JSON cannot hold; a failed write is logged and
    // tried again with the next change or flush().
    bool set(const std::string& key, Value value);
    bool remove(const std::string& key);
    // Removes several keys in one write.
    bool remove(const std::vector<std::string>& keys);
    // Returns once every change made so far is on disk; false when the write
    // failed or could not start by `deadline` (the lock or the writer busy
    // until then). The write itself, once it has the lock, is not cut short.
    bool flush(std::chrono::steady_clock::time_point deadline);
    // flush() within kLockWait.
    bool flush();

    const std::filesystem::path& file() const { return file_; }
    // What kept the last write from its folder when no retry can mend it (a
    // link or a file where a folder or the lock should be); nothing after a
    // write that had its turn.
    std::optional<FolderProblem> writeObstacle() const;

    // A writer's folder and lock, as its walk reached them (Defaults.cpp).
    struct WriteTurn;

private:
    struct FileStamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;
        off_t size = 0;
        bool operator==(const FileStamp&) const = default;
    };

    static FileStamp stampOf(const std::filesystem::path& file);
    static FileStamp stampOfDescriptor(int fd);
    // The file's stamp in the folder of a writer's turn.
    static FileStamp stampIn(const WriteTurn& turn);
    void refreshLocked() const;
    // Loads the file as it is now; a damaged file is set aside. A writer
    // passes its `turn`: the file is then read in the turn's folder.
    void loadLocked(const WriteTurn* turn) const;
    // Moves the file aside in the turn's folder and says so, with `problem`, in the log.
    bool setAsideLocked(const WriteTurn& turn, const FileStamp& damaged, std::string_view problem) const;
    void logDamaged(std::string_view problem, const std::optional<std::filesystem::path>& movedTo) const;
    template <class Change>
    bool mutate(Change change);
    // A change waiting for the writer; no value: removed.
    struct Staged {
        std::optional<Value> value;
        std::uint64_t serial = 0;
    };
    // The value a reader sees, staged changes included.
    std::optional<Value> currentLocked(const std::string& key) const;
    void stageLocked(const std::string& key, std::optional<Value> value);
    // Writes the staged changes, with the file lock taken by `deadline`; with the writer's mutex held.
    bool writeStaged(std::chrono::steady_clock::time_point deadline);
    // Forgets the staged changes of a write, but not those made since.
    void unstageLocked(const std::map<std::string, Staged>& changes);

    // The writer's side, shared with the work it posts so that work posted
    // before the suite went away finds it gone.
    struct Writer {
        TimedMutex mutex;
        Defaults* suite = nullptr;
        QueuePtr queue;
    };

    std::filesystem::path file_;
    std::filesystem::path lockFile_;
    mutable std::mutex mutex_;
    mutable Dictionary values_;
    mutable FileStamp stamp_;
    mutable bool loaded_ = false;
    std::optional<FolderProblem> obstacle_;
    std::map<std::string, Staged> staged_;
    std::uint64_t stagedSerial_ = 0;
    bool writeScheduled_ = false;
    std::shared_ptr<Writer> writer_;
};

// The JSON form of a suite's file. Objects are tagged so that data and
// dictionaries stay apart: {"$data": base64} and {"$dict": {...}}.
namespace DefaultsCodec {
std::string encode(const Defaults::Dictionary& values);
// nullopt when the text is not a well-formed suite file.
std::optional<Defaults::Dictionary> decode(const std::string& text);
}  // namespace DefaultsCodec

}  // namespace tabloom::plat
