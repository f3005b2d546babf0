/*
 * Reads the system clock and converts between seconds since 1970 and local calendar fields,
 * leaving the time zone rules to the C library.
 */
#include "platform/LocalTime.h"

#include <time.h>

namespace platform {

std::int64_t SystemMSecsSinceEpoch() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds are cut down, not rounded: 5 s and 250,999,999 ns give 5250.
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool SystemLocalFields(std::int64_t secs, Date& date, TimeOfDay& time) {
    const time_t when = static_cast<time_t>(secs);
    tm fields{};
    if (!::localtime_r(&when, &fields)) return false;
    // The C library counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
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
    // Negative lets mktime work out whether summer time applies on that date.
    fields.tm_isdst = -1;
    const time_t when = ::mktime(&fields);
    if (when == static_cast<time_t>(-1) && !(fields.tm_year == 69 && fields.tm_mon == 11))
        return std::nullopt;
    return static_cast<std::int64_t>(when);
}

}  // namespace platform
