#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/log/SystemLog.h"

namespace tabloom {

class DiagFile;

// A logging handle with a tag. Each call goes to the system log (the message
// alone) and, as "[tag] message" with "/WRN" or "/ERR" after the tag for
// warnings and errors, to the log files, one line per call. Control and
// direction characters, and characters drawn as nothing (zero-width spaces
// and joiners, the soft hyphen), inside the message are written as escapes
// (\r, \n, \t, \u{202E}, \u{200B}), stray bytes as \xNN. Never fails;
// callable from any thread.
class DiagLog {
public:
    // Subsystem "com.ferrowick.ios", category and tag `tag`.
    explicit DiagLog(std::string tag);
    DiagLog(std::string subsystem, std::string category);
    // Lines go to `file` instead of DiagFile::shared(); it must outlive the handle.
    DiagLog(std::string subsystem, std::string category, DiagFile& file);
    // The application's subsystem, as DiagLog(tag), writing to `file`.
    DiagLog(std::string tag, DiagFile& file);
    // As above; nullptr: DiagFile::shared().
    DiagLog(std::string tag, DiagFile* file);

    void log(std::string_view message) const;
    void warning(std::string_view message) const;
    void error(std::string_view message) const;
    // Always to the day log, whatever the current route.
    void logShared(std::string_view message) const;
    // To the system log alone, escaped as a file's line is: for a start
    // that holds no day log.
    void logToSystemOnly(std::string_view message) const;

    const std::string& tag() const { return tag_; }

    // An outside text (a peer's message, type or reason) as a line may quote
    // it: at most `excerptLength` characters and, escaped as the line shows
    // it, `excerptBytes` bytes, "…" where it was cut (counted in both), so
    // that control characters cost no more than any other text. The cut
    // falls between characters, never inside an escape, and reads no further
    // than what it keeps.
    static constexpr std::size_t excerptLength = 120;
    static constexpr std::size_t excerptBytes = 3 * excerptLength;
    static std::string excerpt(std::string_view outside);
    // For a line that quotes an outside text's first `count` characters:
    // those, no mark where it was cut, within `excerptBytes` once escaped.
    static std::string opening(std::string_view outside, std::size_t count);
    // The text cut as an excerpt is, to at most `maxBytes` once escaped.
    static std::string fitted(std::string_view text, std::size_t maxBytes);
    // The text as a line shows it, escapes written out.
    static std::string escaped(std::string_view text);

    // For plat::setPlatformLogSink: the platform layer's notices as lines
    // tagged with their component. Without a file, DiagFile::shared().
    static plat::PlatformLogSink platformLogSink(DiagFile* file = nullptr);

private:
    void write(plat::LogLevel level, std::string_view closing, std::string_view message, bool shared) const;

    std::shared_ptr<const plat::SystemLog> logger_;
    std::string tag_;
    DiagFile* file_ = nullptr;
};

}  // namespace tabloom
