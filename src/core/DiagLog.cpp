#include "core/DiagLog.h"

#include "platform/SystemLog.h"

namespace tabloom {
namespace {

const plat::SystemLog& systemLog() {
    static const plat::SystemLog log("com.ferrowick.ios", "app");
    return log;
}

std::string line(const std::string& tag, std::string_view level, std::string_view message) {
    std::string text = "[" + tag;
    text += level;
    text += "] ";
    text += message;
    return text;
}

}  // namespace

DiagLog::DiagLog(std::string tag) : tag_(std::move(tag)) {}

void DiagLog::log(std::string_view message) const { systemLog().write(plat::LogLevel::info, line(tag_, "", message)); }

void DiagLog::warning(std::string_view message) const {
    systemLog().write(plat::LogLevel::warning, line(tag_, "/WRN", message));
}

void DiagLog::error(std::string_view message) const {
    systemLog().write(plat::LogLevel::error, line(tag_, "/ERR", message));
}

void DiagLog::logShared(std::string_view message) const { log(message); }

}  // namespace tabloom
