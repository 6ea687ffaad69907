#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tabloom::plat {

enum class LogLevel { info, warning, error };

// The system log (syslog/journald), tagged with subsystem and category.
class SystemLog {
public:
    SystemLog(std::string subsystem, std::string category);
    void write(LogLevel level, std::string_view message) const;

private:
    std::string subsystem_;
    std::string category_;
};

// Where the platform layer's own notices go (a damaged settings file, a
// keyring that does not answer). Each executable points it at its log;
// until then it goes to the system log.
using PlatformLogSink = std::function<void(LogLevel, std::string_view tag, std::string_view message)>;
void setPlatformLogSink(PlatformLogSink sink);
void platformLog(LogLevel level, std::string_view tag, std::string_view message);

}  // namespace tabloom::plat
