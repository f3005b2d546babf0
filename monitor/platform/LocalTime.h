#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Dates and local times for the core, without a toolkit: calendar dates
// (proleptic Gregorian), times of day, and local date-times - the user's wall
// clock together with the instant it stands for. The clock that the tick, the
// session save and the quota read is here too; tests replace it.
namespace platform {

class Date {
  public:
    Date() = default;  // not a date
    // Not a date unless year, month and day name a real one.
    Date(int year, int month, int day);
    static Date FromDayNumber(std::int64_t days);  // days since 1970-01-01

    bool IsValid() const { return valid_; }
    int Year() const { return year_; }
    int Month() const { return month_; }
    int Day() const { return day_; }
    std::int64_t DayNumber() const;
    int DayOfWeek() const;  // 1 Monday ... 7 Sunday
    int DayOfYear() const;  // 1 ... 366
    int DaysInMonth() const;

    Date AddDays(std::int64_t days) const;
    // The same day in another month, or the month's last day when it has no
    // such day (31 January plus one month is 28 or 29 February).
    Date AddMonths(int months) const;
    Date AddYears(int years) const;
    std::int64_t DaysTo(const Date& other) const;

    // "yyyy-MM-dd".
    std::string Text() const;

    bool operator==(const Date& other) const = default;
    std::strong_ordering operator<=>(const Date& other) const = default;

    static int DaysInMonth(int year, int month);
    static bool IsLeapYear(int year);

  private:
    // Declared in this order so the defaulted comparisons order by date.
    bool valid_ = false;
    int year_ = 0;
    int month_ = 0;
    int day_ = 0;
};

struct TimeOfDay {
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Msec = 0;

    bool IsValid() const;
    int MSecsSinceMidnight() const;
    bool operator==(const TimeOfDay& other) const = default;
    std::strong_ordering operator<=>(const TimeOfDay& other) const = default;
};

class LocalDateTime {
  public:
    LocalDateTime() = default;  // not a date-time

    // The local wall clock at an instant.
    static LocalDateTime FromMSecsSinceEpoch(std::int64_t msecs);
    // The instant at which the local wall clock reads date and time. A time
    // that a change to summer time skips is moved on by the change.
    static LocalDateTime FromLocal(const Date& date, const TimeOfDay& time);
    // "yyyy-MM-dd HH:mm:ss" (the database's form), or not a date-time.
    static LocalDateTime FromText(std::string_view text);

    bool IsValid() const { return valid_; }
    Date GetDate() const { return date_; }
    TimeOfDay Time() const { return time_; }
    std::int64_t MSecsSinceEpoch() const { return msecs_; }

    LocalDateTime AddMSecs(std::int64_t msecs) const;
    LocalDateTime AddSecs(std::int64_t secs) const { return AddMSecs(secs * 1000); }
    // The same wall-clock time days later.
    LocalDateTime AddDays(std::int64_t days) const;
    LocalDateTime AddMonths(int months) const;
    std::int64_t SecsTo(const LocalDateTime& other) const;
    std::int64_t MSecsTo(const LocalDateTime& other) const { return other.msecs_ - msecs_; }

    // "yyyy-MM-dd HH:mm:ss".
    std::string Text() const;

    bool operator==(const LocalDateTime& other) const {
        return valid_ == other.valid_ && msecs_ == other.msecs_;
    }
    std::strong_ordering operator<=>(const LocalDateTime& other) const {
        if (valid_ != other.valid_) return valid_ <=> other.valid_;
        return msecs_ <=> other.msecs_;
    }

  private:
    bool valid_ = false;
    std::int64_t msecs_ = 0;
    Date date_;
    TimeOfDay time_;
};

// The clock every part of the core reads: the current local date and time.
LocalDateTime CurrentLocalTime();
// The same instant in milliseconds since the epoch; with the system clock it
// is read without converting to local time, which costs far more.
std::int64_t CurrentMSecsSinceEpoch();

using LocalClock = std::function<LocalDateTime()>;
// Replaces the clock; an empty function restores the system clock.
void SetLocalClock(LocalClock clock);
bool LocalClockReplaced();

// The system's pieces (platform/linux, platform/windows): the real time, and
// the conversion between instants and the local wall clock.
std::int64_t SystemMSecsSinceEpoch();
// Local calendar fields of an instant (whole seconds since the epoch).
bool SystemLocalFields(std::int64_t secs, Date& date, TimeOfDay& time);
// The instant (whole seconds) of local calendar fields, summer time decided
// by the system.
std::optional<std::int64_t> SystemFromLocalFields(const Date& date, const TimeOfDay& time);

}  // namespace platform
