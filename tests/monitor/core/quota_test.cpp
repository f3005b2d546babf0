// The volume left as the monitor's label shows it: the text, the colour and
// the warnings, from the logged rows of the window and the running session.
// core-test: portable

#include "store/Quota.h"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Database.h"
#include "platform/LocalTime.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "store/TrafficDb.h"
#include "support/portable/ProgramFolder.h"

using fixtures::LocalAt;

namespace {

// A power of two, so a volume such as 70.0625 MB is a whole number of bytes and the tests at the
// exact limits see no rounding.
constexpr double kMB = 1048576.0;

// "2026-05-20T14:30:00" as a local date-time.
platform::LocalDateTime At(const char* text) {
    std::string stored(text);
    // Position 10 is the T between date and time; LocalAt is given the stored form with a space. A
    // text with only a date has 10 characters and stays as it is.
    if (stored.size() > 10) stored[10] = ' ';
    return LocalAt(stored);
}

// Sets up the two sources ReadQuota adds together: logged rows in the folder's database and the
// unsaved volume in State(). Show() then plays the part of the label, keeping the colour last
// shown and the sounds played, which decide what the next reading does.
class QuotaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The clock reads now_ at each call, so a test moves the time by assigning now_. The
        // lambda holds this fixture's address, so TearDown has to drop it before the fixture goes.
        platform::SetLocalClock([this] { return now_; });
    }
    void TearDown() override {
        platform::SetLocalClock({});
        platform::SetUserRegion(std::nullopt);
    }

    void AddLogRow(const platform::LocalDateTime& start, double megabytes) {
        const auto bytes = static_cast<std::int64_t>(megabytes * kMB);
        // The second part is what the first leaves over, so an odd count loses no byte: 3 becomes
        // 1 and 2.
        folder_.InsertLogRow(start, start.AddSecs(60), bytes / 2, bytes - bytes / 2, 0);
    }
    static void SetUnsavedMB(double megabytes) {
        // The unsaved volume is total minus base. The bases are not zero, so a reading that took
        // the totals alone would be 1500 bytes too high and miss the exact 30 and 15 percent
        // limits. All of the volume is put on the received side.
        State().RecvBase = 1000;
        State().SentBase = 500;
        State().RecvTotal = 1000 + megabytes * kMB;
        State().SentTotal = 500;
    }
    // A label as the window shows the readings: the warning that a change
    // of colour plays, then the colour.
    void Show(const QuotaReading& reading, bool soundsOn = true) {
        // Without a maximum the label keeps its colour, and a later reading is compared with that
        // same colour.
        if (reading.Level == QuotaLevel::None) return;
        // Asked while shown_ is still the old colour. Were shown_ set first, old and new would be
        // equal and no transition would be seen.
        const std::string warning = WarningSoundFor(shown_, reading, soundsOn);
        if (!warning.empty()) played_.push_back(warning);
        shown_ = reading.Colour();
    }

    // Any colour that is none of the three quota colours stands for the
    // label's design colour.
    static constexpr std::uint32_t kDesignColour = 0x123456;

    fixtures::ProgramFolder folder_;
    platform::LocalDateTime now_ = At("2026-05-20T14:30:00");
    std::uint32_t shown_ = kDesignColour;
    std::vector<std::string> played_;
};

TEST_F(QuotaTest, NoMaximumGivesNoTextAndLeavesTheLabelAlone) {
    AddLogRow(now_.AddDays(-1), 50);
    // The three ways of having no maximum: zero, a negative number and the text "0".
    const auto readings = [](double& cache) {
        return std::vector<QuotaReading>{ReadQuota(0.0, 30, "0", cache, 1),
                                         ReadQuota(-5.0, 30, "0", cache, 1),
                                         ReadQuota(std::string("0"), 30, "0", cache, 1)};
    };
    double none = 0;
    for (const QuotaReading& reading : readings(none)) {
        EXPECT_EQ(reading.Text, "");
        EXPECT_EQ(reading.Level, QuotaLevel::None);
        Show(reading);
        EXPECT_EQ(shown_, kDesignColour);
    }
    EXPECT_TRUE(played_.empty());
}

TEST_F(QuotaTest, TextsAndColoursForVolumeLeftAndOverTheMaximum) {
    const platform::Region english;
    const platform::Region german = fixtures::GermanRegion();
    // loggedMB goes into the cache, so the database is not read. The region is held by reference
    // and must outlive the table, as the two regions above it do.
    struct Case {
        double loggedMB;
        double unsavedMB;
        double maximum;
        const char* maximumText;  // the maximum as the user typed it, or none
        const platform::Region& region;
        const char* text;
        std::uint32_t colour;
    };
    // First row: 1000 - 600 - 34.2 leaves 365.8 MB, shown as 366, and 36.58 % as 36.6. In the
    // third, 1054.2 used of 1000 gives -54 with no percentage. With 1000.3 used the -0.3 left is
    // written as 0, without a minus sign, but is red all the same.
    const Case cases[] = {
        {600, 34.2, 1000.0, nullptr, english, "366 MB (36.6 %) Left.", kQuotaGreen},
        {600, 34.2, 0, "1000", german, "366 MB (36,6 %) Left.", kQuotaGreen},
        {1020, 34.2, 1000.0, nullptr, english, "-54 MB Left.", kQuotaRed},
        {4000000, 0, 0, "5,119,999", english, "1119999 MB (21.9 %) Left.", kQuotaOrange},
        {4000000, 0, 0, " 5.119.999,0 ", german, "1119999 MB (21,9 %) Left.", kQuotaOrange},
        {1000.3, 0, 1000.0, nullptr, english, "0 MB Left.", kQuotaRed},
        {50, 0, 1000.0, nullptr, english, "950 MB (95.0 %) Left.", kQuotaGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fixtures::RegionScope region(c.region);
        // Each case starts from the design colour, so each is a first reading and even the red
        // ones play nothing.
        shown_ = kDesignColour;
        double cache = c.loggedMB;
        SetUnsavedMB(c.unsavedMB);
        const QuotaReading reading = c.maximumText
                                         ? ReadQuota(std::string(c.maximumText), 30, "0", cache, 1)
                                         : ReadQuota(c.maximum, 30, "0", cache, 1);
        EXPECT_EQ(reading.Text, c.text);
        EXPECT_EQ(reading.Colour(), c.colour);
        Show(reading);
        EXPECT_DOUBLE_EQ(cache, c.loggedMB) << "a filled cache is used as it is";
    }
    EXPECT_TRUE(played_.empty()) << "the first colour after start-up is set silently";
}

TEST_F(QuotaTest, LoggedVolumeIsQueriedOnlyWhileTheCacheIsEmpty) {
    SetUnsavedMB(10);
    double cache = 0;
    EXPECT_EQ(ReadQuota(1000.0, 30, "0", cache, 1).Text,
              "990 MB (99.0 %) Left.");
    // A sum of zero looks the same as an empty cache, which is why the row added next is found:
    // 1000 - 10 - 100 leaves 890.
    EXPECT_EQ(cache, 0) << "no logged rows: query again next time";

    AddLogRow(now_.AddDays(-2), 100);
    EXPECT_EQ(ReadQuota(1000.0, 30, "0", cache, 1).Text,
              "890 MB (89.0 %) Left.");
    EXPECT_DOUBLE_EQ(cache, 100);

    // With the cache filled the database is not read again, even when it is gone.
    State().ConnectionString = TrafficConnectionString(folder_.Folder() + "/missing");
    EXPECT_EQ(ReadQuota(1000.0, 30, "0", cache, 1).Text, "890 MB (89.0 %) Left.");
    // A second, empty cache forces a query, and with the folder missing the database error reaches
    // the caller instead of being read as no volume.
    double empty = 0;
    EXPECT_THROW(ReadQuota(1000.0, 30, "0", empty, 1), DbError);
}

TEST_F(QuotaTest, WindowStartsAtMidnightOfTheBaseDayMovedBackAndCountsOnlyLaterRows) {
    struct Case {
        const char* now;
        const char* periodType;
        std::int32_t length;
        std::int16_t startDay;
        const char* firstInstant;  // 00:00:00 of the window's first day
        const char* windowStart;
    };
    // Types "0" and "7" count days, "1" weeks, so 2 weeks before 20 May is 6 May. Type "2" takes
    // the latest start day reached and goes back by months: on 20 May with day 15 that is 15 May,
    // then 15 April; on 10 May it is 15 April, then 15 March. Day 31 becomes the 28th in February
    // 2026. The reported start keeps the present time of day.
    const Case cases[] = {
        {"2026-05-20T14:30:00", "0", 7, 1, "2026-05-13T00:00:00", "2026-05-13T14:30:00"},
        {"2026-05-20T14:30:00", "7", 7, 1, "2026-05-13T00:00:00", "2026-05-13T14:30:00"},
        {"2026-05-20T14:30:00", "1", 2, 1, "2026-05-06T00:00:00", "2026-05-06T14:30:00"},
        {"2026-05-20T14:30:00", "2", 1, 15, "2026-04-15T00:00:00", "2026-04-15T14:30:00"},
        {"2026-05-10T09:15:00", "2", 1, 15, "2026-03-15T00:00:00", "2026-03-15T09:15:00"},
        {"2026-03-05T08:00:00", "2", 0, 31, "2026-02-28T00:00:00", "2026-02-28T08:00:00"},
        {"2026-03-31T08:00:00", "2", 1, 31, "2026-02-28T00:00:00", "2026-02-28T08:00:00"},
        {"2026-05-01T23:59:00", "2", 2, 1, "2026-03-01T00:00:00", "2026-03-01T23:59:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.now) + " type " + c.periodType);
        // All cases share one folder, so the rows of the case before must go first.
        folder_.ClearLog();
        now_ = At(c.now);
        const platform::LocalDateTime first = At(c.firstInstant);
        // The sizes 1, 2, 4 and 8 give a different sum for each choice of rows. The expected 12 is
        // 4 + 8, so the row starting exactly at midnight is left out along with the one before the
        // window.
        AddLogRow(first.AddSecs(-3600), 1);  // before the window
        AddLogRow(first, 2);                 // exactly at its first instant
        AddLogRow(first.AddSecs(1), 4);      // just inside
        AddLogRow(now_.AddSecs(-60), 8);
        double cache = 0;
        platform::LocalDateTime windowStart;
        ReadQuota(1000.0, c.length, c.periodType, cache, c.startDay, &windowStart);
        EXPECT_DOUBLE_EQ(cache, 12);
        EXPECT_EQ(windowStart, At(c.windowStart));
    }
}

TEST_F(QuotaTest, WindowStartsOnADayWhoseMidnightTheClocksSkip) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes its time zone from the system, not from TZ";
#else
    // In Chile the clocks go from 24:00 on 5 September 2026 straight to 01:00.
    const std::optional<std::string> oldTz = fixtures::Environment("TZ");
    fixtures::SetEnvironment("TZ", "America/Santiago");
    tzset();
    // Seven days before 13 September is 6 September, a day with no 00:00:00 in this zone.
    now_ = platform::LocalDateTime::FromLocal(platform::Date(2026, 9, 13), {10, 0, 0, 0});
    // One row of 1 MB on the evening before and one of 2 MB after the jump. A sum of 2 means the
    // window begins with the 6th and reaches no further back.
    folder_.InsertLogRow({"2026-09-05 23:00:00", "2026-09-05 23:01:00", 0, 1 << 20, 0});
    folder_.InsertLogRow({"2026-09-06 01:30:00", "2026-09-06 01:31:00", 0, 2 << 20, 0});
    double cache = 0;
    ReadQuota(1000.0, 7, "0", cache, 1);
    fixtures::SetEnvironment("TZ", oldTz);
    tzset();
    EXPECT_DOUBLE_EQ(cache, 2);
#endif
}

TEST_F(QuotaTest, WarningsPlayOncePerDownwardTransitionWhileSoundsAreOn) {
    double cache = 1;  // keeps the database out of it
    const auto leftPercent = [&](double percent) {
        // With a maximum of 100 MB, megabytes and percent are the same number. For 31 percent left
        // the unsaved part is 68, which with the 1 in the cache makes 69 used.
        SetUnsavedMB(100 - percent - cache);
        return ReadQuota(100.0, 30, "0", cache, 1);
    };
    const std::string wav30 = "30Percent.wav";
    const std::string wav15 = "15Percent.wav";
    struct Step {
        double percent;
        std::uint32_t colour;
        std::vector<std::string> played;  // everything played so far
    };
    // The lists are cumulative, so a step that repeats the list before it was silent. From green
    // straight to red only the 15 percent sound is added, and the way from red up to orange adds
    // none.
    const std::vector<Step> steps = {
        {31, kQuotaGreen, {}},
        {30, kQuotaGreen, {}},  // exactly 30 % left is still green
        {29, kQuotaOrange, {wav30}},
        {29, kQuotaOrange, {wav30}},
        {15, kQuotaOrange, {wav30}},  // exactly 15 % left is still orange
        {14, kQuotaRed, {wav30, wav15}},
        {10, kQuotaRed, {wav30, wav15}},
        {50, kQuotaGreen, {wav30, wav15}},  // back from red: silent
        {5, kQuotaRed, {wav30, wav15, wav15}},
        {20, kQuotaOrange, {wav30, wav15, wav15}},
        {40, kQuotaGreen, {wav30, wav15, wav15}},
        {-10, kQuotaRed, {wav30, wav15, wav15}},  // over the maximum: red without a sound
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.percent);
        Show(leftPercent(step.percent));
        EXPECT_EQ(shown_, step.colour);
        EXPECT_EQ(played_, step.played);
    }
}

TEST_F(QuotaTest, TheLevelChangesAtExactly30And15PercentLeft) {
    struct Case {
        double usedMB;  // of 100 MB
        const char* text;
        QuotaLevel level;
    };
    // 70.0625 used leaves 29.9375: the megabytes round to 30, yet the level is orange, so it
    // follows the unrounded value. 0.0625 is a sixteenth and exact in binary, so the limit is
    // crossed by the volume and not by rounding.
    const Case cases[] = {
        {70, "30 MB (30.0 %) Left.", QuotaLevel::Green},
        {70.0625, "30 MB (29.9 %) Left.", QuotaLevel::Orange},
        {85, "15 MB (15.0 %) Left.", QuotaLevel::Orange},
        {85.0625, "15 MB (14.9 %) Left.", QuotaLevel::Red},
        {100, "0 MB Left.", QuotaLevel::Red},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        double cache = 1;
        SetUnsavedMB(c.usedMB - cache);
        const QuotaReading reading = ReadQuota(100.0, 30, "0", cache, 1);
        EXPECT_EQ(reading.Text, c.text);
        EXPECT_EQ(reading.Level, c.level);
    }
}

TEST_F(QuotaTest, ColoursChangeSilentlyWithSoundsOff) {
    double cache = 1;
    // With sounds on, the steps to 20 and to 10 would each play a warning.
    for (double percent : {50.0, 20.0, 10.0}) {
        SetUnsavedMB(100 - percent - cache);
        Show(ReadQuota(100.0, 30, "0", cache, 1), false);
    }
    EXPECT_EQ(shown_, kQuotaRed);
    EXPECT_TRUE(played_.empty());
}

TEST_F(QuotaTest, AReadingForThePreviewIsTheTextAlone) {
    double cache = 1;
    // 95 unsaved and 1 from the cache make 96 used. The 4 left are below 15 percent and so red,
    // but NothingLeft stays false until the volume is used up.
    SetUnsavedMB(95);
    const QuotaReading reading = ReadQuota(100.0, 30, "0", cache, 1);
    EXPECT_EQ(reading.Text, "4 MB (4.0 %) Left.");
    EXPECT_EQ(reading.Level, QuotaLevel::Red);
    EXPECT_FALSE(reading.NothingLeft);
}

TEST_F(QuotaTest, AMaximumThatIsNotANumberIsPassedToTheCaller) {
    // The filled cache keeps the database out, so the exception can only come from the maximum.
    double cache = 1;
    for (const char* text : {"abc", "", "12abc", "1.2.3", "inf"}) {
        EXPECT_THROW(ReadQuota(std::string(text), 30, "0", cache, 1), std::invalid_argument)
            << text;
    }
    // The product overflows to infinity, so the overload that takes a number refuses what the text
    // "inf" is refused for.
    EXPECT_THROW(ReadQuota(1e300 * 1e300, 30, "0", cache, 1), std::invalid_argument);
}

// The notices a label tells as the readings come: each transition once, the
// volume used up as well, and nothing from the first reading or a level kept.
TEST_F(QuotaTest, EachNoticeIsToldOncePerTransitionAndTheVolumeUsedUpToo) {
    struct Case {
        double usedMB;
        QuotaNotice notice;
    };
    // The order matters, since each notice depends on the reading before it. 95 and 100 used are
    // both red, so the colour alone can't tell them apart and NoticeFor also takes the previous
    // NothingLeft.
    const Case cases[] = {
        {95, QuotaNotice::None},          // the first reading is silent, even in red
        {10, QuotaNotice::None},          // back to green
        {75, QuotaNotice::ThirtyLeft},    // green to orange
        {80, QuotaNotice::None},          // orange kept
        {90, QuotaNotice::FifteenLeft},   // orange to red
        {100, QuotaNotice::NothingLeft},  // used up
        {120, QuotaNotice::None},         // still used up
        {99, QuotaNotice::None},          // red again, not used up
        {101, QuotaNotice::NothingLeft},  // used up again
        {50, QuotaNotice::None},          // a new window: green
        {100, QuotaNotice::NothingLeft},  // green straight to used up
        {20, QuotaNotice::None},         {95, QuotaNotice::FifteenLeft},  // green straight to red
    };
    bool nothingLeft = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usedMB);
        double cache = c.usedMB;
        SetUnsavedMB(0);
        const QuotaReading reading = ReadQuota(100.0, 30, "0", cache, 1);
        // Must come before Show(), which replaces shown_ with the new colour.
        EXPECT_EQ(NoticeFor(shown_, nothingLeft, reading), c.notice);
        Show(reading);
        nothingLeft = reading.NothingLeft;
    }
    // The three sounds belong to the steps to 75, to 90 and from 20 to 95. Both first arrivals at
    // 100 and the one at 101 add none.
    EXPECT_EQ(played_,
              (std::vector<std::string>{"30Percent.wav", "15Percent.wav", "15Percent.wav"}))
        << "the volume used up has no sound of its own";
}

}  // namespace
