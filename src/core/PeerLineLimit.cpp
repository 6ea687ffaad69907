/*
 * Keeps, for each line kind, a window start, a count of written lines and a count of omitted
 * lines. `take` decides each line and resets a kind's window once it ages or the clock goes back,
 * handing back that window's omitted count. `drain` collects the counts still open without
 * resetting any window.
 */
#include "core/PeerLineLimit.h"

namespace tabloom {

PeerLineLimit::Step PeerLineLimit::take(const PeerLineKind& kind, double now) {
    Step step;
    auto it = windows_.find(kind.name);
    if (it == windows_.end()) it = windows_.emplace(std::string(kind.name), Window{now, 0, 0}).first;
    Window& window = it->second;
    // A clock that went back also ends the window, rather than stretching it.
    if (now - window.start >= windowSeconds || now < window.start) {
        // The count is reported before the reset, so a kind with 5 lines written and 3 omitted
        // gives one count line of 3 on its first take after 60 seconds.
        if (window.omitted > 0) step.count = omittedText(kind.name, window.omitted);
        window = Window{now, 0, 0};
    }
    step.write = window.written < kind.linesPerWindow;
    if (step.write)
        ++window.written;
    else
        ++window.omitted;
    return step;
}

std::vector<std::string> PeerLineLimit::drain() {
    std::vector<std::string> lines;
    for (auto& [kind, window] : windows_) {
        if (window.omitted > 0) lines.push_back(omittedText(kind, window.omitted));
        window.omitted = 0;
    }
    return lines;
}

std::string PeerLineLimit::omittedText(std::string_view kind, std::uint64_t count) {
    return std::string(kind) + " …省略 " + std::to_string(count) + " 行";
}

}  // namespace tabloom
