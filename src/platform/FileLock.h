#pragma once

#include <chrono>
#include <filesystem>

namespace tabloom::plat {

// An exclusive advisory lock on a lock file (created 0600), held while
// alive. Another process may hold it for as long as it likes: the wait ends
// at `deadline`, and held() then says false.
class FileLock {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    FileLock(const std::filesystem::path& path, Deadline deadline);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    bool waitedFor(Deadline deadline);

    int fd_ = -1;
};

}  // namespace tabloom::plat
