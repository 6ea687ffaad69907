/*
 * Implements the gate behind one mutex that guards the held flag, the room and the kept resumes.
 * hold sets the room to zero and release sets it back to SIZE_MAX. admits keeps a resume only
 * while the gate is held, and release hands the kept resumes out and runs them after unlocking.
 */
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
    room_ = 0;
}

void ReadGate::release() {
    std::vector<Resume> waiting;
    {
        std::lock_guard lock(mutex_);
        held_ = false;
        room_ = SIZE_MAX;
        waiting.swap(waiting_);
    }
    // Outside the lock: a resume may read, push and hold the gate again.
    for (auto& resume : waiting) resume();
}

std::size_t ReadGate::room() const {
    std::lock_guard lock(mutex_);
    return room_;
}

void ReadGate::setRoom(std::size_t room) {
    std::lock_guard lock(mutex_);
    room_ = room;
}

bool ReadGate::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

}  // namespace tabloom
