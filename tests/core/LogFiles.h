/*
 * Helpers for log-file tests that build local wall-clock times, write files with a chosen
 * modification time, and read files back as whole text, stamp-free lines or permission bits.
 * Writes go through plat::writeFileAtomically and reads through plat::readFile. The millisecond
 * times from localMs feed writeText and setModified.
 */
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/Files.h"

namespace tabloom::test {

// Wall-clock milliseconds of a local date and time, in whatever zone the
// tests run.
inline std::int64_t localMs(int year, int month, int day, int hour = 12, int minute = 0, int second = 0,
                            int millis = 0) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // A value of -1 lets mktime decide whether daylight saving applies, so summer and winter dates
    // both give the local clock time asked for.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000 + millis;
}

inline void setModified(const std::filesystem::path& path, std::int64_t wallMs) {
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(wallMs / 1000);
    // Only the sub-second remainder becomes nanoseconds: 1500 ms gives 1 s and 500'000'000 ns.
    times[0].tv_nsec = static_cast<long>(wallMs % 1000) * 1'000'000;
    // Access time and modification time are set to the same instant.
    times[1] = times[0];
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline void writeText(const std::filesystem::path& path, const std::string& text,
                      std::optional<std::int64_t> modified = std::nullopt) {
    plat::writeFileAtomically(path, text);
    if (modified) setModified(path, *modified);
}

// Whole file, or nullopt when it does not exist.
inline std::optional<std::string> readText(const std::filesystem::path& path) { return plat::readFile(path); }

// The lines of a log file without their "yyyy-MM-dd HH:mm:ss.SSS " stamps.
inline std::vector<std::string> unstampedLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::string text = plat::readFile(path).value_or("");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // The stamp and its trailing space take 24 characters. A shorter line is kept whole rather
        // than cut to nothing.
        lines.push_back(line.size() >= 24 ? line.substr(24) : line);
        // When the text ends in a newline, start passes the end and the loop stops without adding
        // an empty last line.
        start = end + 1;
    }
    return lines;
}

inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

}  // namespace tabloom::test
