#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/LocalTime.h"

namespace platform {
class DbConnection;
}

// The quota's rolling window as a script sees it (`--quota`): what the
// maximum is, how much of it the window has used and will have used at its
// end, and the exit status that says how close the maximum is.

// The window: the rows that start after 00:00:00 of First count. Last is the
// last day before the window next moves on: today for windows of days and
// weeks (tomorrow they begin a day later), the day before the next start day
// for windows of months.
struct QuotaDays {
    platform::Date First;
    platform::Date Last;
};

// This month's startDay, or the previous month's when it has not come yet; a
// previous month too short for startDay gives its last day.
platform::Date MonthlyAnchor(const platform::Date& today, std::int16_t startDay);

// periodType 1 counts weeks, 2 months that begin on startDay, anything else
// days; periodLength units back from today (months: from this month's start
// day, or the previous month's when it has not come yet).
QuotaDays QuotaWindowDays(const platform::Date& today, std::int32_t periodType,
                          std::int32_t periodLength, std::int16_t startDay);

// The bytes of the Log rows that start after 00:00:00 of first. Throws DbError.
double LoggedBytesSince(platform::DbConnection& db, const platform::Date& first);

// The exit status of `--quota`: 0 with more than 30 % left, 3 at 30 % or
// less, 4 at 15 % or less, 5 with nothing left.
inline constexpr int kQuotaExitPlenty = 0;
inline constexpr int kQuotaExitLow = 3;
inline constexpr int kQuotaExitVeryLow = 4;
inline constexpr int kQuotaExitNothingLeft = 5;

struct QuotaState {
    double MaximumBytes = 0;  // 0: no maximum is set
    double UsedBytes = 0;
    double LeftBytes = 0;     // negative when the maximum is passed
    double PercentLeft = 0;   // 0 when nothing is left
    QuotaDays Days;
    // The use at the end of the window's last day if the rest of the window
    // goes on at its average rate so far.
    double EstimateBytes = 0;
    int ExitStatus = kQuotaExitPlenty;
};

// The state of a window at now, with usedBytes in it (the logged rows and
// the running session).
QuotaState MakeQuotaState(double maximumMB, std::int32_t periodType, std::int32_t periodLength,
                          std::int16_t startDay, const platform::LocalDateTime& now,
                          double usedBytes);
