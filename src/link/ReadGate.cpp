#include "link/ReadGate.h"

namespace tabloom {

bool ReadGate::admits(Resume resume) {
    std::lock_guard lock(mutex_);
    if (!held_) return true;
    waiting_.push_back(std::move(resume));
    return false;
}

void ReadGate::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void ReadGate::release() {
    std::vector<Resume> waiting;
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        waiting.swap(waiting_);
    }
    // Outside the lock: a resume may read, push and hold the gate again.
    for (auto& resume : waiting) resume();
}

bool ReadGate::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

}  // namespace tabloom
