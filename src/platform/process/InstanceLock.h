#pragma once

#include <filesystem>
#include <string>

namespace tabloom::plat {

// Decides which copy of the application runs for one settings folder: the
// copy holding the lock on `file`. The kernel lets go of it when the holder
// ends, however it ends, so a crash never leaves the folder locked.
class InstanceLock {
public:
    enum class Outcome { held, heldElsewhere, failed };

    // Tries once, without waiting; `file` is created (0600) when missing.
    explicit InstanceLock(const std::filesystem::path& file);
    // The lock file `file` made by its name in `folder` (a descriptor).
    InstanceLock(int folder, const std::filesystem::path& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Outcome outcome() const { return outcome_; }
    // Why the lock could not be taken, when it failed.
    const std::string& why() const { return why_; }

private:
    int fd_ = -1;
    Outcome outcome_ = Outcome::failed;
    std::string why_;
};

}  // namespace tabloom::plat
