/*
 * Checks how VolumeLeftText turns a maximum and a period into the text of what is left, and how it
 * colours the main window's label and plays a warning when indicators are asked for. The volume
 * used is the logged traffic of the period, kept in the caller's cache, plus the unsaved traffic
 * in State(). A cache of 0 makes the call read the database, so tests that want to stay clear of
 * it start with another value. The label's present colour decides whether a new one brings a
 * sound, so the order of calls matters within a test.
 */
#include "store/Quota.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "live/Forms.h"
#include "live/FrmMain.h"
#include "options/FrmOptions.h"
#include "platform/Clock.h"
#include "platform/Controls.h"
#include "platform/Db.h"
#include "platform/Sound.h"
#include "startup/MonitorState.h"
#include "store/TrafficDb.h"
#include "support/Fixtures.h"

namespace {

constexpr double kMB = 1048576.0;

// Text without an offset is read as local time, so the results depend on the time zone in force at
// the call.
QDateTime At(const char* text) { return QDateTime::fromString(QLatin1String(text), Qt::ISODate); }

class QuotaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        State() = MonitorState{};
        State().AppFolder = folder_.Folder();
        State().ConnectionString = TrafficConnectionString(folder_.Folder());
        // The clock reads now_ at each call, so a test moves the time by assigning to it.
        platform::SetClock([this] { return now_; });
        // The first callback reports the number of audio devices; the second records the path
        // instead of playing it.
        platform::SetSoundBackend({[this] { return devices_; },
                                   [this](const QString& path) { played_.push_back(path); }});
        SetCheckValue(OptionsForm().ChkPlayMusic, 1);
        MainForm().SetWhatsLeftColour(kDesignColour);
    }
    void TearDown() override {
        // The clock and sound callbacks hold this, so they are taken out before the fixture is
        // destroyed. The default locale is process-wide and goes back to C for the next test.
        platform::SetClock({});
        platform::SetSoundBackend({});
        QLocale::setDefault(QLocale::c());
        UnloadAllForms();
    }

    // The second counter takes the remainder, so an odd number of bytes keeps its sum: 5 becomes 2
    // and 3.
    void AddLogRow(const QDateTime& start, double megabytes) {
        const auto bytes = static_cast<qlonglong>(megabytes * kMB);
        folder_.InsertLogRow(start, start.addSecs(60), bytes / 2, bytes - bytes / 2, 0);
    }
    // Only the distance between total and base counts: 10 MB gives 10,485,760 bytes received and
    // none sent.
    static void SetUnsavedMB(double megabytes) {
        State().RecvBase = 1000;
        State().SentBase = 500;
        State().RecvTotal = 1000 + megabytes * kMB;
        State().SentTotal = 500;
    }
    std::vector<QString> PlayedFiles() const {
        std::vector<QString> names;
        for (const QString& path : played_) names.push_back(path.section(QLatin1Char('/'), -1));
        return names;
    }
    static std::uint32_t Colour() { return MainForm().WhatsLeftColour(); }

    // Any colour that is none of the three quota colours stands for the
    // label's design colour.
    static constexpr std::uint32_t kDesignColour = 0x123456;

    fixtures::TempProgramFolder folder_;
    QDateTime now_ = At("2026-05-20T14:30:00");
    int devices_ = 1;
    std::vector<QString> played_;
};

// The logged row gives the call something to count, so the empty text comes from the maximum
// alone, be it zero, negative or "0" as text.
TEST_F(QuotaTest, NoMaximumGivesNoTextAndLeavesTheLabelAlone) {
    AddLogRow(now_.addDays(-1), 50);
    for (const QVariant& maximum : {QVariant(0.0), QVariant(-5), QVariant(QStringLiteral("0"))}) {
        double cache = 0;
        EXPECT_EQ(VolumeLeftText(maximum, 30, QStringLiteral("0"), cache, true, 1), QString());
        EXPECT_EQ(Colour(), kDesignColour);
    }
    EXPECT_TRUE(played_.empty());
}

TEST_F(QuotaTest, TextsAndColoursForVolumeLeftAndOverTheMaximum) {
    struct Case {
        double loggedMB;
        double unsavedMB;
        QVariant maximum;
        const char* locale;
        const char* text;
        std::uint32_t colour;
    };
    // With 634.2 MB used of 1000, 365.8 are left, shown as 366 and 36.6 %. Over the maximum the
    // percentage is dropped: 1054.2 used gives -54, and 1000.3 used gives 0 without a minus sign,
    // yet still red. A maximum given as text is read with its group separators, as in 5,119,999.
    const Case cases[] = {
        {600, 34.2, 1000.0, "C", "366 MB (36.6 %) Left.", kQuotaGreen},
        {600, 34.2, QStringLiteral("1000"), "de_DE", "366 MB (36,6 %) Left.", kQuotaGreen},
        {1020, 34.2, 1000.0, "C", "-54 MB Left.", kQuotaRed},
        {4000000, 0, QStringLiteral("5,119,999"), "en_US", "1119999 MB (21.9 %) Left.",
         kQuotaOrange},
        {1000.3, 0, 1000.0, "C", "0 MB Left.", kQuotaRed},
        {50, 0, 1000.0, "C", "950 MB (95.0 %) Left.", kQuotaGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QLocale::setDefault(QLocale(QLatin1String(c.locale)));
        // Back to the design colour, so each case counts as the first colouring and stays silent.
        MainForm().SetWhatsLeftColour(kDesignColour);
        double cache = c.loggedMB;
        SetUnsavedMB(c.unsavedMB);
        EXPECT_EQ(VolumeLeftText(c.maximum, 30, QStringLiteral("0"), cache, true, 1),
                  QLatin1String(c.text));
        EXPECT_EQ(Colour(), c.colour);
        EXPECT_DOUBLE_EQ(cache, c.loggedMB) << "a filled cache is used as it is";
    }
    EXPECT_TRUE(played_.empty()) << "the first colour after start-up is set silently";
}

TEST_F(QuotaTest, LoggedVolumeIsQueriedOnlyWhileTheCacheIsEmpty) {
    SetUnsavedMB(10);
    double cache = 0;
    EXPECT_EQ(VolumeLeftText(1000.0, 30, QStringLiteral("0"), cache, false, 1),
              QStringLiteral("990 MB (99.0 %) Left."));
    EXPECT_EQ(cache, 0) << "no logged rows: query again next time";

    // The 100 MB logged and 10 MB unsaved leave 890. Only the logged part goes into the cache.
    AddLogRow(now_.addDays(-2), 100);
    EXPECT_EQ(VolumeLeftText(1000.0, 30, QStringLiteral("0"), cache, false, 1),
              QStringLiteral("890 MB (89.0 %) Left."));
    EXPECT_DOUBLE_EQ(cache, 100);

    // With the cache filled the database is not read again, even when it is gone.
    State().ConnectionString =
        TrafficConnectionString(folder_.Folder() + QStringLiteral("/missing"));
    EXPECT_EQ(VolumeLeftText(1000.0, 30, QStringLiteral("0"), cache, false, 1),
              QStringLiteral("890 MB (89.0 %) Left."));
    // An empty cache forces the read, and the failure to open the database reaches the caller.
    double empty = 0;
    EXPECT_THROW(VolumeLeftText(1000.0, 30, QStringLiteral("0"), empty, false, 1), DbError);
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
    // Types "0" and "7" go back by days, "1" by weeks and "2" by months from the latest start day.
    // On 10 May with start day 15 that day is 15 April, and one month back gives 15 March. A start
    // day the month lacks becomes its last day, so 31 turns into 28 February. The reported start
    // keeps the present time of day, although rows are counted from midnight.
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
        // Rows left from the case before would add to this sum.
        folder_.ClearLog();
        now_ = At(c.now);
        const QDateTime first = At(c.firstInstant);
        // The sizes are powers of two, so the sum tells which rows were counted: 4 + 8 = 12, while
        // 14 would mean the row exactly at midnight was included.
        AddLogRow(first.addSecs(-3600), 1);  // before the window
        AddLogRow(first, 2);                 // exactly at its first instant
        AddLogRow(first.addSecs(1), 4);      // just inside
        AddLogRow(now_.addSecs(-60), 8);
        double cache = 0;
        QDateTime windowStart;
        VolumeLeftText(1000.0, c.length, QLatin1String(c.periodType), cache, false, c.startDay,
                       &windowStart);
        EXPECT_DOUBLE_EQ(cache, 12);
        EXPECT_EQ(windowStart, At(c.windowStart));
    }
}

TEST_F(QuotaTest, WindowStartsOnADayWhoseMidnightTheClocksSkip) {
    // In Chile the clocks go from 24:00 on 5 September 2026 straight to 01:00.
    const QByteArray oldTz = qgetenv("TZ");
    // The zone must be in force before the local times below are built; tzset() makes the C
    // library read TZ again.
    qputenv("TZ", "America/Santiago");
    tzset();
    now_ = QDateTime(QDate(2026, 9, 13), QTime(10, 0));
    AddLogRow(QDateTime(QDate(2026, 9, 5), QTime(23, 0)), 1);
    AddLogRow(QDateTime(QDate(2026, 9, 6), QTime(1, 30)), 2);
    double cache = 0;
    VolumeLeftText(1000.0, 7, QStringLiteral("0"), cache, false, 1);
    // A null value means TZ was not set at all, which differs from set but empty.
    if (oldTz.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", oldTz);
    }
    tzset();
    // Seven days back is 6 September, which begins at 01:00. The row of 01:30 counts and the one
    // of 23:00 the evening before does not.
    EXPECT_DOUBLE_EQ(cache, 2);
}

TEST_F(QuotaTest, WarningsPlayOncePerDownwardTransitionWhileSoundsAreOn) {
    double cache = 1;  // keeps the database out of it
    // With a maximum of 100 MB, percent and megabytes left are the same number: for 31, 68 unsaved
    // and 1 cached make 69 used.
    const auto leftPercent = [&](double percent) {
        SetUnsavedMB(100 - percent - cache);
        return VolumeLeftText(100.0, 30, QStringLiteral("0"), cache, true, 1);
    };
    const QString wav30 = QStringLiteral("30Percent.wav");
    const QString wav15 = QStringLiteral("15Percent.wav");
    struct Step {
        double percent;
        std::uint32_t colour;
        std::vector<QString> played;  // everything played so far
    };
    // Each step starts from the colour the one before left, so their order matters. A sound needs
    // a change to a worse colour: green to red plays only the 15 percent file, and red to orange
    // plays nothing.
    const std::vector<Step> steps = {
        {31, kQuotaGreen, {}},
        {29, kQuotaOrange, {wav30}},
        {29, kQuotaOrange, {wav30}},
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
        leftPercent(step.percent);
        EXPECT_EQ(Colour(), step.colour);
        EXPECT_EQ(PlayedFiles(), step.played);
    }
    ASSERT_FALSE(played_.empty());
    // PlayedFiles() cuts the folder off, so the full path is checked here once.
    EXPECT_EQ(played_.front(), folder_.Folder() + QStringLiteral("/30Percent.wav"));
}

TEST_F(QuotaTest, ColoursChangeSilentlyWithSoundsOffOrWithoutAnAudioDevice) {
    double cache = 1;
    // The first round has sounds off with a device present, the second has sounds on without a
    // device. Going 50, 20, 10 passes both warning levels.
    for (int variant = 0; variant < 2; ++variant) {
        SetCheckValue(OptionsForm().ChkPlayMusic, variant == 0 ? 0 : 1);
        devices_ = variant == 0 ? 1 : 0;
        MainForm().SetWhatsLeftColour(kDesignColour);
        for (double percent : {50.0, 20.0, 10.0}) {
            SetUnsavedMB(100 - percent - cache);
            VolumeLeftText(100.0, 30, QStringLiteral("0"), cache, true, 1);
        }
        EXPECT_EQ(Colour(), kQuotaRed);
    }
    EXPECT_TRUE(played_.empty());
}

TEST_F(QuotaTest, PreviewWithoutIndicatorsTouchesNeitherLabelNorSound) {
    double cache = 1;
    // 95 unsaved and 1 cached leave 4 of 100 MB, a level that would turn the label red if
    // indicators were on.
    SetUnsavedMB(95);
    EXPECT_EQ(VolumeLeftText(100.0, 30, QStringLiteral("0"), cache, false, 1),
              QStringLiteral("4 MB (4.0 %) Left."));
    EXPECT_EQ(Colour(), kDesignColour);
    EXPECT_TRUE(played_.empty());
}

TEST_F(QuotaTest, AMaximumThatIsNotANumberIsPassedToTheCaller) {
    double cache = 1;
    // The whole text has to be a number, so leading digits as in "12abc" are not enough.
    for (const QString& text : {QStringLiteral("abc"), QString(), QStringLiteral("12abc")}) {
        EXPECT_THROW(VolumeLeftText(text, 30, QStringLiteral("0"), cache, true, 1),
                     std::invalid_argument)
            << text.toStdString();
    }
    // The exception comes before the label is touched.
    EXPECT_EQ(Colour(), kDesignColour);
}

}  // namespace
