#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tabloom::plat {

// A child's standard error as it arrives: each line goes on to `forward`
// (the terminal), and the last line that begins with `prefix`, the child's
// way of saying why it ends, is kept without it as plain text of at most
// `reasonLimit` bytes. A line longer than `lineLimit` goes on in pieces, so
// a child that never ends its line costs bounded memory.
class ChildLines {
public:
    static constexpr std::size_t lineLimit = 4096;
    static constexpr std::size_t reasonLimit = 400;

    ChildLines(std::string prefix, std::function<void(std::string_view line)> forward);

    void feed(std::string_view bytes);
    // The child's output ended: a last line without its newline goes on too.
    void finish();
    const std::string& reason() const { return reason_; }

private:
    void emit(bool lineEnds);

    const std::string prefix_;
    std::function<void(std::string_view)> forward_;
    std::string pending_;
    // Whether `pending_` begins a line, or continues one already forwarded in part.
    bool atLineStart_ = true;
    std::string reason_;
};

}  // namespace tabloom::plat
