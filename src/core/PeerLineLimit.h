#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tabloom {

// A kind of line that a peer's messages cause, and how many lines of it a
// window writes.
struct PeerLineKind {
    std::string_view name;
    int linesPerWindow = 5;
};

// Caps the log lines a peer's messages cause, per kind of line: the first
// `linesPerWindow` of a kind in a window of `windowSeconds` are written, the
// rest only counted. A peer that floods distinct messages would otherwise
// push the day's start-up and session lines out of the size-bounded log
// file. The count comes out as one line when the kind next logs after its
// window, or when the owner drains it (the session ends). A drain leaves
// the windows running: a peer that ends and starts again gets no new budget.
class PeerLineLimit {
public:
    // The budget of an ordinary kind.
    static constexpr int linesPerWindow = PeerLineKind{}.linesPerWindow;
    static constexpr double windowSeconds = 60;

    struct Step {
        // The count of the kind's ended window, to write first; or empty.
        std::string count;
        // The line itself fits its window.
        bool write = false;
    };
    // What to write for a line of `kind` at uptime `now`.
    Step take(const PeerLineKind& kind, double now);
    // The counts not yet written, one line per kind.
    std::vector<std::string> drain();

    static std::string omittedText(std::string_view kind, std::uint64_t count);

private:
    struct Window {
        double start = 0;
        int written = 0;
        std::uint64_t omitted = 0;
    };
    std::map<std::string, Window, std::less<>> windows_;
};

}  // namespace tabloom
