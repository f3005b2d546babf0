// core-test: portable
// Calendar dates and local times as the quota window, the statistics and the
// session save count them, and the clock that tests replace.
#include "platform/LocalTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using platform::Date;
using platform::LocalDateTime;
using platform::TimeOfDay;

// The walk takes 73000 steps from 1900-01-01 and ends at 2099-11-13, so it passes February 1900
// without a leap day, February 2000 with one, and stops before 2100. Each step checks AddDays
// against the plain calendar rule: next day, else first of the next month, else 1 January.
TEST(Date, EveryDayOfTwoCenturiesFollowsTheOneBefore) {
    Date day(1900, 1, 1);
    ASSERT_TRUE(day.IsValid());
    EXPECT_EQ(day.DayOfWeek(), 1);  // a Monday
    for (int i = 0; i < 73000; ++i) {
        const Date next = day.AddDays(1);
        ASSERT_TRUE(next.IsValid()) << day.Text();
        if (day.Day() < day.DaysInMonth()) {
            ASSERT_EQ(next, Date(day.Year(), day.Month(), day.Day() + 1)) << day.Text();
        } else if (day.Month() < 12) {
            ASSERT_EQ(next, Date(day.Year(), day.Month() + 1, 1)) << day.Text();
        } else {
            ASSERT_EQ(next, Date(day.Year() + 1, 1, 1)) << day.Text();
        }
        // Weekdays run from 1 for Monday to 7 for Sunday. After a Sunday, 7 % 7 + 1 gives 1 again,
        // while after a Monday 1 % 7 + 1 gives 2.
        ASSERT_EQ(next.DayOfWeek(), day.DayOfWeek() % 7 + 1) << next.Text();
        // Day numbers are negative before 1970 (1900-01-01 is -25567), so the way back from a
        // number has to divide correctly on both sides of zero.
        ASSERT_EQ(Date::FromDayNumber(next.DayNumber()), next);
        day = next;
    }
    // The loop would also pass if all day numbers were shifted by the same amount; this fixes day
    // 0 at the Unix epoch.
    EXPECT_EQ(Date(1970, 1, 1).DayNumber(), 0);
    EXPECT_EQ(Date(2024, 3, 7).DayOfWeek(), 4);
    EXPECT_EQ(Date(2000, 1, 1).DayOfWeek(), 6);
}

struct DateCase {
    const char* name;
    Date date;
    bool valid;
};

// A Date can be built from impossible parts and only IsValid tells, which is why such dates can
// stand in the table. 1900 is divisible by 100 but not by 400 and has no leap day; 2000 is
// divisible by 400 and has one.
const DateCase kValidity[] = {
    {"LeapDay2024", Date(2024, 2, 29), true},   {"NoLeapDay2023", Date(2023, 2, 29), false},
    {"NoLeapDay1900", Date(1900, 2, 29), false}, {"LeapDay2000", Date(2000, 2, 29), true},
    {"April31", Date(2024, 4, 31), false},       {"Month13", Date(2024, 13, 1), false},
    {"Day0", Date(2024, 1, 0), false},           {"Default", Date(), false},
};

class DateValidity : public ::testing::TestWithParam<DateCase> {};
TEST_P(DateValidity, OnlyRealDatesAreValid) {
    EXPECT_EQ(GetParam().date.IsValid(), GetParam().valid);
}
// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Dates, DateValidity, ::testing::ValuesIn(kValidity),
                         [](const auto& info) { return std::string(info.param.name); });

struct MonthCase {
    const char* name;
    Date from;
    int months;
    Date to;
};

// The month is moved first and the day cut afterwards if the new month is too short: 30 November
// plus 3 months is February 2025, so the 30 becomes 28. Going back 14 months from February 2024
// crosses two year ends and lands in December 2022, where the 15th exists and stays.
const MonthCase kMonths[] = {
    {"IntoLeapFebruary", Date(2024, 1, 31), 1, Date(2024, 2, 29)},
    {"IntoShortFebruary", Date(2023, 1, 31), 1, Date(2023, 2, 28)},
    {"BackIntoFebruary", Date(2024, 3, 31), -1, Date(2024, 2, 29)},
    {"OverTheYear", Date(2024, 11, 30), 3, Date(2025, 2, 28)},
    {"BackOverTwoYears", Date(2024, 2, 15), -14, Date(2022, 12, 15)},
    {"LeapDayAYearOn", Date(2024, 2, 29), 12, Date(2025, 2, 28)},
    {"Nothing", Date(2024, 5, 31), 0, Date(2024, 5, 31)},
};

class DateMonths : public ::testing::TestWithParam<MonthCase> {};
TEST_P(DateMonths, KeepTheDayOrTakeTheMonthsLast) {
    EXPECT_EQ(GetParam().from.AddMonths(GetParam().months), GetParam().to)
        << GetParam().from.AddMonths(GetParam().months).Text();
}
INSTANTIATE_TEST_SUITE_P(Dates, DateMonths, ::testing::ValuesIn(kMonths),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Date, CountsDaysAndDaysOfTheYear) {
    // DaysTo is signed, counting from the object to the argument, and the end day is not counted
    // in addition: the leap year 2024 gives 366 one way and -366 the other.
    EXPECT_EQ(Date(2024, 1, 1).DaysTo(Date(2025, 1, 1)), 366);
    EXPECT_EQ(Date(2025, 1, 1).DaysTo(Date(2024, 1, 1)), -366);
    EXPECT_EQ(Date(2024, 12, 31).DayOfYear(), 366);
    EXPECT_EQ(Date(2023, 12, 31).DayOfYear(), 365);
    EXPECT_EQ(Date(2024, 3, 7).Text(), "2024-03-07");
    EXPECT_LT(Date(2024, 3, 7), Date(2024, 3, 8));
    // The year has to be compared before month and day, or 31 December would sort after 1 January
    // of the next year.
    EXPECT_LT(Date(2023, 12, 31), Date(2024, 1, 1));
}

TEST(LocalDateTime, TheDatabasesFormReadsBackAsTheSameLocalTime) {
    const LocalDateTime when = LocalDateTime::FromText("2024-03-07 05:04:09");
    ASSERT_TRUE(when.IsValid());
    EXPECT_EQ(when.GetDate(), Date(2024, 3, 7));
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. The fourth field is milliseconds, which this text form does not carry, so it
    // reads as 0.
    EXPECT_EQ(when.Time(), (TimeOfDay{5, 4, 9, 0}));
    EXPECT_EQ(when.Text(), "2024-03-07 05:04:09");
    EXPECT_EQ(LocalDateTime::FromMSecsSinceEpoch(when.MSecsSinceEpoch()).Text(), when.Text());
    EXPECT_EQ(when.AddSecs(61).Text(), "2024-03-07 05:05:10");
    // March has 31 days, so the 7th plus 25 days is 1 April. The time of day stays the same even
    // where summer time begins in between.
    EXPECT_EQ(when.AddDays(25).Text(), "2024-04-01 05:04:09");
    EXPECT_EQ(when.AddMonths(-3).Text(), "2023-12-07 05:04:09");
    EXPECT_EQ(when.SecsTo(when.AddSecs(3600)), 3600);
    // Text shows whole seconds, but the ordering also sees a single millisecond.
    EXPECT_LT(when, when.AddMSecs(1));
}

TEST(LocalDateTime, MalformedTextIsNoDateTime) {
    // Each text breaks one demand of the form: something there at all, a time part, a space as
    // separator, a real date, an hour below 24, two-digit fields, and digits where numbers belong.
    for (const char* text : {"", "2024-03-07", "2024-03-07T05:04:09", "2024-02-30 00:00:00",
                             "2024-03-07 24:00:00", "2024-3-7 5:04:09", "abcd-ef-gh ij:kl:mn"}) {
        EXPECT_FALSE(LocalDateTime::FromText(text).IsValid()) << text;
    }
}

TEST(LocalDateTime, FieldsOfAnInstantAreThoseOfTheSystemsLocalTime) {
    const std::time_t now = std::time(nullptr);
    // std::localtime returns a pointer to storage that later calls may overwrite, so the fields
    // are copied at once.
    const std::tm local = *std::localtime(&now);
    const LocalDateTime when = LocalDateTime::FromMSecsSinceEpoch(std::int64_t(now) * 1000 + 250);
    // std::tm counts years from 1900 and months from 0, hence the two corrections.
    EXPECT_EQ(when.GetDate(), Date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    EXPECT_EQ(when.Time(), (TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, 250}));
}

#ifndef _WIN32
// A time zone with summer time, for the days the local clock jumps.
class BerlinTime : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        // An unset TZ and an empty one mean different things to the C library, and saved_ is empty
        // for both; this flag lets TearDown tell them apart.
        hadTz_ = tz != nullptr;
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
    void TearDown() override {
        if (hadTz_) {
            ::setenv("TZ", saved_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(BerlinTime, ADayOverTheSpringChangeHas23HoursAndKeepsTheWallTime) {
    const LocalDateTime before = LocalDateTime::FromText("2024-03-30 12:00:00");
    const LocalDateTime after = before.AddDays(1);
    EXPECT_EQ(after.Text(), "2024-03-31 12:00:00");
    // Noon to noon is 82800 seconds here, not 86400: AddDays moves the calendar date and keeps the
    // wall time instead of adding a fixed number of seconds.
    EXPECT_EQ(before.SecsTo(after), 23 * 3600);
    // 02:30 does not exist that night: the clock went from 02:00 to 03:00.
    EXPECT_EQ(LocalDateTime::FromText("2024-03-31 02:30:00").Text(), "2024-03-31 03:30:00");
}

TEST_F(BerlinTime, ADayOverTheAutumnChangeHas25Hours) {
    const LocalDateTime before = LocalDateTime::FromText("2024-10-26 12:00:00");
    // On 27 October the hour from 02:00 to 03:00 runs twice, so noon to noon takes 90000 seconds.
    EXPECT_EQ(before.SecsTo(before.AddDays(1)), 25 * 3600);
}
#endif

TEST(LocalClock, AReplacedClockIsReadUntilTheSystemsIsRestored) {
    const LocalDateTime fixed = LocalDateTime::FromText("2001-09-09 03:46:40");
    // The lambda holds its own copy of the time. The replaced clock serves the whole process, so
    // it has to be put back before the test ends; the checks up to there are EXPECT, not ASSERT,
    // and cannot leave early.
    platform::SetLocalClock([fixed] { return fixed; });
    EXPECT_TRUE(platform::LocalClockReplaced());
    EXPECT_EQ(platform::CurrentLocalTime(), fixed);
    EXPECT_EQ(platform::CurrentMSecsSinceEpoch(), fixed.MSecsSinceEpoch());
    // An empty function is the request for the system's clock.
    platform::SetLocalClock({});
    EXPECT_FALSE(platform::LocalClockReplaced());
    const auto system = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    // The two clocks are read one after the other, so five seconds of difference are allowed.
    // Milliseconds since 1970 fit a double exactly.
    EXPECT_NEAR(static_cast<double>(platform::CurrentMSecsSinceEpoch()), double(system), 5000.0);
    EXPECT_NEAR(static_cast<double>(platform::CurrentLocalTime().MSecsSinceEpoch()), double(system),
                5000.0);
}

}  // namespace
