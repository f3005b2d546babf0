/*
 * Turns a quota's settings, a moment and a byte count into a window of days, a share left, an
 * estimate and an exit status. MakeQuotaState gets the window from QuotaWindowDays, which relies
 * on MonthlyAnchor for windows of months. LoggedBytesSince is the one function here that reads the
 * database, and MakeQuotaState does not call it: the bytes used have to be passed in, summed from
 * the same first day, or the share and the estimate describe different windows.
 */
#include "store/QuotaWindow.h"

#include <algorithm>
#include <cmath>

#include "platform/Database.h"

namespace {

constexpr double kBytesPerMB = 1048576.0;

platform::LocalDateTime Midnight(const platform::Date& day) {
    return platform::LocalDateTime::FromLocal(day, platform::TimeOfDay{});
}

}  // namespace

platform::Date MonthlyAnchor(const platform::Date& today, std::int16_t startDay) {
    if (today.Day() >= startDay) return today.AddDays(startDay - today.Day());
    platform::Date anchor = today.AddDays(1 - today.Day());
    if (startDay > 1) {
        // From the 1st this steps to the previous month's last day, then back to startDay. On 10
        // March 2026 a startDay of 15 gives 15 February, while 31 stops at once on 28 February.
        anchor = anchor.AddDays(-1);
        while (anchor.Day() > startDay) anchor = anchor.AddDays(-1);
    }
    return anchor;
}

QuotaDays QuotaWindowDays(const platform::Date& today, std::int32_t periodType,
                          std::int32_t periodLength, std::int16_t startDay) {
    QuotaDays days;
    switch (periodType) {
        case 1:
            // The 64-bit factor keeps a large periodLength from overflowing when it is multiplied
            // by 7.
            days.First = today.AddDays(-7LL * periodLength);
            days.Last = today;
            break;
        case 2: {
            const platform::Date anchor = MonthlyAnchor(today, startDay);
            // On 10 March with startDay 15 and a length of 1, the anchor is 15 February, so First
            // is 15 January and Last becomes 14 March.
            days.First = anchor.AddMonths(-periodLength);
            // The window stays until the anchor moves on.
            platform::Date day = today;
            while (MonthlyAnchor(day.AddDays(1), startDay) == anchor) day = day.AddDays(1);
            days.Last = day;
            break;
        }
        default:
            days.First = today.AddDays(-static_cast<std::int64_t>(periodLength));
            days.Last = today;
            break;
    }
    return days;
}

double LoggedBytesSince(platform::DbConnection& db, const platform::Date& first) {
    // Written as stored text straight from the date, as the monitor's quota
    // does: a midnight that daylight saving skips is still the day's start.
    platform::DbRecordset rs = db.OpenRecordset(
        "SELECT sum(BytesSent + BytesRcvd) AS used FROM Log WHERE DateAndTimeStart > ?",
        {first.Text() + " 00:00:00"});
    // A sum over no rows still gives one row, holding a null, so the null test is what catches an
    // empty window.
    if (rs.IsEOF() || rs.Field("used").IsNull()) return 0;
    return rs.Field("used").ToDouble();
}

QuotaState MakeQuotaState(double maximumMB, std::int32_t periodType, std::int32_t periodLength,
                          std::int16_t startDay, const platform::LocalDateTime& now,
                          double usedBytes) {
    QuotaState state;
    state.Days = QuotaWindowDays(now.GetDate(), periodType, periodLength, startDay);
    state.UsedBytes = usedBytes;
    const std::int64_t begin = Midnight(state.Days.First).MSecsSinceEpoch();
    // The end is the midnight after Last, so that Last counts as a whole day.
    const std::int64_t end = Midnight(state.Days.Last.AddDays(1)).MSecsSinceEpoch();
    const std::int64_t elapsed = now.MSecsSinceEpoch() - begin;
    // With 2 GB used after 4 days of a 10-day window the estimate is 5 GB. At or before the
    // window's start there is no rate to extend, and the use itself stands.
    state.EstimateBytes =
        elapsed > 0 && end > begin
            ? usedBytes * static_cast<double>(end - begin) / static_cast<double>(elapsed)
            : usedBytes;
    // The negated comparison also catches NaN, which "maximumMB <= 0" would let through. The
    // window, the use and the estimate are already set and stay valid without a maximum.
    if (!(maximumMB > 0) || !std::isfinite(maximumMB)) return state;

    state.MaximumBytes = maximumMB * kBytesPerMB;
    state.LeftBytes = state.MaximumBytes - usedBytes;
    state.PercentLeft = std::max(0.0, state.LeftBytes * 100 / state.MaximumBytes);
    // LeftBytes is tested first because PercentLeft is held at 0 and would otherwise read as very
    // low. The limits are inclusive: 850 MB used of 1000 leaves exactly 15 %, which is status 4.
    state.ExitStatus = state.LeftBytes <= 0       ? kQuotaExitNothingLeft
                       : state.PercentLeft <= 15 ? kQuotaExitVeryLow
                       : state.PercentLeft <= 30 ? kQuotaExitLow
                                                 : kQuotaExitPlenty;
    return state;
}
