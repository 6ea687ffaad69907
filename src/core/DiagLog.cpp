#include "core/DiagLog.h"

#include "core/DiagFile.h"

namespace tabloom {
namespace {

constexpr const char* appSubsystem = "com.ferrowick.ios";

}  // namespace

DiagLog::DiagLog(std::string tag) : DiagLog(appSubsystem, std::move(tag)) {}

DiagLog::DiagLog(std::string subsystem, std::string category)
    : logger_(std::make_shared<const plat::SystemLog>(std::move(subsystem), category)), tag_(std::move(category)) {}

DiagLog::DiagLog(std::string subsystem, std::string category, DiagFile& file)
    : DiagLog(std::move(subsystem), std::move(category)) {
    file_ = &file;
}

DiagLog::DiagLog(std::string tag, DiagFile& file) : DiagLog(appSubsystem, std::move(tag), file) {}

void DiagLog::log(std::string_view message) const { write(plat::LogLevel::info, "] ", message, false); }

void DiagLog::warning(std::string_view message) const { write(plat::LogLevel::error, "/WRN] ", message, false); }

void DiagLog::error(std::string_view message) const { write(plat::LogLevel::error, "/ERR] ", message, false); }

void DiagLog::logShared(std::string_view message) const { write(plat::LogLevel::info, "] ", message, true); }

void DiagLog::write(plat::LogLevel level, std::string_view closing, std::string_view message, bool shared) const {
    std::string line;
    line.reserve(1 + tag_.size() + closing.size() + message.size());
    line += '[';
    line += tag_;
    line += closing;
    line += message;
    DiagFile& file = file_ ? *file_ : DiagFile::shared();
    file.append(line, shared ? std::optional(DiagFile::Route::shared) : std::nullopt,
                DiagFile::SystemCopy{logger_, level, line.size() - message.size()});
}

plat::PlatformLogSink DiagLog::platformLogSink(DiagFile* file) {
    return [file](plat::LogLevel level, std::string_view tag, std::string_view message) {
        DiagLog log = file ? DiagLog(appSubsystem, std::string(tag), *file) : DiagLog(std::string(tag));
        switch (level) {
            case plat::LogLevel::info: log.log(message); break;
            case plat::LogLevel::warning: log.warning(message); break;
            case plat::LogLevel::error: log.error(message); break;
        }
    };
}

}  // namespace tabloom
