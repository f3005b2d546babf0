// The tick's count and the texts made from it, on a real database with the
// interface table and the clock in the test's hands.
// core-test: portable

#include "count/Count.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/IfTable.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "store/Quota.h"
#include "store/TrafficDb.h"
#include "support/portable/PortableTick.h"
#include "support/portable/ProgramFolder.h"
#include "support/portable/RateLineCases.h"

using platform::IfRow;

namespace {

using fixtures::ResetRunState;
using LocaleScope = fixtures::RegionScope;
const platform::Region& kGerman = fixtures::kGermanMarks;
const platform::Region& kEnglish = fixtures::kEnglishMarks;

// What a window shows of the readings: a text that a reading leaves out
// keeps what was shown before.
struct Shown {
    // Shown starts out as a display on which no tick has run. Tick copies each reading into it, so
    // a test can tell a text that was renewed from one that was left standing.
    std::string Download, Upload, RateLine, Caption, TrayTip, VolumeLeft, DownTip, UpTip;
    std::int32_t Scale = 5;
    // Tick changes this only for a quota level other than None, so it can be older than the
    // VolumeLeft text beside it.
    std::uint32_t Colour = 0;
};

// No window at all: the test shows the readings itself.
class CountTest : public fixtures::PortableTick {
  protected:
    // Live() is shared by the tests and outlives each of them, so it is reset here and again in
    // TearDown. Settings that a test needs must be made after this point.
    void SetUp() override {
        PortableTick::SetUp();
        Live() = LiveSettings{};
    }

    void TearDown() override {
        PortableTick::TearDown();
        Live() = LiveSettings{};
    }

    // CountTick moves the totals and FormatTick turns its result into texts. Download, Upload and
    // Caption are optional: an empty one leaves the old text in shown_, while the rate line, tray
    // tip, scale and graph tips are overwritten each time.
    void Tick() override {
        reading_ = FormatTick(CountTick(input_), fullLayout_);
        if (reading_.Download) shown_.Download = *reading_.Download;
        if (reading_.Upload) shown_.Upload = *reading_.Upload;
        if (reading_.Caption) shown_.Caption = *reading_.Caption;
        shown_.RateLine = reading_.RateText;
        shown_.TrayTip = reading_.TrayTip;
        shown_.Scale = reading_.Scale;
        shown_.DownTip = reading_.DownTip;
        shown_.UpTip = reading_.UpTip;
        // Without a quota reading both text and colour stay. With one the text is always taken,
        // but a level of None keeps the previous colour.
        if (reading_.Quota) {
            shown_.VolumeLeft = reading_.Quota->Text;
            if (reading_.Quota->Level != QuotaLevel::None) shown_.Colour = reading_.Quota->Colour();
        }
    }
    static std::vector<bool> Selection() {
        std::vector<bool> selected;
        for (const Adapter& adapter : Live().Adapters) selected.push_back(adapter.Selected);
        return selected;
    }
    static std::vector<std::string> Items() {
        std::vector<std::string> items;
        for (const Adapter& adapter : Live().Adapters) items.push_back(adapter.Name);
        return items;
    }

    // Tests may change this before a step; its Save member lets a test put its own function in
    // place of the plain save.
    TickInput input_;
    bool fullLayout_ = true;
    TickReading reading_;
    Shown shown_;
};

}  // namespace

// Below 1048576 bytes the volume is divided by 1024 and shown with one decimal, from there on it
// is in MB with two. The unit is chosen before rounding: 1048575 bytes are 1023.999 KB, so the
// text reads 1.024,0 KB and not 1,00 MB.
TEST(FormatVolume, KilobytesBelowOneMegabyteThenMegabytes) {
    struct Case {
        const platform::Region& region;
        double bytes;
        const char* text;
    };
    const Case cases[] = {
        {kGerman, 0, "0,0 KB"},
        {kGerman, 1023, "1,0 KB"},
        {kGerman, 1048575, "1.024,0 KB"},
        {kGerman, 1048576, "1,00 MB"},
        {kGerman, 1294538259825.0, "1.234.567,89 MB"},
        {kEnglish, 1048575, "1,024.0 KB"},
        {kEnglish, 1048576, "1.00 MB"},
        {kEnglish, 5347737.6, "5.10 MB"},
    };
    for (const Case& c : cases) {
        LocaleScope scope(c.region);
        // Case holds a reference, so comparing addresses tells which region is in use when a
        // failure is printed.
        EXPECT_EQ(FormatVolume(c.bytes), c.text)
            << c.bytes << " " << (&c.region == &kGerman ? "German" : "English");
    }
}

// Base and previous sample both start at the counters found, so the bytes moved before the monitor
// started appear neither as volume nor as a rate.
TEST_F(CountTest, FirstTickShowsNothingCountedAndTakesTheBaselines) {
    LocaleScope scope(kGerman);
    Prime(5000000, 3000000);
    const MonitorState& s = State();
    EXPECT_EQ(s.RecvBase, 5000000);
    EXPECT_EQ(s.RecvPrev, 5000000);
    EXPECT_EQ(s.SentBase, 3000000);
    EXPECT_EQ(s.SentPrev, 3000000);
    EXPECT_EQ(s.SessionStart, clock_->Now());
    EXPECT_EQ(shown_.Download, "0,0 KB");
    EXPECT_EQ(shown_.Upload, "0,0 KB");
    EXPECT_EQ(shown_.RateLine, "U: 0,0 - D: 0,0 kBps. (Avg: 0,0 - Max: 0,0)");
    EXPECT_EQ(shown_.Caption, "0,0 KB - Bytewell 1.3");
    EXPECT_EQ(shown_.TrayTip, "0,0 KB - Avg: 0,0 kBps.");
    // No selection is stored in this test, and then the only interface in the table is ticked by
    // itself.
    EXPECT_TRUE(reading_.AdaptersRebuilt);
    EXPECT_EQ(Items(), std::vector<std::string>{"eth0"});
    EXPECT_EQ(Selection(), std::vector<bool>{true});
    EXPECT_EQ(shown_.DownTip, "Graph Max: 5");
    EXPECT_FALSE(reading_.ScaleBeforeDownBar);
    EXPECT_EQ(reading_.DownBar, 0);
    EXPECT_EQ(reading_.UpBar, 0);
    Step();
    EXPECT_FALSE(reading_.AdaptersRebuilt) << "the same table keeps its list";
}

TEST_F(CountTest, WithNothingSelectedEveryTickIsAFirstSample) {
    // A stored selection naming an interface that is not in the table leaves eth0 unticked, unlike
    // a store with no selection at all.
    folder_->SetSetting("Adapter7", "gone");
    Prime(5000000, 3000000);
    EXPECT_EQ(Selection(), std::vector<bool>{false});
    // Nothing selected sums to zero, and a zero total is no baseline: the session start moves
    // along with the clock on each tick and no row is logged.
    for (int i = 0; i < 3; ++i) {
        ActiveTick(1000, 1000);
        EXPECT_EQ(State().RecvTotal, 0);
        EXPECT_EQ(State().SessionStart, clock_->Now());
    }
    EXPECT_TRUE(folder_->LogRows().empty());

    // Selecting the adapter starts the session at its counters: neither the
    // labels nor the volume left see the counters' history.
    Live().WhatsLeft = 1;
    // By the tick below the counters hold 5004000 bytes received and 3004000 sent, about 7.6 MB
    // together. Against an allowance of 5 MB that history would show at once if it were charged.
    State().MaxMB = 5;
    State().PeriodLength = 30;
    Live().Adapters[0].Selected = true;
    ActiveTick(1000, 1000);
    // No region scope is set in this test, so the texts here use a decimal point.
    EXPECT_EQ(shown_.Download, "0.0 KB");
    EXPECT_EQ(shown_.Colour, kQuotaGreen);
    EXPECT_EQ(State().RecvBase, State().RecvTotal);
    ActiveTick(2048, 0);
    EXPECT_EQ(shown_.Download, "2.0 KB");
}

// The receive counter stays 0 throughout, so a first sample must be recognised by both directions.
// Volumes divide by 1024 and rates by 1000: 3072 bytes sent are 3,0 KB, and the last 1024 in half
// a second are 2.048, shown as 2,0. Average and maximum follow the download only and stay at 0,0.
TEST_F(CountTest, AnInterfaceThatHasOnlySentIsCountedToo) {
    LocaleScope scope(kGerman);
    Prime(0, 1000);
    ActiveTick(0, 2048);
    ActiveTick(0, 1024);
    EXPECT_EQ(shown_.Upload, "3,0 KB");
    EXPECT_EQ(shown_.RateLine, "U: 2,0 - D: 0,0 kBps. (Avg: 0,0 - Max: 0,0)");
    EXPECT_EQ(reading_.UpBar, 2);
    ASSERT_TRUE(SaveSession());
    ASSERT_EQ(folder_->LogRows().size(), 1u);
    EXPECT_EQ(folder_->LogRows()[0].Sent, 3072);
}

// FormatTick has to work from the TickCount alone. The test formats one count twice and wipes the
// state and the settings in between, so a formatter that read either of them would give different
// texts.
TEST_F(CountTest, TheTextsAreMadeFromTheCountAloneAndChangeNothing) {
    LocaleScope scope(kGerman);
    Live().WhatsLeft = 1;
    State().MaxMB = 1000;
    State().PeriodLength = 30;
    Prime(1000000, 1000000);
    table_[0].InOctets += 24350;
    table_[0].OutOctets += 1050;
    // The clock is set by hand instead of with Step, because Step would run Tick and format the
    // count at once.
    clock_->Set(clock_->Now().AddMSecs(500));
    const TickCount count = CountTick(input_);
    const MonitorState before = State();
    const TickReading first = FormatTick(count, false);

    // Whatever the monitor counts or is set to afterwards, the same count
    // reads the same.
    State() = MonitorState{};
    // In kilobit mode the rates would be scaled differently, so this shows up if the formatter
    // looks at the live settings rather than at the count.
    Live().Kilobit = 1;
    Live().WhatsLeft = 0;
    const TickReading again = FormatTick(count, false);
    EXPECT_EQ(again.RateText, first.RateText);
    EXPECT_EQ(again.TrayTip, first.TrayTip);
    EXPECT_EQ(again.Caption, first.Caption);
    EXPECT_EQ(again.Download, first.Download);
    EXPECT_EQ(again.DownTip, first.DownTip);
    // 24350 bytes in half a second are 48.7 kB/s and 1050 bytes are 2.1. As the first sample the
    // tick is average and maximum at once.
    EXPECT_EQ(first.RateText, "U: 2,1 - D: 48,7 kBps. (Avg: 48,7 - Max: 48,7)");
    // The caption adds both directions: 24350 + 1050 = 25400 bytes, or 24.8 KB. That is too little
    // to move the rounded 1000 MB.
    EXPECT_EQ(first.Caption, "24,8 KB - Avg: 48,7 kBps. - 1000 MB Left.");
    EXPECT_EQ(first.DownBar, count.DownBar);
    EXPECT_EQ(first.ScaleBeforeDownBar, count.ScaleBeforeDownBar);
    EXPECT_EQ(first.Scale, count.Scale);
    // Puts back the state that the count left behind, since the lines above replaced it with an
    // empty one.
    State() = before;
    Live().Kilobit = 0;
}

TEST_F(CountTest, RateLineVolumesAndTrayTipInBothModes) {
    for (const fixtures::RateLineCase& c : fixtures::kRateLineCases) {
        SCOPED_TRACE(c.rateLine);
        LocaleScope scope(c.german ? kGerman : kEnglish);
        Live().Kilobit = c.kbit ? 1 : 0;
        // Each case needs a fresh session, or the baselines and averages of the case before would
        // enter its texts.
        ResetRunState();
        Prime(fixtures::kRateLinePrimedIn, fixtures::kRateLinePrimedOut);
        MonitorState& s = State();
        fixtures::SetUpRateLineSession(s);
        ActiveTick(c.recv, c.sent);
        EXPECT_EQ(shown_.RateLine, c.rateLine);
        EXPECT_EQ(shown_.TrayTip, c.trayTip);
        // 24350 bytes make 48.7 kB/s, so the bar rounds to 49 and the tick becomes the tenth
        // sample. In the other cases the nine samples set up beforehand stay nine and the bar is
        // empty.
        if (c.recv == 24350) {
            EXPECT_EQ(shown_.Download, c.german ? "1,25 MB" : "1.25 MB");
            EXPECT_EQ(shown_.Upload, c.german ? "310,4 KB" : "310.4 KB");
            EXPECT_EQ(s.SampleCount, 10);
            EXPECT_EQ(reading_.DownBar, 49);
        } else {
            EXPECT_EQ(s.SampleCount, 9);
            EXPECT_EQ(reading_.DownBar, 0);
        }
    }
}

// The volume alone decides whether the name fits: 123.456,78 MB has 13 characters and gets it,
// 1.234.567,89 MB has 15 and stands alone.
TEST_F(CountTest, FullLayoutCaptionGetsTheProgramNameOnlyWhenShort) {
    LocaleScope scope(kGerman);
    struct Case {
        double volume;
        bool fullLayout;
        const char* caption;
    };
    const Case cases[] = {
        {12595, true, "12,3 KB - Bytewell 1.3"},
        {123456.78 * 1048576, true, "123.456,78 MB - Bytewell 1.3"},
        {1294538259825.0, true, "1.234.567,89 MB"},
        // The mini layout carries the average too.
        {12595, false, "12,3 KB - Avg: 0,0 kBps."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        ResetRunState();
        fullLayout_ = c.fullLayout;
        // The counter starts above the largest volume tested, so moving RecvBase back below gives
        // the session its volume while the base stays positive.
        Prime(3000000000000ull, 0);
        State().RecvBase = 3000000000000.0 - c.volume;
        // The step adds no traffic. The larger volumes lie over the two billion bytes at which a
        // tick saves, and the caption still shows the volume from before that save.
        Step();
        EXPECT_EQ(shown_.Caption, c.caption);
    }
}

// The figures are kept with four decimals; they are compared as stored, since
// a double computed from them may differ in its last bit where the compiler
// keeps intermediates wider (the 32-bit Windows build).
TEST_F(CountTest, SampleCountCountsActiveTicksButTheAverageOnlyAboveHalfAKilobyte) {
    Prime(1000000, 0);
    State().SampleCount = 4;
    State().AvgDown = 2;
    ActiveTick(250, 0);  // exactly 0.5 kB/s
    // The sample is counted, but the average needs more than 0.5 kB/s and stays at 2.
    EXPECT_EQ(State().SampleCount, 5);
    EXPECT_EQ(double(State().AvgDown), 2);
    ActiveTick(300, 0);  // 0.6 kB/s
    EXPECT_EQ(State().SampleCount, 6);
    // The new rate enters with the raised count: (2 * 5 + 0.6) / 6 = 1.76667, kept as 1.7667.
    EXPECT_EQ(State().AvgDown.Raw(), Fixed4(1.7667).Raw());
    ActiveTick(0, 5000);
    // A tick that only sends is no sample, since the count and the average belong to the download.
    EXPECT_EQ(State().SampleCount, 6);
    EXPECT_EQ(State().MaxDown.Raw(), Fixed4(0.6).Raw());
}

// SaveSession clears the average but leaves SampleCount and MaxDown, so the first rates afterwards
// weigh little against an average of zero.
TEST_F(CountTest, AfterAResetTheAverageRestartsWhileSampleCountGoesOn) {
    Prime(1000000, 0);
    ActiveTick(5000, 0);   // 10 kB/s
    ActiveTick(10000, 0);  // 20 kB/s
    // (10 * 1 + 20) / 2 = 15, the first tick having set the average to 10.
    EXPECT_EQ(double(State().AvgDown), 15);
    ASSERT_TRUE(SaveSession());  // what Reset Counters does
    EXPECT_EQ(double(State().AvgDown), 0);
    EXPECT_EQ(State().SampleCount, 2);

    ActiveTick(2000, 0);  // no previous sample: idle, new baselines
    EXPECT_EQ(State().SampleCount, 2);
    ActiveTick(3000, 0);  // 6 kB/s enters with weight 1/3
    EXPECT_EQ(State().SampleCount, 3);
    // (0 * 2 + 6) / 3 = 2. The maximum of 20 comes from before the save.
    EXPECT_EQ(double(State().AvgDown), 2);
    EXPECT_EQ(double(State().MaxDown), 20);

    const auto rows = folder_->LogRows();
    ASSERT_EQ(rows.size(), 1u);
    // Only the 5000 and 10000 bytes from before the save are in the row; the 2000 that followed
    // went into the new baselines.
    EXPECT_EQ(rows[0].Rcvd, 15000);
    EXPECT_EQ(rows[0].Avg, 15);
}

// The download may raise or shrink the scale, and a new upload maximum can only raise it. The last
// case keeps 150 although the upload peaks at 4 kB/s.
TEST_F(CountTest, BothGraphsShareOneScaleThatTheDownloadMovesAndTheUploadOnlyRaises) {
    struct Case {
        const char* what;
        int scale;
        double avg, samples, maxUp;
        std::uint64_t recv, sent;
        int expected;
        double expectedMaxUp;
    };
    // Rates are bytes divided by 500. A download raise goes to the rate plus 10: 10000 bytes are
    // 20 kB/s and give 30, while 5250 are 10.5, and 20.5 rounds to 20. Shrinking rounds the
    // average before adding one, so 12.5 becomes 12 and then 13. An upload of 20000 bytes is 40
    // kB/s and gives 41.
    const Case cases[] = {
        {"raised while few samples", 5, 0, 2, 0, 10000, 0, 30, 0},
        {"not raised from a zero average after three samples", 5, 0, 3, 0, 10000, 0, 5, 0},
        {"a peak of four averages or more leaves it", 10, 2, 10, 0, 50000, 0, 10, 0},
        {"a raise to a half rounds to even", 5, 0, 0, 0, 5250, 0, 20, 0},
        {"shrinks to the average plus one", 150, 10, 100, 0, 5000, 0, 11, 0},
        {"shrinking rounds halves to even", 150, 12.5, 10, 0, 6250, 0, 13, 0},
        {"an average of 5 does not shrink it", 150, 5, 10, 0, 2500, 0, 150, 0},
        {"an idle tick leaves it", 150, 10, 10, 0, 0, 0, 150, 0},
        {"a new upload maximum raises it", 20, 10, 10, 0, 5000, 20000, 41, 40},
        {"an upload maximum of four averages blocks it", 20, 1, 10, 10, 500, 20000, 20, 10},
        // 1 kB/s of 20 samples and this tick's 1 kB/s keep the average at 1,
        // so a MaxUp of 4 equals four averages.
        {"an upload maximum of exactly four averages blocks it", 20, 1, 20, 4, 500, 20000, 20, 4},
        {"an upload maximum just below four averages is raised", 20, 1, 20, 3.9999, 500, 20000, 41,
         40},
        {"the upload never lowers it", 150, 3, 10, 0, 1500, 2000, 150, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRunState();
        Prime(1000000, 1000000);
        // These are set after Prime, because the first tick has to take its baselines before a
        // session in progress can be imitated.
        State().GraphScale = c.scale;
        State().AvgDown = c.avg;
        State().SampleCount = c.samples;
        State().MaxUp = c.maxUp;
        ActiveTick(c.recv, c.sent);
        EXPECT_EQ(shown_.Scale, c.expected);
        // A blocked peak is not remembered either: with MaxUp at 10 and an average of 1, the 40
        // kB/s leave MaxUp at 10. Comparing raw values avoids differences in the last bit of a
        // double.
        EXPECT_EQ(State().MaxUp.Raw(), Fixed4(c.expectedMaxUp).Raw());
        EXPECT_EQ(shown_.DownTip, "Graph Max: " + std::to_string(c.expected));
        EXPECT_EQ(shown_.UpTip, "Graph Max: " + std::to_string(c.expected));
    }
}

TEST_F(CountTest, GraphTipsInKbitModeAreFormattedNumbers) {
    LocaleScope scope(kGerman);
    Live().Kilobit = 1;
    Prime(1000, 1000);
    State().GraphScale = 150;
    Step();
    // One kB/s is 8.192 in kilobit mode, so a scale of 150 reads 1228.8, rounded and grouped as
    // 1.229. The scale itself stays 150.
    EXPECT_EQ(shown_.DownTip, "Graph Max: 1.229");
    EXPECT_EQ(shown_.UpTip, "Graph Max: 1.229");
}

TEST_F(CountTest, ALongRateLineLosesItsMaximum) {
    LocaleScope scope(kGerman);
    Live().Kilobit = 1;
    Prime(100000000, 100000000);
    State().AvgDown = 136.9955;
    State().SampleCount = 99;
    State().MaxDown = 2863.3667;
    // Untrimmed the line would read
    // U: 1.234,5 - D: 12.345,6 Kbps. (Avg: 1.234,5 - Max: 23.456,7)
    ActiveTick(753516, 75348);
    EXPECT_EQ(shown_.RateLine, "U: 1.234,5 - D: 12.345,6 Kbps. (Avg: 1.234,5)");
}

TEST_F(CountTest, ARateLineIsCutOnlyWhenLongerThan53Characters) {
    struct Case {
        std::uint64_t sent;  // in half a second
        double maxDown;
        const char* line;
    };
    const Case cases[] = {
        // 53 characters stay whole.
        {6170, 9999, "U: 12,3 - D: 12,3 kBps. (Avg: 1.234,5 - Max: 9.999,0)"},
        // One character more and the maximum goes.
        {61700, 9999, "U: 123,4 - D: 12,3 kBps. (Avg: 1.234,5)"},
    };
    LocaleScope scope(kGerman);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ResetRunState();
        Prime(100000000, 100000000);
        State().AvgDown = 1234.5;
        // With this many samples 12.3 kB/s moves the average by about a millionth, which the four
        // stored decimals do not show.
        State().SampleCount = 1e9;  // this tick leaves the average as it is
        State().MaxDown = c.maxDown;
        // A maximum this high keeps the upload of either case from becoming a new one.
        State().MaxUp = 1000000;
        ActiveTick(6150, c.sent);
        EXPECT_EQ(shown_.RateLine, c.line);
    }
}

// The tick at 00:00:00.0 still belongs to the old day: 1000 + 2000 bytes received and 100 + 200
// sent go into its row, which ends at 23:59:59. The new session then takes 4000 + 8000 and 400 +
// 800, and the ticks after midnight must not close the day again.
TEST_F(CountTest, AtMidnightTheFirstTickClosesTheDayAndNoTrafficIsLost) {
    clock_->Set(fixtures::LocalAt("2026-05-20 23:59:58"));
    Prime(1000000, 2000000);
    clock_->Set(fixtures::LocalAt("2026-05-20 23:59:59"));
    ActiveTick(1000, 100);
    ActiveTick(2000, 200);  // 00:00:00.0 (the clock steps half a second)
    ASSERT_EQ(State().SessionStart, fixtures::LocalAt("2026-05-21 00:00:00"));
    ActiveTick(4000, 400);  // 00:00:00.5: same day now, no save
    clock_->Set(fixtures::LocalAt("2026-05-21 00:00:29"));
    ActiveTick(8000, 800);
    ASSERT_EQ(folder_->LogRows().size(), 2u);  // the day's row and the day marker
    // 4000 + 8000 = 12000 bytes, or 11.7 KB; the 3000 of the day before are gone from the label.
    EXPECT_EQ(shown_.Download, "11.7 KB");

    clock_->Set(fixtures::LocalAt("2026-05-21 00:01:00"));
    ASSERT_TRUE(SaveSession());
    // Sent comes before received in a row. The count of rows stays at two after the save, so the
    // new session's row takes the place of the day marker.
    const std::vector<fixtures::LogRow> expected = {
        {"2026-05-20 23:59:58", "2026-05-20 23:59:59", 300, 3000, 0},
        {"2026-05-21 00:00:00", "2026-05-21 00:01:00", 1200, 12000, 0},
    };
    const auto rows = folder_->LogRows();
    ASSERT_EQ(rows.size(), 2u);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].Start, expected[i].Start);
        EXPECT_EQ(rows[i].End, expected[i].End);
        EXPECT_EQ(rows[i].Sent, expected[i].Sent);
        EXPECT_EQ(rows[i].Rcvd, expected[i].Rcvd);
    }
}

// The tick remembers when the next midnight comes; a clock set back past
// it, or forward past it, still meets midnight.
TEST_F(CountTest, MidnightIsMetAfterTheClockIsSetBackOrJumpsAhead) {
    clock_->Set(fixtures::LocalAt("2026-05-19 12:00:00"));
    Prime(1000000, 0);
    // On past two midnights at once, as after a suspend: no tick met them.
    clock_->Set(fixtures::LocalAt("2026-05-21 08:00:00"));
    // The tick comes at 08:00:00.5, long after midnight, so the session simply runs on and nothing
    // is logged.
    ActiveTick(1000, 0);
    EXPECT_TRUE(folder_->LogRows().empty());
    // Set back to the evening before: its midnight closes the session.
    clock_->Set(fixtures::LocalAt("2026-05-20 23:59:59"));
    ActiveTick(1000, 0);
    ActiveTick(1000, 0);  // 00:00:00.0 on the 21st
    EXPECT_EQ(State().SessionStart, fixtures::LocalAt("2026-05-21 00:00:00"));

    clock_->Set(fixtures::LocalAt("2026-05-21 12:00:00"));
    // This and the jump to the 22nd also pass a midnight without a tick on it, so the session that
    // began on the 21st stays open until the 23rd.
    ActiveTick(1000, 0);
    // On to the last second before the midnight after next.
    clock_->Set(fixtures::LocalAt("2026-05-22 23:59:59"));
    ActiveTick(1000, 0);
    ActiveTick(1000, 0);  // 00:00:00.0 on the 23rd
    EXPECT_EQ(State().SessionStart, fixtures::LocalAt("2026-05-23 00:00:00"));
    // Each session ends at the last second of the day before its midnight.
    const auto rows = folder_->LogRows();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0].Start, "2026-05-19 12:00:00");
    EXPECT_EQ(rows[0].End, "2026-05-20 23:59:59");
    // The three ticks of 1000 bytes each since the start, the one on the stroke of midnight
    // included.
    EXPECT_EQ(rows[0].Rcvd, 3000);
    EXPECT_EQ(rows[1].Start, "2026-05-21 00:00:00");
    EXPECT_EQ(rows[1].End, "2026-05-22 23:59:59");
    EXPECT_EQ(rows[1].Rcvd, 3000);
}

// When wlan0 goes, the received total falls from 3001000 to 1001500. A falling total ends the
// session, and the row must be made from the totals of the tick before: 1000 bytes received and
// 2048 sent.
TEST_F(CountTest, ARemovedInterfaceEndsTheSessionWithItsLastGoodTotals) {
    LocaleScope scope(kGerman);
    table_ = {{2, "eth0", 1000000, 500000}, {3, "wlan0", 2000000, 1000000}};
    Step();
    table_[0].InOctets += 1000;
    table_[1].OutOctets += 2048;
    Step();
    EXPECT_EQ(shown_.Download, "1,0 KB");

    // Taking 1500 over the start means 500 more bytes on eth0 since the last tick; they are not in
    // the row that this step saves.
    table_ = {{2, "eth0", 1000000 + 1500, 500000}};
    Step();
    EXPECT_EQ(Items(), std::vector<std::string>{"eth0"});
    auto rows = folder_->LogRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Rcvd, 1000);
    EXPECT_EQ(rows[0].Sent, 2048);
    // The difference against the old baselines is negative: the labels keep
    // their texts and the tray tip has only the average.
    EXPECT_FALSE(reading_.Download);
    EXPECT_EQ(shown_.Download, "1,0 KB");
    EXPECT_TRUE(shown_.TrayTip.starts_with(" - Avg: ")) << shown_.TrayTip;

    table_[0].InOctets += 700;  // the new session's baselines
    Step();
    // Only these 300 bytes count in the new session. The 700 before them were taken into its
    // baselines.
    table_[0].InOctets += 300;
    Step();
    EXPECT_EQ(shown_.Download, "0,3 KB");
    ASSERT_TRUE(SaveSession());
    rows = folder_->LogRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Rcvd, 300);
}

TEST_F(CountTest, AnInterfaceThatStartsBeingCountedIsChargedOnlyFromThatMoment) {
    LocaleScope scope(kGerman);
    Live().WhatsLeft = 1;
    State().MaxMB = 1000;
    State().PeriodLength = 30;
    // A cached volume other than 0 spares the tick its query to the database.
    State().LoggedVolumeCache = 1;
    Prime(1000000, 0);
    ActiveTick(1000, 0);

    // It appears: the list is rebuilt and the new interface counts from now.
    table_[0].InOctets += 1000;
    // With no stored selection the newcomer is ticked at once. Its 10000 bytes received move the
    // baselines along with the total, so the rate shows just the 1000 bytes of eth0, 2,0 kBps.
    table_.push_back({9, "tun0", 10000, 5000});
    Step();
    EXPECT_TRUE(reading_.AdaptersRebuilt);
    EXPECT_EQ(Selection(), (std::vector<bool>{true, true}));
    EXPECT_EQ(shown_.RateLine, "U: 0,0 - D: 2,0 kBps. (Avg: 2,0 - Max: 2,0)");
    EXPECT_EQ(shown_.Download, "2,0 KB");
    table_[1].InOctets += 3000;
    Step();
    // 1000 + 1000 + 3000 = 5000 bytes, or 4.9 KB. The last 3000 are 6 kB/s, the maximum that the
    // lines further down still expect.
    EXPECT_EQ(shown_.Download, "4,9 KB");

    // The user ticks an interface with a lifetime of 218 MB.
    table_.push_back({12, "wlan0", 228589568, 1000000});
    Step();
    Live().Adapters[2].Selected = false;  // the rebuild ticked it; the user unticks it
    Step();
    ASSERT_EQ(folder_->LogRows().size(), 1u) << "an untick runs a total backwards: a save";
    Step();  // new baselines
    // Ticked in the same step in which its counter grows by 2048: that growth comes before the
    // first sample of wlan0 and is not charged.
    Live().Adapters[2].Selected = true;
    table_[2].InOctets += 2048;
    Step();
    EXPECT_EQ(shown_.Download, "0,0 KB");
    EXPECT_EQ(shown_.RateLine, "U: 0,0 - D: 0,0 kBps. (Avg: 0,0 - Max: 6,0)");
    EXPECT_EQ(double(State().MaxDown), 6);
    // Charging the 218 MB lifetime would leave about 782 MB here.
    EXPECT_EQ(shown_.VolumeLeft, "1000 MB (100,0 %) Left.");
    table_[2].InOctets += 4096;
    Step();
    EXPECT_EQ(shown_.Download, "4,0 KB");
    ASSERT_TRUE(SaveSession());
    const auto rows = folder_->LogRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Rcvd, 4096);
    EXPECT_EQ(rows[1].Sent, 0);
}

// The selection is matched by name, whatever the index or position in the table. The name holds
// both kinds of quote, so it must pass through the store and back unchanged to be found again.
TEST_F(CountTest, TheSelectionFollowsEachInterfaceByItsDescription) {
    folder_->SetSetting("Adapter1", "wl'an \"0\"");
    table_ = {{1, "lo", 100, 100, true}, {2, "wl'an \"0\"", 1000, 1000}, {3, "eth0", 5000, 5000}};
    Step();
    EXPECT_EQ(Items(), (std::vector<std::string>{"lo", "wl'an \"0\"", "eth0"}));
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(State().RecvTotal, 1000);

    // A selection made in the dialog counts at once, without a rebuild.
    Live().Adapters[2].Selected = true;
    Step();
    EXPECT_FALSE(reading_.AdaptersRebuilt);
    // The 1000 bytes of the stored interface and the 5000 of eth0, while the loopback's 100 stay
    // out.
    EXPECT_EQ(State().RecvTotal, 6000);
    EXPECT_EQ(folder_->LogRows().size(), 0u);

    // The interface before them goes: both keep their selection, the stored
    // one and the one not saved yet, and nothing ran backwards.
    table_.erase(table_.begin());
    Step();
    EXPECT_TRUE(reading_.AdaptersRebuilt);
    EXPECT_EQ(Items(), (std::vector<std::string>{"wl'an \"0\"", "eth0"}));
    EXPECT_EQ(Selection(), (std::vector<bool>{true, true}));
    EXPECT_EQ(State().RecvTotal, 6000);
    EXPECT_EQ(folder_->LogRows().size(), 0u);

    // As many interfaces as before, but another one: the list is rebuilt,
    // and the newcomer is not chosen.
    table_[1] = {7, "tun0", 300, 300};
    Step();
    EXPECT_TRUE(reading_.AdaptersRebuilt);
    EXPECT_EQ(Items(), (std::vector<std::string>{"wl'an \"0\"", "tun0"}));
    EXPECT_EQ(Selection(), (std::vector<bool>{true, false}));

    // The stored interface comes back after being away, elsewhere in the
    // table: it counts again, from its return on.
    table_ = {{7, "tun0", 300, 300}};
    Step();
    EXPECT_EQ(Selection(), (std::vector<bool>{false}));
    Step();
    // Back with another index and a counter of 70000, which becomes part of the baseline; only the
    // 2048 bytes added below count.
    table_.push_back({9, "wl'an \"0\"", 70000, 0});
    Step();
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true}));
    table_[1].InOctets += 2048;
    Step();
    EXPECT_EQ(State().RecvTotal - State().RecvBase, 2048);
}

// Loopback is told by the flag in the row. Without a stored choice every other interface is
// selected, and one that appears later joins them.
TEST_F(CountTest, EveryInterfaceTakesInNewOnesButNeverLoopback) {
    table_ = {{1, "lo", 100, 100, true}, {2, "eth0", 1000, 1000}};
    Step();
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true}));
    // Saved as it is: "every interface" again, which the next start and the
    // next interface read as such.
    {
        platform::DbConnection db = folder_->Connect();
        StoreSettings(db, CurrentSettings());
    }
    // An empty list stands for the next start: no earlier ticks are left in memory, so the
    // selection has to come from the store.
    Live().Adapters.clear();
    table_.push_back({5, "veth7", 4000, 0});
    table_.push_back({6, "lo2", 50, 50, true});
    Step();
    EXPECT_EQ(Items(), (std::vector<std::string>{"lo", "eth0", "veth7", "lo2"}));
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true, true, false}));
    table_[0].InOctets += 99999;  // loopback never counts
    table_[2].InOctets += 1024;
    Step();
    EXPECT_EQ(State().RecvTotal - State().RecvBase, 1024);

    // The user may still tick loopback, and it counts then.
    Live().Adapters[0].Selected = true;
    Step();
    // Ticking the loopback adds its whole counter to the total and to the base alike, so the
    // difference stays 1024 until it moves another 512 bytes.
    table_[0].InOctets += 512;
    Step();
    EXPECT_EQ(State().RecvTotal - State().RecvBase, 1024 + 512);
}

// A failed read must not pass for an empty table. Totals falling to zero would end the session,
// whereas here the next good tick goes on to 15000 bytes, or 14,6 KB.
TEST_F(CountTest, AFailedTableReadKeepsTheTotalsAndShowsIdleRates) {
    LocaleScope scope(kGerman);
    Prime(1000000, 1000000);
    ActiveTick(10000, 10000);
    tableFails_ = true;
    Step();
    EXPECT_EQ(State().RecvTotal, 1010000);
    EXPECT_EQ(shown_.Download, "9,8 KB");
    EXPECT_TRUE(shown_.RateLine.starts_with("U: 0,0 - D: 0,0 kBps."));
    tableFails_ = false;
    ActiveTick(5000, 0);
    EXPECT_EQ(shown_.Download, "14,6 KB");
}

TEST_F(CountTest, TheVolumeCapSavesAboveTwoBillionAndCountsOnWithoutLoss) {
    LocaleScope scope(kGerman);
    Prime(3000000000ull, 0);
    // Exactly two billion bytes do not save; the single byte of the next tick does.
    State().RecvBase = 3000000000.0 - 2000000000.0;
    Step();
    EXPECT_TRUE(folder_->LogRows().empty());
    ActiveTick(1, 0);
    auto rows = folder_->LogRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Rcvd, 2000000001);
    // After a save made by the cap the next tick counts in full. That differs from a save made
    // between ticks, after which the first tick only takes new baselines.
    ActiveTick(5000, 0);
    EXPECT_EQ(shown_.Download, "4,9 KB");
    ASSERT_TRUE(SaveSession());
    rows = folder_->LogRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].Rcvd, 5000);
}

TEST_F(CountTest, EverySaveGoesThroughTheWindowsSaveWhenItGivesOne) {
    int saves = 0;
    // The lambda holds a reference to the local counter, so it may run only while this test body
    // does. Asking for exactly one row as well shows that the tick does not save a second time on
    // its own.
    input_.Save = [&saves] {
        ++saves;
        return SaveSession();
    };
    Prime(3000000000ull, 0);
    State().RecvBase = 3000000000.0 - 2000000001.0;
    Step();
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(folder_->LogRows().size(), 1u);
}

// What is left is the allowance minus the logged volume and the session: 1000 - 600 - 34.2 =
// 365.8, shown as 366 MB and 36,6 %. With 1020 logged it is -54.2. The tray tip takes the text
// whole, the caption drops the percentage.
TEST_F(CountTest, VolumeLeftFeedsTheLabelTheTrayTipAndTheMiniCaption) {
    LocaleScope scope(kGerman);
    Live().WhatsLeft = 1;
    fullLayout_ = false;
    State().MaxMB = 1000;
    State().PeriodType = 0;
    State().PeriodLength = 30;
    Prime(1000000000, 0);
    struct Case {
        double logged;
        const char* left;
        const char* caption;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {600, "366 MB (36,6 %) Left.", "34,20 MB - Avg: 0,0 kBps. - 366 MB Left.", kQuotaGreen},
        // Used up: no percentage, so the text is shown whole.
        {1020, "-54 MB Left.", "34,20 MB - Avg: 0,0 kBps. - -54 MB Left.", kQuotaRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        State().LoggedVolumeCache = c.logged;
        // Sets the session to 34.2 MB by moving its base, so both cases differ only in the logged
        // volume.
        State().RecvBase = 1000000000.0 - 34.2 * 1048576;
        Step();
        ASSERT_TRUE(reading_.Quota);
        EXPECT_EQ(shown_.VolumeLeft, c.left);
        EXPECT_EQ(shown_.Colour, c.colour);
        EXPECT_EQ(shown_.TrayTip,
                  std::string("34,20 MB - Avg: 0,0 kBps. - ") + c.left);
        EXPECT_EQ(shown_.Caption, c.caption);
    }
    Live().WhatsLeft = 0;
    Step();
    EXPECT_FALSE(reading_.Quota) << "the volume left is computed only while it is shown";
    EXPECT_EQ(shown_.TrayTip, "34,20 MB - Avg: 0,0 kBps.");
}

// Rebuilding the list needs the database. Until that works the old list goes on counting eth0 and
// leaves out the 7777 bytes of wlan0, and the rebuild is tried again although the table has not
// changed since.
TEST_F(CountTest, AnAdapterListThatCannotBeRebuiltStaysAndIsRetriedNextTick) {
    State().DebugMode = true;
    Prime(1000000, 0);
    MoveDatabaseAway();
    table_[0].InOctets += 1000;
    table_.push_back({3, "wlan0", 7777, 0});
    Step();
    EXPECT_FALSE(reading_.AdaptersRebuilt);
    EXPECT_EQ(Items(), std::vector<std::string>{"eth0"});
    EXPECT_EQ(State().RecvTotal, 1001000);  // still counted by the old list
    EXPECT_TRUE(folder_->TraceText().find("adapter list") != std::string::npos)
        << folder_->TraceText();
    BringDatabaseBack();
    Step();
    EXPECT_TRUE(reading_.AdaptersRebuilt);
    EXPECT_EQ(Items(), (std::vector<std::string>{"eth0", "wlan0"}));
}

TEST_F(CountTest, AVolumeLeftFailureKeepsThePreviousTextAndTheTickGoesOn) {
    LocaleScope scope(kGerman);
    State().DebugMode = true;
    Live().WhatsLeft = 1;
    State().MaxMB = 1000;
    State().PeriodLength = 30;
    Prime(1000000, 0);
    shown_.VolumeLeft = "500 MB (50,0 %) Left.";
    // The tray tip is built from the text kept in the state, so it must match what the window
    // shows for the failed tick to repeat it.
    State().VolumeLeftText = shown_.VolumeLeft;
    State().LoggedVolumeCache = 0;  // must query, and the database is gone
    MoveDatabaseAway();
    ActiveTick(5000, 0);
    EXPECT_FALSE(reading_.Quota);
    EXPECT_EQ(shown_.VolumeLeft, "500 MB (50,0 %) Left.");
    EXPECT_EQ(shown_.RateLine, "U: 0,0 - D: 10,0 kBps. (Avg: 10,0 - Max: 10,0)");
    EXPECT_EQ(shown_.TrayTip, "4,9 KB - Avg: 10,0 kBps. - 500 MB (50,0 %) Left.");
    EXPECT_TRUE(folder_->TraceText().find("volume left") != std::string::npos);
    BringDatabaseBack();
    Step();
    EXPECT_EQ(shown_.VolumeLeft, "1000 MB (100,0 %) Left.");
}

// The totals must stay at 3004000 while saving fails. If the tick took over the lower sum of eth0
// alone, the 4000 bytes of the session would be lost before they could be logged.
TEST_F(CountTest, AFailedSaveAtABackwardsCounterIsRetriedWithTheSameTotals) {
    table_ = {{2, "eth0", 1000000, 0}, {3, "wlan0", 2000000, 0}};
    Step();
    table_[1].InOctets += 4000;
    Step();
    MoveDatabaseAway();
    table_ = {{2, "eth0", 1000500, 0}};
    Step();
    Step();
    EXPECT_EQ(State().RecvTotal, 3004000);
    EXPECT_EQ(State().RecvBase, 3000000);
    BringDatabaseBack();
    table_[0].InOctets += 100;
    Step();  // saves the session with its last good totals
    table_[0].InOctets += 200;
    Step();  // new baselines
    table_[0].InOctets += 300;
    Step();
    ASSERT_TRUE(SaveSession());
    const auto rows = folder_->LogRows();
    ASSERT_EQ(rows.size(), 2u);
    // 3004000 - 3000000, as at the last good tick. The bytes that eth0 moved between that tick and
    // the new baselines are in neither row.
    EXPECT_EQ(rows[0].Rcvd, 4000);
    EXPECT_EQ(rows[1].Rcvd, 300);
}

// Until the save succeeds the old day stays open and takes in what arrives: 2000 + 4000 + 8000 =
// 14000. The row still ends at 23:59:59 and the next session starts at 00:00:00, although the save
// came a second later; the last 16000 bytes are its own.
TEST_F(CountTest, AFailedMidnightSaveIsRetriedAndCountsEveryByteOnce) {
    clock_->Set(fixtures::LocalAt("2026-05-20 23:59:59"));
    Prime(1000000, 0);  // 23:59:59.5
    MoveDatabaseAway();
    ActiveTick(2000, 0);  // 00:00:00.0, the save fails
    ActiveTick(4000, 0);  // 00:00:00.5, fails again
    BringDatabaseBack();
    ActiveTick(8000, 0);  // 00:00:01.0, closes the day
    ActiveTick(16000, 0);
    clock_->Set(fixtures::LocalAt("2026-05-21 08:00:00"));
    ASSERT_TRUE(SaveSession());
    const auto rows = folder_->LogRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].End, "2026-05-20 23:59:59");
    EXPECT_EQ(rows[0].Rcvd, 14000);
    EXPECT_EQ(rows[1].Start, "2026-05-21 00:00:00");
    EXPECT_EQ(rows[1].Rcvd, 16000);
}
