#pragma once

#include <filesystem>

namespace tabloom::test {

// Fills the pipe, FIFO, socket or terminal that `writer` writes to, as one
// whose reader stopped reading: nothing more goes in until it reads. Writes
// on a description of its own, so that `writer` itself still blocks.
// False when the stream could not be filled.
bool fillStream(int writer);

// A FIFO at `path` whose reader never reads. Both ends are held open, the
// reader first, so that no open of it, ours or a program's, waits.
class UnreadFifo {
public:
    explicit UnreadFifo(const std::filesystem::path& path);
    ~UnreadFifo();
    UnreadFifo(const UnreadFifo&) = delete;
    UnreadFifo& operator=(const UnreadFifo&) = delete;

    bool made() const { return reader_ >= 0 && writer_ >= 0; }
    int writer() const { return writer_; }

private:
    int reader_ = -1;
    int writer_ = -1;
};

}  // namespace tabloom::test
