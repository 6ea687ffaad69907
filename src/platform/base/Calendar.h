#pragma once

#include <cstdint>
#include <string>

namespace tabloom::plat {

// Local-calendar helpers over wall-clock milliseconds, for log stamps and log days.
struct LocalDay {
    int year = 0;
    int month = 0;  // 1...12
    int day = 0;    // 1...31
    auto operator<=>(const LocalDay&) const = default;
};

LocalDay localDay(std::int64_t wallMs);
// "yyyy-MM-dd"
std::string formatDay(const LocalDay& day);
// "yyyy-MM-dd HH:mm:ss.SSS" in local time
std::string formatTimestamp(std::int64_t wallMs);
// Wall-clock milliseconds of the next local midnight after wallMs.
std::int64_t nextLocalMidnightMs(std::int64_t wallMs);
// The day `days` calendar days after (negative: before) the given one.
LocalDay addDays(const LocalDay& day, int days);
// Parses "yyyy-MM-dd"; false when the text is not such a date.
bool parseDay(const std::string& text, LocalDay& out);

}  // namespace tabloom::plat
