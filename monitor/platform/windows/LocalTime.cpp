/*
 * Reads the system clock as milliseconds since 1970 and converts between seconds since 1970 and
 * local calendar fields through the C runtime's 64-bit time functions.
 */
#include "platform/LocalTime.h"

#include <windows.h>

#include <ctime>

namespace platform {

std::int64_t SystemMSecsSinceEpoch() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 100-nanosecond ticks since 1601-01-01.
    return static_cast<std::int64_t>(ticks / 10000) - 11644473600000LL;
}

bool SystemLocalFields(std::int64_t secs, Date& date, TimeOfDay& time) {
    const __time64_t when = static_cast<__time64_t>(secs);
    tm fields{};
    if (_localtime64_s(&fields, &when) != 0) return false;
    // tm counts years from 1900 and months from 0, so tm_year 124 with tm_mon 0 becomes January
    // 2024.
    date = Date(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
    time = TimeOfDay{fields.tm_hour, fields.tm_min, fields.tm_sec, 0};
    return date.IsValid();
}

std::optional<std::int64_t> SystemFromLocalFields(const Date& date, const TimeOfDay& time) {
    tm fields{};
    fields.tm_year = date.Year() - 1900;
    fields.tm_mon = date.Month() - 1;
    fields.tm_mday = date.Day();
    fields.tm_hour = time.Hour;
    fields.tm_min = time.Minute;
    fields.tm_sec = time.Second;
    // With -1 the runtime works out whether daylight saving applies at that local time; 0 would
    // read a summer time as standard time.
    fields.tm_isdst = -1;
    const __time64_t when = _mktime64(&fields);
    if (when == static_cast<__time64_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(when);
}

}  // namespace platform
