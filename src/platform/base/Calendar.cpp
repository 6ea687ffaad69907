/*
 * Converts wall-clock milliseconds to local calendar values through localtime_r, and back through
 * mktime, which also normalizes fields that overflow. localTm is the common step; the other
 * helpers format, step or parse LocalDay values.
 */
#include "platform/base/Calendar.h"

#include <cstdio>
#include <ctime>

namespace tabloom::plat {
namespace {

std::tm localTm(std::int64_t wallMs) {
    // Floors toward earlier seconds: -1500 ms gives -1 − 1 = -2 s, where plain division would give
    // -1.
    std::time_t seconds = static_cast<std::time_t>(wallMs / 1000 - (wallMs % 1000 < 0 ? 1 : 0));
    std::tm tm{};
    localtime_r(&seconds, &tm);
    return tm;
}

}  // namespace

LocalDay localDay(std::int64_t wallMs) {
    std::tm tm = localTm(wallMs);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string formatDay(const LocalDay& day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

std::string formatTimestamp(std::int64_t wallMs) {
    std::tm tm = localTm(wallMs);
    // Non-negative remainder: -1500 ms gives (-500 + 1000) % 1000 = 500, which matches the floored
    // second.
    int millis = static_cast<int>(((wallMs % 1000) + 1000) % 1000);
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return text;
}

std::int64_t nextLocalMidnightMs(std::int64_t wallMs) {
    std::tm tm = localTm(wallMs);
    // mktime rolls a day past the month's end into the next month and year. Setting tm_isdst to -1
    // lets it choose the offset in force at that midnight.
    tm.tm_mday += 1;
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    // mktime returns whole seconds, so the result always ends in 000 ms.
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000;
}

LocalDay addDays(const LocalDay& day, int days) {
    std::tm tm{};
    tm.tm_year = day.year - 1900;
    tm.tm_mon = day.month - 1;
    tm.tm_mday = day.day + days;
    tm.tm_hour = 12;  // noon keeps daylight-saving shifts off the date
    tm.tm_isdst = -1;
    std::mktime(&tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

bool parseDay(const std::string& text, LocalDay& out) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    // All eight digit positions are checked first, so std::stoi below cannot throw.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    LocalDay day{std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)), std::stoi(text.substr(8, 2))};
    if (day.month < 1 || day.month > 12 || day.day < 1 || day.day > 31) return false;
    out = day;
    return true;
}

}  // namespace tabloom::plat
