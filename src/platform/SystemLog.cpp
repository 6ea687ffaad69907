#include "platform/SystemLog.h"

#include <syslog.h>

#include <mutex>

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

std::mutex sinkMutex;
PlatformLogSink sink;

}  // namespace

SystemLog::SystemLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void SystemLog::write(LogLevel level, std::string_view message) const {
    syslog(LOG_USER | priority(level), "[%s:%s] %.*s", subsystem_.c_str(), category_.c_str(),
           static_cast<int>(message.size()), message.data());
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
