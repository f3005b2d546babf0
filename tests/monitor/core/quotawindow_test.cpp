// The quota window as --quota reports it: its first and last day for each
// kind of window, the estimate at its end, and the exit status by what is
// left. The same window as the monitor's label counts (ReadQuota).
// core-test: portable

#include "store/QuotaWindow.h"

#include <gtest/gtest.h>

#include <string>

#include "store/Quota.h"
#include "support/portable/ProgramFolder.h"

namespace {

platform::Date Day(const char* text) {
    const std::string s(text);
    return platform::Date(std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)),
                          std::stoi(s.substr(8, 2)));
}

struct WindowCase {
    const char* name;
    const char* today;
    int type;
    int length;
    int startDay;
    const char* first;
    const char* last;
};

class QuotaWindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(QuotaWindowTest, FirstAndLastDay) {
    const WindowCase& c = GetParam();
    const QuotaDays days = QuotaWindowDays(Day(c.today), c.type, c.length,
                                           static_cast<std::int16_t>(c.startDay));
    EXPECT_EQ(days.First.Text(), c.first);
    EXPECT_EQ(days.Last.Text(), c.last);

    // The monitor's label counts the rows after the same first day.
    fixtures::StillClock clock(fixtures::LocalAt(std::string(c.today) + " 14:30:00"));
    double cache = 0;
    platform::LocalDateTime start;
    ReadQuota(0.0, c.length, std::to_string(c.type), cache, static_cast<std::int16_t>(c.startDay),
              &start);
    EXPECT_EQ(start.GetDate().Text(), c.first);
}

const WindowCase kWindows[] = {
    {"SevenDays", "2026-05-20", 0, 7, 1, "2026-05-13", "2026-05-20"},
    {"FourWeeks", "2026-05-20", 1, 4, 1, "2026-04-22", "2026-05-20"},
    {"MonthFromThe15th", "2026-05-20", 2, 1, 15, "2026-04-15", "2026-06-14"},
    {"MonthBeforeItsStartDay", "2026-05-10", 2, 1, 15, "2026-03-15", "2026-05-14"},
    {"StartDay31InMarch", "2026-03-05", 2, 1, 31, "2026-01-28", "2026-03-30"},
    {"StartDay31OnItsDay", "2026-01-31", 2, 1, 31, "2025-12-31", "2026-02-28"},
    {"MonthFromThe1st", "2026-12-21", 2, 1, 1, "2026-11-01", "2026-12-31"},
};

INSTANTIATE_TEST_SUITE_P(Windows, QuotaWindowTest, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuotaState, TheEstimateGoesOnAtTheRateSoFar) {
    // A window of one month from the 1st, read at the start of 1 December:
    // it runs from 1 November to 31 December.
    const platform::LocalDateTime now =
        platform::LocalDateTime::FromLocal(Day("2026-12-01"), platform::TimeOfDay{0, 0, 0, 0});
    const QuotaState state = MakeQuotaState(1000, 2, 1, 1, now, 300.0 * 1048576);
    EXPECT_EQ(state.Days.First.Text(), "2026-11-01");
    EXPECT_EQ(state.Days.Last.Text(), "2026-12-31");
    // 30 of 61 days have passed.
    EXPECT_NEAR(state.EstimateBytes / 1048576, 300.0 * 61 / 30, 0.01);
    EXPECT_NEAR(state.PercentLeft, 70, 1e-9);
    EXPECT_EQ(state.ExitStatus, kQuotaExitPlenty);
}

TEST(QuotaState, ExitStatusByWhatIsLeft) {
    const platform::LocalDateTime now =
        platform::LocalDateTime::FromLocal(Day("2026-12-21"), platform::TimeOfDay{12, 0, 0, 0});
    const struct {
        double maxMB;
        double usedMB;
        int status;
    } cases[] = {
        {0, 5000, kQuotaExitPlenty},       {-1, 5, kQuotaExitPlenty},
        {100, 69.9, kQuotaExitPlenty},     {100, 70, kQuotaExitLow},
        {100, 84.9, kQuotaExitLow},        {100, 85, kQuotaExitVeryLow},
        {100, 99.99, kQuotaExitVeryLow},   {100, 100, kQuotaExitNothingLeft},
        {100, 250, kQuotaExitNothingLeft},
    };
    for (const auto& c : cases) {
        const QuotaState state = MakeQuotaState(c.maxMB, 0, 30, 1, now, c.usedMB * 1048576);
        EXPECT_EQ(state.ExitStatus, c.status) << c.maxMB << " " << c.usedMB;
        if (c.maxMB <= 0) EXPECT_EQ(state.MaximumBytes, 0);
        if (c.usedMB >= c.maxMB && c.maxMB > 0) EXPECT_EQ(state.PercentLeft, 0);
    }
}

}  // namespace
