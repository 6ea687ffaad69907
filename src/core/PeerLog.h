#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "core/DiagLog.h"
#include "core/PeerLineLimit.h"
#include "platform/log/SystemLog.h"

namespace tabloom {

// The one way to write a log line that a peer's message causes (a gateway,
// the account service, the capture process): each kind of line passes its
// budget per window, the rest is counted (PeerLineLimit). Lines the user or
// the program itself causes go to a DiagLog directly. Each line written is
// cut to `maxLineBytes` once escaped, whatever the texts it quotes hold.
// Callable from any thread.
class PeerLog {
public:
    using Sink = std::function<void(plat::LogLevel level, const std::string& line)>;
    using Uptime = std::function<double()>;

    // An excerpt and the words around it fit whole; with its stamp and tag
    // a line stays within 600 bytes.
    static constexpr std::size_t maxLineBytes = 512;
    static_assert(maxLineBytes > DiagLog::excerptBytes + 100);

    PeerLog(DiagLog log, Uptime uptime);
    PeerLog(Sink sink, Uptime uptime);

    void log(const PeerLineKind& kind, std::string line);
    void warning(const PeerLineKind& kind, std::string line);
    // Writes the counts still open: a session's or a connection's end.
    void writeLeftOut();

private:
    void write(plat::LogLevel level, const PeerLineKind& kind, std::string line);

    Sink sink_;
    Uptime uptime_;
    std::mutex lock_;
    PeerLineLimit limit_;
};

}  // namespace tabloom
