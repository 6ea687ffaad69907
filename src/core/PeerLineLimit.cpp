#include "core/PeerLineLimit.h"

namespace tabloom {

std::vector<std::string> PeerLineLimit::take(const std::string& kind, std::string line, double now) {
    std::vector<std::string> lines;
    auto [it, added] = windows_.try_emplace(kind, Window{now, 0, 0});
    Window& window = it->second;
    // A clock that went back also ends the window, rather than stretching it.
    if (!added && (now - window.start >= windowSeconds || now < window.start)) {
        if (window.omitted > 0) lines.push_back(omittedText(kind, window.omitted));
        window = Window{now, 0, 0};
    }
    if (window.written < linesPerWindow) {
        ++window.written;
        lines.push_back(std::move(line));
    } else {
        ++window.omitted;
    }
    return lines;
}

std::vector<std::string> PeerLineLimit::drain() {
    std::vector<std::string> lines;
    for (const auto& [kind, window] : windows_)
        if (window.omitted > 0) lines.push_back(omittedText(kind, window.omitted));
    windows_.clear();
    return lines;
}

std::string PeerLineLimit::omittedText(const std::string& kind, std::uint64_t count) {
    return kind + " …省略 " + std::to_string(count) + " 行";
}

}  // namespace tabloom
