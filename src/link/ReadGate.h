#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace tabloom {

// Holds back a gateway client's reading while the consumer of its events is
// behind: the gateway's messages then wait in the kernel, not in our memory.
// Safe from any thread.
class ReadGate {
public:
    using Resume = std::function<void()>;

    // True when the client may read its next message now. Otherwise `resume`
    // is kept, and runs on the thread that releases the gate.
    bool admits(Resume resume);
    // The consumer is behind.
    void hold();
    // The consumer caught up: runs the kept resumes.
    void release();
    bool held() const;
    // How many more events may wait before the gate holds; a client reading
    // several messages at once takes no more than this.
    std::size_t room() const;
    void setRoom(std::size_t room);

private:
    mutable std::mutex mutex_;
    bool held_ = false;
    std::size_t room_ = SIZE_MAX;
    std::vector<Resume> waiting_;
};

}  // namespace tabloom
