#include "core/DiagLog.h"

#include <utf8proc.h>

#include <algorithm>

#include "core/DiagFile.h"
#include "core/TextUnits.h"

namespace tabloom {
namespace {

constexpr const char* appSubsystem = "com.ferrowick.ios";

// A message may carry outside text (a gateway's reason, a server's body): it
// must not add lines that look stamped, hide bytes from a terminal or turn
// the rest of the line around, so such characters are written as escapes.
bool needsEscape(utf8proc_int32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// `value` as at least `digits` upper-case hexadecimal digits.
void appendHex(std::string& line, unsigned value, int digits) {
    static constexpr char hex[] = "0123456789ABCDEF";
    int shown = digits;
    while (shown < 8 && (value >> (4 * shown)) != 0) ++shown;
    for (int i = shown - 1; i >= 0; --i) line += hex[(value >> (4 * i)) & 0xF];
}

void appendEscaped(std::string& line, std::string_view message) {
    std::size_t offset = 0;
    while (offset < message.size()) {
        const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(message.data() + offset);
        utf8proc_int32_t c = -1;
        auto length = utf8proc_iterate(bytes, static_cast<utf8proc_ssize_t>(message.size() - offset), &c);
        if (length < 1) {
            line += "\\x";
            appendHex(line, bytes[0], 2);
            length = 1;
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (needsEscape(c)) {
            line += "\\u{";
            appendHex(line, static_cast<unsigned>(c), 4);
            line += '}';
        } else {
            line.append(message.substr(offset, static_cast<std::size_t>(length)));
        }
        offset += static_cast<std::size_t>(length);
    }
}

}  // namespace

DiagLog::DiagLog(std::string tag) : DiagLog(appSubsystem, std::move(tag)) {}

DiagLog::DiagLog(std::string subsystem, std::string category)
    : logger_(std::make_shared<const plat::SystemLog>(std::move(subsystem), category)), tag_(std::move(category)) {}

DiagLog::DiagLog(std::string subsystem, std::string category, DiagFile& file)
    : DiagLog(std::move(subsystem), std::move(category)) {
    file_ = &file;
}

DiagLog::DiagLog(std::string tag, DiagFile& file) : DiagLog(appSubsystem, std::move(tag), file) {}

DiagLog::DiagLog(std::string tag, DiagFile* file) : DiagLog(std::move(tag)) { file_ = file; }

void DiagLog::log(std::string_view message) const { write(plat::LogLevel::info, "] ", message, false); }

void DiagLog::warning(std::string_view message) const { write(plat::LogLevel::error, "/WRN] ", message, false); }

void DiagLog::error(std::string_view message) const { write(plat::LogLevel::error, "/ERR] ", message, false); }

void DiagLog::logShared(std::string_view message) const { write(plat::LogLevel::info, "] ", message, true); }

std::string DiagLog::excerpt(std::string_view outside) {
    std::string cut = TextUnits::shortened(outside, excerptLength);
    // Each pass keeps the share of characters that fits; escapes shrink with them.
    for (std::size_t limit = excerptLength; limit > 1;) {
        std::string escaped;
        appendEscaped(escaped, cut);
        if (escaped.size() <= excerptBytes) break;
        limit = std::min(limit - 1, limit * excerptBytes / escaped.size());
        cut = TextUnits::shortened(outside, std::max<std::size_t>(limit, 1));
    }
    return cut;
}

std::string DiagLog::opening(std::string_view outside, std::size_t count) {
    return TextUnits::boundedPrefix(outside, count);
}

void DiagLog::write(plat::LogLevel level, std::string_view closing, std::string_view message, bool shared) const {
    std::string line;
    line.reserve(1 + tag_.size() + closing.size() + message.size());
    line += '[';
    line += tag_;
    line += closing;
    const std::size_t messageOffset = line.size();
    appendEscaped(line, message);
    DiagFile& file = file_ ? *file_ : DiagFile::shared();
    file.append(line, shared ? std::optional(DiagFile::Route::shared) : std::nullopt,
                DiagFile::SystemCopy{logger_, level, messageOffset});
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
