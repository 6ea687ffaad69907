#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tabloom {

// Caps the log lines a peer's messages cause, per kind of line: the first
// `linesPerWindow` of a kind in a window of `windowSeconds` are written, the
// rest only counted. A peer that floods distinct messages would otherwise
// push the day's start-up and session lines out of the size-bounded log
// file. The count comes out as one line when the kind next logs after its
// window, or when the owner drains it (the session ends).
class PeerLineLimit {
public:
    static constexpr int linesPerWindow = 5;
    static constexpr double windowSeconds = 60;

    // The lines to write now for `line` of `kind` at uptime `now`: the count
    // of an ended window first, then the line itself while the window has room.
    std::vector<std::string> take(const std::string& kind, std::string line, double now);
    // The counts not yet written, one line per kind; every window starts afresh.
    std::vector<std::string> drain();

    static std::string omittedText(const std::string& kind, std::uint64_t count);

private:
    struct Window {
        double start = 0;
        int written = 0;
        std::uint64_t omitted = 0;
    };
    std::map<std::string, Window> windows_;
};

}  // namespace tabloom
