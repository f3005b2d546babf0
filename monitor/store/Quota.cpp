/*
 * Turns a traffic limit and a period into a reading of what is left, then decides from the colour
 * shown before whether that reading calls for a notice or a sound. The volume used is the sum of
 * the Log rows in the window plus the session's bytes that no row holds yet, taken from the
 * monitor state. The text form of ReadQuota parses the limit and hands over to the numeric one.
 * The logged sum lives in a cache the caller owns, so the database is queried only while that
 * cache is 0.
 */
#include "store/Quota.h"

#include <cmath>
#include <optional>
#include <stdexcept>

#include "platform/Database.h"
#include "platform/LocalTime.h"
#include "platform/Region.h"
#include "startup/MonitorState.h"
#include "store/QuotaWindow.h"
#include "store/TrafficDb.h"

namespace {

constexpr double kBytesPerMB = 1048576.0;

enum class Interval { Days, Weeks, Months };

// Anything but "1" or "2", an empty text included, counts as days.
Interval IntervalOf(std::string_view periodType) {
    if (periodType == "1") return Interval::Weeks;
    if (periodType == "2") return Interval::Months;
    return Interval::Days;
}

template <typename DateOrTime>
DateOrTime MoveBack(const DateOrTime& when, Interval interval, std::int32_t units) {
    switch (interval) {
        case Interval::Weeks:
            return when.AddDays(-7LL * units);
        case Interval::Months:
            return when.AddMonths(-units);
        case Interval::Days:
            break;
    }
    // Widened before the sign changes, because the lowest 32-bit value has no positive counterpart
    // in 32 bits.
    return when.AddDays(-static_cast<std::int64_t>(units));
}

// The monthly window's anchor at now's time of day.
platform::LocalDateTime MonthlyAnchor(const platform::LocalDateTime& now, std::int16_t startDay) {
    const platform::Date today = now.GetDate();
    // The leading :: is needed: this overload hides the outer one, which takes a date. Moving by
    // whole days keeps now's time of day.
    return now.AddDays(today.DaysTo(::MonthlyAnchor(today, startDay)));
}

// The logged volume of the rows that start after 00:00:00 of firstDay; none
// when there are no such rows.
std::optional<double> QueryLoggedVolume(const platform::Date& firstDay) {
    // Written as stored text straight from the date: where the clocks skip
    // midnight for daylight saving, 00:00:00 is no valid local time and would
    // give no date-time at all.
    const std::string firstInstant = firstDay.Text() + " 00:00:00";
    platform::DbConnection db = OpenTrafficDb();
    platform::DbRecordset rs = db.OpenRecordset(
        "select sum(BytesSent+BytesRcvd)/(1024*1024.0) as loggedVolume from Log "
        "where DateAndTimeStart > ?",
        {firstInstant});
    std::optional<double> logged;
    if (!rs.IsEOF()) {
        const DbValue& value = rs.Field("loggedVolume");
        // A sum over no rows still gives one row, holding null, so this test and not IsEOF tells
        // an empty window.
        if (!value.IsNull()) logged = value.ToDouble();
    }
    rs.Close();
    db.Close();
    return logged;
}

std::string WholeNumberText(double value) {
    // Halves round away from zero; a volume just below zero shows as 0, not -0.
    double whole = std::round(value);
    if (whole == 0) whole = 0;
    return platform::FormatNumber(whole, 0, false, platform::UserRegion());
}

std::string OneDecimalText(double value) {
    return platform::FormatNumber(value, 1, false, platform::UserRegion());
}

}  // namespace

std::uint32_t QuotaReading::Colour() const {
    switch (Level) {
        case QuotaLevel::Green:
            return kQuotaGreen;
        case QuotaLevel::Orange:
            return kQuotaOrange;
        case QuotaLevel::Red:
            return kQuotaRed;
        case QuotaLevel::None:
            break;
    }
    return 0;
}

QuotaReading ReadQuota(const std::string& maxMBText, std::int32_t periodLength,
                       std::string_view periodType, double& loggedCache, std::int16_t startDay,
                       platform::LocalDateTime* windowStart) {
    const std::optional<double> value = platform::ParseNumber(maxMBText, platform::UserRegion());
    if (!value || !std::isfinite(*value))
        throw std::invalid_argument("The maximum volume \"" + maxMBText + "\" is not a number.");
    return ReadQuota(*value, periodLength, periodType, loggedCache, startDay, windowStart);
}

// A loggedCache other than 0 is used as it stands, whatever the period or start day, so the caller
// must set it to 0 when those or the Log rows change.
QuotaReading ReadQuota(double maxMB, std::int32_t periodLength, std::string_view periodType,
                       double& loggedCache, std::int16_t startDay,
                       platform::LocalDateTime* windowStart) {
    if (!std::isfinite(maxMB)) throw std::invalid_argument("The maximum volume is not a number.");
    const Interval interval = IntervalOf(periodType);
    const platform::LocalDateTime now = platform::CurrentLocalTime();
    const platform::LocalDateTime base =
        interval == Interval::Months ? MonthlyAnchor(now, startDay) : now;

    const MonitorState& state = State();
    const double unsaved =
        (state.SentTotal + state.RecvTotal - state.RecvBase - state.SentBase) / kBytesPerMB;
    const double maximum = maxMB;
    QuotaReading reading;
    // Without a maximum there is nothing to show, so the log is left unread.
    if (maximum > 0) {
        double used = unsaved;
        // An empty window or a sum of 0 leaves the cache at 0, so the next call queries again.
        if (loggedCache == 0) {
            const platform::Date firstDay = MoveBack(base.GetDate(), interval, periodLength);
            if (const std::optional<double> logged = QueryLoggedVolume(firstDay)) {
                used = *logged + unsaved;
                loggedCache = *logged;
            }
        } else {
            used = loggedCache + unsaved;
        }

        reading.Text = WholeNumberText(maximum - used) + " MB";
        const double usedPercent = used * 100 / maximum;
        if (usedPercent < 100) {
            const double leftPercent = 100 - usedPercent;
            reading.Text += " (" + OneDecimalText(leftPercent) + " %)";
            // With a maximum of 1000 and 860 used, 14 percent is left: Red. Exactly 15 left is
            // still Orange, and exactly 30 is Green.
            reading.Level = leftPercent < 15   ? QuotaLevel::Red
                            : leftPercent < 30 ? QuotaLevel::Orange
                                               : QuotaLevel::Green;
        } else {
            // Past the maximum the text goes negative and has no percentage: 1100 used of 1000
            // gives "-100 MB Left."
            reading.Level = QuotaLevel::Red;
            reading.NothingLeft = true;
        }
        reading.Text += " Left.";
    }

    // Set even without a maximum. It keeps the time of day, while the log query counts from the
    // start of that date.
    if (windowStart != nullptr) *windowStart = MoveBack(base, interval, periodLength);
    return reading;
}

// Reports only a change for the worse, so repeating a reading at the same level gives no second
// notice.
QuotaNotice NoticeFor(std::uint32_t shownColour, bool shownNothingLeft,
                      const QuotaReading& reading) {
    const bool fromQuota =
        shownColour == kQuotaGreen || shownColour == kQuotaOrange || shownColour == kQuotaRed;
    // Without an earlier quota colour there is nothing to compare with, so a first reading stays
    // silent.
    if (!fromQuota) return QuotaNotice::None;
    if (reading.NothingLeft) return shownNothingLeft ? QuotaNotice::None : QuotaNotice::NothingLeft;
    // A jump from green straight to red gives this notice alone, not the thirty percent one as
    // well.
    if (reading.Level == QuotaLevel::Red &&
        (shownColour == kQuotaOrange || shownColour == kQuotaGreen))
        return QuotaNotice::FifteenLeft;
    if (reading.Level == QuotaLevel::Orange && shownColour == kQuotaGreen)
        return QuotaNotice::ThirtyLeft;
    return QuotaNotice::None;
}

std::string WarningSoundFor(std::uint32_t shownColour, const QuotaReading& reading,
                            bool soundsOn) {
    if (!soundsOn) return std::string();
    // A volume used up has no sound of its own.
    switch (NoticeFor(shownColour, true, reading)) {
        // Passing true above makes a used-up volume come back as None.
        case QuotaNotice::FifteenLeft:
            return "15Percent.wav";
        case QuotaNotice::ThirtyLeft:
            return "30Percent.wav";
        case QuotaNotice::None:
        case QuotaNotice::NothingLeft:
            break;
    }
    return std::string();
}
