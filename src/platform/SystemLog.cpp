/*
 * Writes tagged lines to the system logger as syslog-style datagrams through one socket behind a
 * mutex. It also sends the platform layer's notices to a sink an executable installs, or to that
 * log until one is set. Each line gets a head of priority, local time, program name and process
 * id. Lines that are not delivered are counted, and one warning note tells their number before the
 * next line that gets through. The socket's path can be swapped while running, and the drop counts
 * of replaced sockets are kept so the total only grows.
 */
#include "platform/SystemLog.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "platform/Clock.h"
#include "platform/SystemLogSocket.h"

namespace tabloom::plat {
namespace {

// Levels without a case of their own, info included, fall through to LOG_INFO.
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
    // The bracketed number is the facility ORed with the severity: LOG_USER (8) with LOG_WARNING
    // (4) gives "<12>".
    return "<" + std::to_string(LOG_USER | priority) + ">" + stamp + " " + program_invocation_short_name + "[" +
           std::to_string(::getpid()) + "]: ";
}

struct Logger {
    std::mutex mutex;
    std::unique_ptr<SystemLogSocket> socket = std::make_unique<SystemLogSocket>("/dev/log");
    // Dropped lines the logger has not yet been told of.
    std::uint64_t untold = 0;
    std::uint64_t droppedBefore = 0;  // by sockets replaced since
};

// Never destroyed: threads may still log while the process exits.
Logger& logger() {
    static Logger* instance = new Logger;
    return *instance;
}

void send(int priority, std::string_view body) {
    std::string datagram = datagramHead(priority);
    datagram += body;
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    // Uptime lets the socket pace its reconnect attempts.
    const double now = Clock::system().uptime();
    // The count of lines not delivered is sent before the new line. If that note fails, the new
    // line is not tried but counted, so the note still comes first once the logger takes datagrams
    // again.
    if (l.untold > 0) {
        std::string note = datagramHead(LOG_WARNING) + systemLogDroppedText(l.untold);
        if (!l.socket->send(note, now)) {
            ++l.untold;
            return;
        }
        l.untold = 0;
    }
    if (!l.socket->send(datagram, now)) ++l.untold;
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

void setSystemLogPath(std::string path) {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    // The old socket's drops are folded into droppedBefore so the total keeps them. The untold
    // count is reset, so drops on the old path are never announced on the new one.
    l.droppedBefore += l.socket->dropped();
    l.socket = std::make_unique<SystemLogSocket>(std::move(path));
    l.untold = 0;
}

std::uint64_t systemLogDropped() {
    Logger& l = logger();
    std::lock_guard lock(l.mutex);
    return l.droppedBefore + l.socket->dropped();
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
        // The sink is copied under the lock and called outside it, so a sink that logs or replaces
        // the sink does not lock sinkMutex twice.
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
