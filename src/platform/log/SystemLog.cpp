#include "platform/log/SystemLog.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/base/Clock.h"
#include "platform/log/SystemLogSocket.h"

namespace tabloom::plat {
namespace {

int priority(LogLevel level) {
    switch (level) {
        case LogLevel::warning: return LOG_WARNING;
        case LogLevel::error: return LOG_ERR;
        case LogLevel::info: break;
    }
    return LOG_INFO;
}

// "<priority>Mmm dd HH:MM:SS ident[pid]: ", the head syslog() writes.
std::string datagramHead(int priority) {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", months[parts.tm_mon % 12], parts.tm_mday,
                  parts.tm_hour, parts.tm_min, parts.tm_sec);
    return "<" + std::to_string(LOG_USER | priority) + ">" + stamp + " " + program_invocation_short_name + "[" +
           std::to_string(::getpid()) + "]: ";
}

// The body cut to maxMessageBytes on a character boundary, marked as cut.
std::string_view cutToLimit(std::string_view body, std::string& cut) {
    if (body.size() <= SystemLog::maxMessageBytes) return body;
    const std::string mark = " …(过长,截去 ";
    std::size_t keep = SystemLog::maxMessageBytes - 64;
    while (keep > 0 && (static_cast<unsigned char>(body[keep]) & 0xC0) == 0x80) --keep;
    cut.assign(body.substr(0, keep));
    cut += mark + std::to_string(body.size() - keep) + " 字节)";
    return cut;
}

enum class Reach { unknown, reached, lost };

// The logger's socket: "/dev/log", or where TABLOOM_SYSTEM_LOG names another
// (a logger of a test's own, or of a session without one at /dev/log).
std::string defaultPath() {
    const char* named = std::getenv("TABLOOM_SYSTEM_LOG");
    return named && *named ? named : "/dev/log";
}

struct Logger {
    std::mutex mutex;
    std::string path = defaultPath();
    std::unique_ptr<SystemLogSocket> socket = std::make_unique<SystemLogSocket>(path);
    const Clock* clock = &Clock::system();
    Reach reach = Reach::unknown;
    // Dropped lines the logger has not yet been told of.
    std::uint64_t untold = 0;
    std::uint64_t dropped = 0;
    // A slow logger gets the count at most this often, so its free room goes to lines.
    double nextNoteAt = -std::numeric_limits<double>::infinity();
};

// Never destroyed: threads may still log while the process exits.
Logger& logger() {
    static Logger* instance = new Logger;
    return *instance;
}

// Under the logger's lock. The change of reach to report, if any.
std::optional<Reach> sendLocked(Logger& l, int priority, std::string_view body) {
    const double now = l.clock->uptime();
    if (l.untold > 0 && now >= l.nextNoteAt) {
        std::string note = datagramHead(LOG_WARNING) + systemLogDroppedText(l.untold);
        if (l.socket->send(note, now) == SystemLogSocket::Outcome::sent) {
            l.untold = 0;
            l.nextNoteAt = now + SystemLog::noteEvery;
        }
    }
    std::string cut;
    const auto outcome = l.socket->send(datagramHead(priority).append(cutToLimit(body, cut)), now);
    if (outcome != SystemLogSocket::Outcome::sent) ++l.dropped;
    // Only a busy logger hears of its drops: an absent one is reported in
    // the platform log, and a line no socket takes says nothing of the logger.
    if (outcome == SystemLogSocket::Outcome::busy) ++l.untold;
    const Reach reach = outcome == SystemLogSocket::Outcome::unreachable ? Reach::lost : Reach::reached;
    const Reach before = std::exchange(l.reach, reach);
    if (reach == before || (before == Reach::unknown && reach == Reach::reached)) return std::nullopt;
    return reach;
}

void send(int priority, std::string_view body) {
    Logger& l = logger();
    std::optional<Reach> change;
    std::string path;
    {
        std::lock_guard lock(l.mutex);
        change = sendLocked(l, priority, body);
        if (change) path = l.path;
    }
    // Outside the lock: the notice may come back here.
    if (change == Reach::lost)
        platformLog(LogLevel::warning, "syslog", "系统日志无法连接(" + path + "),日志只写入本地文件");
    else if (change == Reach::reached)
        platformLog(LogLevel::info, "syslog", "系统日志已恢复连接(" + path + ")");
}

std::mutex sinkMutex;
PlatformLogSink sink;

}  // namespace

SystemLog::SystemLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void SystemLog::write(LogLevel level, std::string_view message) const {
    std::string body;
    body.reserve(subsystem_.size() + category_.size() + message.size() + 4);
    body += '[';
    body += subsystem_;
    body += ':';
    body += category_;
    body += "] ";
    body += message;
    send(priority(level), body);
}

void setSystemLogPath(std::string path, const Clock& clock) {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    l.socket = std::make_unique<SystemLogSocket>(path);
    l.clock = &clock;
    l.path = std::move(path);
    l.reach = Reach::unknown;
    l.untold = 0;
    l.nextNoteAt = -std::numeric_limits<double>::infinity();
}

std::uint64_t systemLogDropped() {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    return l.dropped;
}

std::string systemLogDroppedText(std::uint64_t count) {
    return "──── 系统日志繁忙,丢弃 " + std::to_string(count) + " 行 ────";
}

void setPlatformLogSink(PlatformLogSink newSink) {
    std::lock_guard lock(sinkMutex);
    sink = std::move(newSink);
}

void platformLog(LogLevel level, std::string_view tag, std::string_view message) {
    PlatformLogSink current;
    {
        std::lock_guard lock(sinkMutex);
        current = sink;
    }
    if (current) {
        current(level, tag, message);
        return;
    }
    static const SystemLog fallback("tabloom", "platform");
    std::string line = "[" + std::string(tag) + "] " + std::string(message);
    fallback.write(level, line);
}

}  // namespace tabloom::plat
