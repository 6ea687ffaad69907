#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace tabloom::plat {

// An exclusive advisory lock on a lock file (created 0600, never through a
// symbolic link), held while alive. Another process may hold it for as long
// as it likes: the wait ends at `deadline`, and held() then says false.
// The waits of one process for one lock file share one helper thread in
// the kernel's queue, however many give up.
class FileLock {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    FileLock(const std::filesystem::path& path, Deadline deadline);
    // The lock file `name` in the folder `folder` (a descriptor), as it is
    // now, wherever that folder has moved since it was opened.
    FileLock(int folder, const std::string& name, Deadline deadline);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool held() const { return fd_ >= 0; }
    // Why it is not held: the error of opening or locking the file
    // (EWOULDBLOCK: another holder kept it past the deadline).
    int error() const { return error_; }

private:
    void take(int fd, Deadline deadline);

    int fd_ = -1;
    int error_ = 0;
};

}  // namespace tabloom::plat
