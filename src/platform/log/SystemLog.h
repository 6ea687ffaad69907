#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/base/Clock.h"

namespace tabloom::plat {

enum class LogLevel { info, warning, error };

// The system log (syslog/journald), tagged with subsystem and category.
// Writing never blocks: a line the logger cannot take at once is dropped
// and counted, and the count goes to the logger once it takes lines again,
// at most once every noteEvery seconds. A line longer than maxMessageBytes
// is cut. When the logger cannot be reached, and again when it can, the
// platform log says so once.
class SystemLog {
public:
    static constexpr std::size_t maxMessageBytes = 8 * 1024;
    static constexpr double noteEvery = 1.0;

    SystemLog(std::string subsystem, std::string category);
    void write(LogLevel level, std::string_view message) const;

private:
    std::string subsystem_;
    std::string category_;
};

// The logger's socket, "/dev/log" unless set (or named by the environment's
// TABLOOM_SYSTEM_LOG at the start), and the clock that paces
// reconnects and drop counts; tests point them at their own.
void setSystemLogPath(std::string path, const Clock& clock = Clock::system());
// Lines the system logger did not take since the process started.
std::uint64_t systemLogDropped();
// The text of the line that reports `count` dropped lines.
std::string systemLogDroppedText(std::uint64_t count);

// Where the platform layer's own notices go (a damaged settings file, a
// keyring that does not answer). Each executable points it at its log;
// until then it goes to the system log.
using PlatformLogSink = std::function<void(LogLevel, std::string_view tag, std::string_view message)>;
void setPlatformLogSink(PlatformLogSink sink);
void platformLog(LogLevel level, std::string_view tag, std::string_view message);

}  // namespace tabloom::plat
