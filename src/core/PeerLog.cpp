/*
 * Routes lines that peers cause through one shared PeerLineLimit under one mutex. The limiter's
 * count lines go to a sink at info level, and each allowed line goes there cut to maxLineBytes.
 * The DiagLog constructor builds a sink that sends info to log and every other level to warning.
 */
#include "core/PeerLog.h"

namespace tabloom {

PeerLog::PeerLog(DiagLog log, Uptime uptime)
    : PeerLog(
          [log = std::move(log)](plat::LogLevel level, const std::string& line) {
              if (level == plat::LogLevel::info)
                  log.log(line);
              else
                  log.warning(line);
          },
          std::move(uptime)) {}

PeerLog::PeerLog(Sink sink, Uptime uptime) : sink_(std::move(sink)), uptime_(std::move(uptime)) {}

void PeerLog::log(const PeerLineKind& kind, std::string line) { write(plat::LogLevel::info, kind, std::move(line)); }

void PeerLog::warning(const PeerLineKind& kind, std::string line) {
    write(plat::LogLevel::warning, kind, std::move(line));
}

void PeerLog::write(plat::LogLevel level, const PeerLineKind& kind, std::string line) {
    // Uptime is read before the lock is taken, so the callback runs outside it.
    const double now = uptime_();
    std::lock_guard guard(lock_);
    const auto step = limit_.take(kind, now);
    if (!step.count.empty()) sink_(plat::LogLevel::info, step.count);
    if (step.write) sink_(level, DiagLog::fitted(line, maxLineBytes));
}

void PeerLog::writeLeftOut() {
    std::lock_guard guard(lock_);
    for (const auto& count : limit_.drain()) sink_(plat::LogLevel::info, count);
}

}  // namespace tabloom
