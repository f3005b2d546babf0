/*
 * Converts between calendar dates, wall-clock times and instants. Day arithmetic and weekdays rest
 * on a day number counted from 1970-01-01, while months are added on the fields themselves. A
 * local date-time is built from an instant, so its fields and milliseconds agree; the system
 * functions do the time-zone work. Bad input gives an invalid value, which the Add methods pass
 * on. The replaceable clock is one shared function object without a lock, so it must not be
 * swapped while another thread reads it.
 */
#include "platform/LocalTime.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace platform {
namespace {

// Days since 1970-01-01 of a civil date, and back (the era-based
// arithmetic of the proleptic Gregorian calendar: 400 years are 146,097 days).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is taken to begin in March, so that the leap day comes last; January and February
    // belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 itself era is 4 and
    // doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term counts only on the era's final
    // day: doe 146096 gives 145999 and so year 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// Division that rounds down, where the built-in one rounds toward zero: -1 by 1000 gives -1, not
// 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

LocalClock& Clock() {
    static LocalClock clock;
    return clock;
}

// Checks each character first, since from_chars alone would take a minus sign or stop early at a
// letter.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    std::from_chars(text.data() + at, text.data() + at + count, value);
    return true;
}

}  // namespace

Date::Date(int year, int month, int day) {
    // A refused date keeps its zero fields, so invalid dates are all equal and sort before real
    // ones.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return;
    valid_ = true;
    year_ = year;
    month_ = month;
    day_ = day;
}

Date Date::FromDayNumber(std::int64_t days) {
    int year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, year, month, day);
    return Date(year, month, day);
}

bool Date::IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int Date::DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::int64_t Date::DayNumber() const {
    return DaysFromCivil(year_, static_cast<unsigned>(month_), static_cast<unsigned>(day_));
}

// The remainder is lifted above zero, so days before 1970 work too: day -1 gives 2, hence 3, a
// Wednesday.
int Date::DayOfWeek() const {
    if (!valid_) return 0;
    // 1970-01-01 was a Thursday.
    const std::int64_t weekday = (DayNumber() % 7 + 7 + 3) % 7;  // 0 Monday
    return static_cast<int>(weekday) + 1;
}

int Date::DayOfYear() const {
    if (!valid_) return 0;
    return static_cast<int>(DayNumber() - Date(year_, 1, 1).DayNumber()) + 1;
}

int Date::DaysInMonth() const { return valid_ ? DaysInMonth(year_, month_) : 0; }

Date Date::AddDays(std::int64_t days) const {
    return valid_ ? FromDayNumber(DayNumber() + days) : Date();
}

Date Date::AddMonths(int months) const {
    if (!valid_) return Date();
    // Months counted from year 0, so the carry into the year is one division: 2024-01-31 plus 1 is
    // 24289, year 2024 and month 2, and the day is cut to 29.
    const std::int64_t index = static_cast<std::int64_t>(year_) * 12 + (month_ - 1) + months;
    const int year = static_cast<int>(FloorDiv(index, 12));
    const int month = static_cast<int>(index - static_cast<std::int64_t>(year) * 12) + 1;
    const int day = std::min(day_, DaysInMonth(year, month));
    return Date(year, month, day);
}

Date Date::AddYears(int years) const { return AddMonths(years * 12); }

std::int64_t Date::DaysTo(const Date& other) const {
    if (!valid_ || !other.valid_) return 0;
    return other.DayNumber() - DayNumber();
}

std::string Date::Text() const {
    if (!valid_) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year_, month_, day_);
    return text;
}

bool TimeOfDay::IsValid() const {
    return Hour >= 0 && Hour < 24 && Minute >= 0 && Minute < 60 && Second >= 0 && Second < 60 &&
           Msec >= 0 && Msec < 1000;
}

int TimeOfDay::MSecsSinceMidnight() const {
    return ((Hour * 60 + Minute) * 60 + Second) * 1000 + Msec;
}

LocalDateTime LocalDateTime::FromMSecsSinceEpoch(std::int64_t msecs) {
    LocalDateTime result;
    // Rounding down keeps Msec within 0 to 999 before the epoch: -1 is second -1 and 999 ms.
    const std::int64_t secs = FloorDiv(msecs, 1000);
    if (!SystemLocalFields(secs, result.date_, result.time_)) return LocalDateTime();
    result.time_.Msec = static_cast<int>(msecs - secs * 1000);
    result.msecs_ = msecs;
    result.valid_ = true;
    return result;
}

LocalDateTime LocalDateTime::FromLocal(const Date& date, const TimeOfDay& time) {
    if (!date.IsValid() || !time.IsValid()) return LocalDateTime();
    const std::optional<std::int64_t> secs = SystemFromLocalFields(date, time);
    if (!secs) return LocalDateTime();
    // Goes back through the instant, so the fields kept are what the clock reads there, even for a
    // skipped time.
    return FromMSecsSinceEpoch(*secs * 1000 + time.Msec);
}

// The length is tested first, which makes the fixed positions valid to read. 2024-02-30 has the
// right shape, but the Date constructor refuses it.
LocalDateTime LocalDateTime::FromText(std::string_view text) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':' || !Digits(text, 0, 4, year) ||
        !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) || !Digits(text, 11, 2, hour) ||
        !Digits(text, 14, 2, minute) || !Digits(text, 17, 2, second))
        return LocalDateTime();
    return FromLocal(Date(year, month, day), TimeOfDay{hour, minute, second, 0});
}

LocalDateTime LocalDateTime::AddMSecs(std::int64_t msecs) const {
    return valid_ ? FromMSecsSinceEpoch(msecs_ + msecs) : LocalDateTime();
}

// Moves the wall clock and looks the instant up again, so a day across a summer-time change may
// last 23 or 25 hours, unlike with AddMSecs.
LocalDateTime LocalDateTime::AddDays(std::int64_t days) const {
    return valid_ ? FromLocal(date_.AddDays(days), time_) : LocalDateTime();
}

LocalDateTime LocalDateTime::AddMonths(int months) const {
    return valid_ ? FromLocal(date_.AddMonths(months), time_) : LocalDateTime();
}

std::int64_t LocalDateTime::SecsTo(const LocalDateTime& other) const {
    if (!valid_ || !other.valid_) return 0;
    // Counts the seconds the clock shows: from 1999 ms to 2000 ms is 1, though only 1 ms passed.
    return FloorDiv(other.msecs_, 1000) - FloorDiv(msecs_, 1000);
}

std::string LocalDateTime::Text() const {
    if (!valid_) return {};
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date_.Year(), date_.Month(),
                  date_.Day(), time_.Hour, time_.Minute, time_.Second);
    return text;
}

LocalDateTime CurrentLocalTime() {
    const LocalClock& clock = Clock();
    return clock ? clock() : LocalDateTime::FromMSecsSinceEpoch(SystemMSecsSinceEpoch());
}

std::int64_t CurrentMSecsSinceEpoch() {
    const LocalClock& clock = Clock();
    return clock ? clock().MSecsSinceEpoch() : SystemMSecsSinceEpoch();
}

void SetLocalClock(LocalClock clock) { Clock() = std::move(clock); }

bool LocalClockReplaced() { return static_cast<bool>(Clock()); }

}  // namespace platform
