#include "core/DiagLog.h"

#include <utf8proc.h>

#include <array>
#include <limits>

#include "core/DiagFile.h"
#include "core/CodePoints.h"

namespace tabloom {
namespace {

constexpr const char* appSubsystem = "com.ferrowick.ios";

// A message may carry outside text (a gateway's reason, a server's body): it
// must not add lines that look stamped, hide bytes from a terminal or turn
// the rest of the line around, so such characters are written as escapes.
bool isControlOrDirection(utf8proc_int32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

bool isVariationSelector(utf8proc_int32_t c) {
    return (c >= 0x180B && c <= 0x180D) || c == 0x180F || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0100 && c <= 0xE01EF);
}

// Characters drawn as nothing (zero-width spaces and joiners, the soft
// hyphen, word joiners, tags...) hide inside a word, so that a search fails
// across them. Variation selectors only pick a glyph and stay.
bool isInvisible(utf8proc_int32_t c) { return utf8proc_get_property(c)->ignorable && !isVariationSelector(c); }

// Room for the longest escape, \u{10FFFF}.
using EscapeBuffer = std::array<char, 12>;

// `value` as at least `digits` upper-case hexadecimal digits, from `at`; where they end.
std::size_t putHex(EscapeBuffer& buffer, std::size_t at, unsigned value, int digits) {
    static constexpr char hex[] = "0123456789ABCDEF";
    int count = digits;
    while (count < 8 && (value >> (4 * count)) != 0) ++count;
    for (int i = count - 1; i >= 0; --i) buffer[at++] = hex[(value >> (4 * i)) & 0xF];
    return at;
}

// One code point, or one byte that is not UTF-8, as a line shows it: itself,
// or its escape written into `buffer`.
std::string_view shown(std::string_view one, EscapeBuffer& buffer) {
    utf8proc_int32_t c = -1;
    if (utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(one.data()),
                         static_cast<utf8proc_ssize_t>(one.size()), &c) < 1) {
        buffer[0] = '\\';
        buffer[1] = 'x';
        return {buffer.data(), putHex(buffer, 2, static_cast<unsigned char>(one[0]), 2)};
    }
    if (c == '\n') return "\\n";
    if (c == '\r') return "\\r";
    if (c == '\t') return "\\t";
    if (!isControlOrDirection(c) && !isInvisible(c)) return one;
    std::size_t end = putHex(buffer, 3, static_cast<unsigned>(c), 4);
    buffer[0] = '\\';
    buffer[1] = 'u';
    buffer[2] = '{';
    buffer[end++] = '}';
    return {buffer.data(), end};
}

void appendEscaped(std::string& line, std::string_view message) {
    EscapeBuffer buffer;
    forEachCodePoint(message, [&](std::size_t offset, std::size_t length, utf8proc_int32_t) {
        line += shown(message.substr(offset, length), buffer);
        return true;
    });
}

constexpr std::string_view cutMark = "\u2026";

// The longest start of `text` in whole characters that stays within
// `maxCharacters` characters and, escaped as a line shows it, `maxBytes`
// bytes, the mark where it was cut included. Reads no further than that.
std::string cut(std::string_view text, std::size_t maxCharacters, std::size_t maxBytes, std::string_view mark) {
    const std::size_t markCharacters = mark.empty() ? 0 : 1;
    if (maxCharacters < markCharacters || maxBytes < mark.size()) return {};
    std::size_t characters = 0;
    std::size_t shownBytes = 0;
    std::size_t kept = 0;
    bool whole = true;
    EscapeBuffer buffer;
    forEachCodePointBreak(text, [&](std::size_t offset, std::size_t length, bool breaks) {
        if (breaks) {
            // The characters before this one are whole: the cut may fall here.
            if (characters + markCharacters <= maxCharacters && shownBytes + mark.size() <= maxBytes) kept = offset;
            if (characters == maxCharacters) {
                whole = false;
                return false;
            }
            ++characters;
        }
        shownBytes += shown(text.substr(offset, length), buffer).size();
        if (shownBytes > maxBytes) whole = false;
        return whole;
    });
    if (whole) return std::string(text);
    return std::string(text.substr(0, kept)) + std::string(mark);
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

void DiagLog::logToSystemOnly(std::string_view message) const {
    std::string escaped;
    appendEscaped(escaped, message);
    logger_->write(plat::LogLevel::info, escaped);
}

std::string DiagLog::excerpt(std::string_view outside) { return cut(outside, excerptLength, excerptBytes, cutMark); }

std::string DiagLog::opening(std::string_view outside, std::size_t count) {
    return cut(outside, count, excerptBytes, {});
}

std::string DiagLog::fitted(std::string_view text, std::size_t maxBytes) {
    return cut(text, std::numeric_limits<std::size_t>::max(), maxBytes, cutMark);
}

std::string DiagLog::escaped(std::string_view text) {
    std::string shown;
    appendEscaped(shown, text);
    return shown;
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
