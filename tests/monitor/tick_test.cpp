/*
 * Runs the monitor's tick against real windows, a fake interface table and a fake clock, and
 * compares the texts, colours, graphs and log rows that come out. A test first primes the
 * counters, which makes a first tick take its baselines; it may then bend the shared run state to
 * set up a session, and it ticks again with or without new traffic. Rates follow from half a
 * second per tick, so 5000 bytes read as 10 kB/s. The forms and the run state are shared objects
 * reached through functions, so tests with several cases reset the run state and prime again for
 * each one.
 */
#include "live/Tick.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "count/Count.h"
#include "graph/Throughput.h"
#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tray.h"
#include "options/FrmOptions.h"
#include "platform/IfTable.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Sound.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "store/Quota.h"
#include "store/TrafficDb.h"
#include "support/Fixtures.h"
#include "support/portable/RateLineCases.h"
#include "support/TickFixture.h"

using platform::IfRow;

namespace {

using fixtures::kEnglish;
using fixtures::kGerman;
using fixtures::LocaleScope;
using fixtures::ResetRunState;

// Real forms: the tick shows what it counts in the monitor window, the tray
// and the options dialog.
class TickTest : public fixtures::TickFixture {
  protected:
    // Puts the shared forms into a known state on top of the base fixture. The timer is stopped so
    // that the tests' own ticks are the ones counted, and a stray one from the event loop cannot
    // add a sample. The adapter list is emptied so that the first tick has to fill it, and both
    // graphs start at 5, the scale the first test expects in the tool tip.
    void SetUp() override {
        fixtures::TickFixture::SetUp();
        FrmMain& form = MainForm();
        form.TmrCheckit->stop();
        form.SetHeight(1560);
        form.DownGraph->SetMax(5);
        form.UpGraph->SetMax(5);
        for (QLabel* label : {form.lblDownload, form.LblUpload, form.LblUp, form.lblwhatsLeft})
            label->clear();
        FrmOptions& options = OptionsForm();
        options.LstAdapters->clear();
        options.Chkkbits->setChecked(false);
        options.ChkWhatsleft->setChecked(false);
        // The window the user looks at; a hidden one shows the newest
        // reading once it is shown (HiddenTicksShowOnceTheWindowShows).
        form.show();
    }

    // The timer stops before the base fixture takes its parts down, so that no tick can start
    // while they go.
    void TearDown() override {
        MainForm().TmrCheckit->stop();
        MainForm().hide();
        fixtures::TickFixture::TearDown();
    }

    // The fixture's priming and stepping helpers reach the real tick through this override; the
    // tests themselves do not call it.
    void Tick() override { TickMonitor(); }
    // One flag for each row, in list order, so the result lines up with Items(). It reads the
    // dialog's own list widget, and therefore sees a choice that has not been saved yet.
    std::vector<bool> Selection() const {
        std::vector<bool> selected;
        QListWidget& list = *OptionsForm().LstAdapters;
        for (int i = 0; i < list.count(); ++i) selected.push_back(list.item(i)->isSelected());
        return selected;
    }
    QStringList Items() const {
        QStringList items;
        QListWidget& list = *OptionsForm().LstAdapters;
        for (int i = 0; i < list.count(); ++i) items << list.item(i)->text();
        return items;
    }
};

}  // namespace

// With no adapter row stored, the one interface in the table comes up selected. Its counters
// become both the base and the previous reading, so the 5000000 bytes already on them count as
// neither volume nor rate.
TEST_F(TickTest, FirstTickShowsNothingCountedAndTakesTheBaselines) {
    LocaleScope scope(kGerman);
    Prime(5000000, 3000000);
    const MonitorState& s = State();
    EXPECT_EQ(s.RecvBase, 5000000);
    EXPECT_EQ(s.RecvPrev, 5000000);
    EXPECT_EQ(s.SentBase, 3000000);
    EXPECT_EQ(s.SentPrev, 3000000);
    EXPECT_EQ(s.SessionStart, clock_->Now());
    FrmMain& form = MainForm();
    EXPECT_EQ(form.lblDownload->text(), QStringLiteral("0,0 KB"));
    EXPECT_EQ(form.LblUpload->text(), QStringLiteral("0,0 KB"));
    EXPECT_EQ(form.LblUp->text(), QStringLiteral("U: 0,0 - D: 0,0 kBps. (Avg: 0,0 - Max: 0,0)"));
    EXPECT_EQ(form.Caption(), QStringLiteral("0,0 KB - Bytewell 1.3"));
    EXPECT_EQ(TrayTip(), QStringLiteral("0,0 KB - Avg: 0,0 kBps."));
    EXPECT_EQ(Items(), QStringList{QStringLiteral("eth0")});
    EXPECT_EQ(Selection(), std::vector<bool>{true});
    EXPECT_EQ(form.DownGraph->toolTip(), QStringLiteral("Graph Max: 5"));
}

// The stored adapter row names an interface the table does not have, so eth0 is listed but left
// unselected. Each tick then starts the session over: the total stays 0, the session start follows
// the clock and nothing is logged.
TEST_F(TickTest, WithNothingSelectedEveryTickIsAFirstSample) {
    folder_->SetSetting("Adapter7", "gone");
    Prime(5000000, 3000000);
    EXPECT_EQ(Selection(), std::vector<bool>{false});
    for (int i = 0; i < 3; ++i) {
        ActiveTick(1000, 1000);
        EXPECT_EQ(State().RecvTotal, 0);
        EXPECT_EQ(State().SessionStart, clock_->Now());
    }
    EXPECT_TRUE(folder_->LogRows().empty());

    // Selecting the adapter starts the session at its counters: neither the
    // labels nor the volume left see the counters' history.
    OptionsForm().ChkWhatsleft->setChecked(true);
    // The limit is small on purpose. The counters already hold 5000000 received bytes, about 4.77
    // MB, so counting that history would use up nearly all of the 5 MB and the label could not be
    // green.
    State().MaxMB = 5;
    State().PeriodLength = 30;
    OptionsForm().LstAdapters->item(0)->setSelected(true);
    ActiveTick(1000, 1000);
    EXPECT_EQ(MainForm().lblDownload->text(), QStringLiteral("0.0 KB"));
    EXPECT_EQ(MainForm().WhatsLeftColour(), kQuotaGreen);
    // The tick after the selection takes its base from the current total, so its own 1000 bytes
    // are not shown. The 2048 bytes of the next tick are, as 2.0 KB.
    EXPECT_EQ(State().RecvBase, State().RecvTotal);
    ActiveTick(2048, 0);
    EXPECT_EQ(MainForm().lblDownload->text(), QStringLiteral("2.0 KB"));
}

TEST_F(TickTest, RateLineVolumesAndTrayTipInBothModes) {
    for (const fixtures::RateLineCase& c : fixtures::kRateLineCases) {
        SCOPED_TRACE(c.rateLine);
        LocaleScope scope(c.german ? kGerman : kEnglish);
        OptionsForm().Chkkbits->setChecked(c.kbit);
        // The run state goes back to its start before each priming; otherwise the samples and
        // baselines of the row before would carry into this one.
        ResetRunState();
        Prime(fixtures::kRateLinePrimedIn, fixtures::kRateLinePrimedOut);
        MonitorState& s = State();
        fixtures::SetUpRateLineSession(s);
        ActiveTick(c.recv, c.sent);
        FrmMain& form = MainForm();
        EXPECT_EQ(form.LblUp->text(), QString::fromUtf8(c.rateLine));
        EXPECT_EQ(TrayTip(), QString::fromUtf8(c.trayTip));
        // The row that receives 24350 bytes is the one that also checks the two volume labels, and
        // it ends with ten samples. The other rows must end with nine.
        if (c.recv == 24350) {
            EXPECT_EQ(form.lblDownload->text(),
                      c.german ? QStringLiteral("1,25 MB") : "1.25 MB");
            EXPECT_EQ(form.LblUpload->text(),
                      c.german ? QStringLiteral("310,4 KB") : "310.4 KB");
            EXPECT_EQ(s.SampleCount, 10);
        } else {
            EXPECT_EQ(s.SampleCount, 9);
        }
    }
}

TEST_F(TickTest, FullLayoutCaptionGetsTheProgramNameOnlyWhenShort) {
    LocaleScope scope(kGerman);
    struct Case {
        double volume;
        int height;
        const char* caption;
    };
    // Volumes are in bytes: 12595 / 1024 is 12.3 KB, and 1294538259825 / 1048576 is 1234567.89 MB.
    // The second text still has room for the program name, the third is too long for it. Heights
    // 1560 and 1830 give the full layout, 50 the mini one.
    const Case cases[] = {
        {12595, 1560, "12,3 KB - Bytewell 1.3"},
        {123456.78 * 1048576, 1830, "123.456,78 MB - Bytewell 1.3"},
        {1294538259825.0, 1560, "1.234.567,89 MB"},
        // The mini layout carries the average too.
        {12595, 50, "12,3 KB - Avg: 0,0 kBps."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        ResetRunState();
        MainForm().SetHeight(c.height);
        Prime(3000000000000ull, 0);
        // The session volume is the total less the base, so moving the base back makes a volume of
        // any size without traffic. The primed counter is larger than the largest volume here,
        // which keeps the base positive.
        State().RecvBase = 3000000000000.0 - c.volume;
        Step();
        EXPECT_EQ(MainForm().Caption(), QString::fromUtf8(c.caption));
    }
}

TEST_F(TickTest, BothGraphsShareOneScaleThatTheDownloadMovesAndTheUploadOnlyRaises) {
    struct Case {
        const char* what;
        int scale;
        double avg, samples, maxUp;
        std::uint64_t recv, sent;
        int expected;
    };
    // Rates are bytes / 500, so 10000 bytes are 20 kB/s. A download raise goes to the rate plus
    // ten: 20 gives 30, and 10.5 gives 20 with halves going to even. Shrinking rounds the average
    // first and then adds one: 12.5 becomes 12, then 13. An upload raise adds one to the rate:
    // 20000 bytes are 40, so 41. In the blocked upload case the earlier maximum of 10 is already
    // ten times the average of 1.
    const Case cases[] = {
        {"raised while few samples", 5, 0, 2, 0, 10000, 0, 30},
        {"not raised from a zero average after three samples", 5, 0, 3, 0, 10000, 0, 5},
        {"a peak of four averages or more leaves it", 10, 2, 10, 0, 50000, 0, 10},
        {"a raise to a half rounds to even", 5, 0, 0, 0, 5250, 0, 20},
        {"shrinks to the average plus one", 150, 10, 100, 0, 5000, 0, 11},
        {"shrinking rounds halves to even", 150, 12.5, 10, 0, 6250, 0, 13},
        {"an average of 5 does not shrink it", 150, 5, 10, 0, 2500, 0, 150},
        {"an idle tick leaves it", 150, 10, 10, 0, 0, 0, 150},
        {"a new upload maximum raises it", 20, 10, 10, 0, 5000, 20000, 41},
        {"an upload maximum of four averages blocks it", 20, 1, 10, 10, 500, 20000, 20},
        {"the upload never lowers it", 150, 3, 10, 0, 1500, 2000, 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRunState();
        Prime(1000000, 1000000);
        FrmMain& form = MainForm();
        // Set after priming, as the first tick runs on the reset state. The state and both graphs
        // must hold the same scale, or the tick would start from a number the graphs do not show.
        State().GraphScale = c.scale;
        form.DownGraph->SetMax(c.scale);
        form.UpGraph->SetMax(c.scale);
        State().AvgDown = c.avg;
        State().SampleCount = c.samples;
        State().MaxUp = c.maxUp;
        ActiveTick(c.recv, c.sent);
        EXPECT_EQ(form.DownGraph->Max(), c.expected);
        EXPECT_EQ(form.UpGraph->Max(), c.expected);
        EXPECT_EQ(form.DownGraph->toolTip(), QStringLiteral("Graph Max: %1").arg(c.expected));
    }
}

namespace {

// The bars of the newest tick, the last column of a graph's picture.
std::vector<QRgb> NewestColumn(const Throughput& graph) {
    // Reads the picture and not the widget, so the edge drawn around it stays out of the
    // comparison. Pixels come from top to bottom.
    const QImage& picture = graph.Picture();
    std::vector<QRgb> column;
    for (int y = 0; y < picture.height(); ++y)
        column.push_back(picture.pixel(picture.width() - 1, y));
    return column;
}

}  // namespace

TEST_F(TickTest, ANewScaleReachesTheGraphsBetweenTheBarsAsTheTickRequires) {
    struct Case {
        const char* what;
        std::uint64_t recv, sent;  // in half a second
        std::int32_t down, up;     // the bars
        std::int32_t scale;        // after the tick
        bool downMovesIt;          // or the upload does, after the download bar
    };
    // An average of 10 kB/s over ten samples, a scale of 5.
    const Case cases[] = {
        {"the download raises it before its own bar", 10000, 0, 20, 0, 30, true},
        {"the upload raises it after the download bar", 2500, 10000, 5, 20, 21, false},
    };
    // In the first case 10000 bytes are 20 kB/s and the scale becomes 20 + 10 = 30. In the second
    // the download of 5 fits the scale of 5, and the upload of 20 then raises it to 20 + 1 = 21.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetRunState();
        Prime(1000000, 1000000);
        FrmMain& form = MainForm();
        form.DownGraph->SetMax(5);
        form.UpGraph->SetMax(5);
        State().AvgDown = 10;
        State().SampleCount = 10;
        ActiveTick(c.recv, c.sent);
        ASSERT_EQ(form.DownGraph->Max(), c.scale);

        // The same bars and scales, in the order the tick requires, on
        // graphs of the same look.
        QWidget holder;
        // The form's graphs are compared with two fresh ones that replay the tick by hand. The
        // holder owns the window they live in and is declared before them, so they are destroyed
        // first.
        holder.resize(400, 400);
        Throughput down(&holder);
        Throughput up(&holder);
        holder.show();
        for (auto [graph, shown] :
             {std::pair{&down, form.DownGraph}, std::pair{&up, form.UpGraph}}) {
            // Copies the look of the form's graph, since a difference in colours or grid would
            // show up as a difference in the column.
            graph->ReadProperties(shown->WriteProperties());
            // A picture of the same size: the widget's edge comes around it.
            const QSize edge = graph->size() - graph->Picture().size();
            graph->resize(shown->Picture().size() + edge);
            graph->SetMax(5);
        }
        // Both graphs take the new scale together, either before the download bar or between the
        // two bars. The upload bar is drawn on the new scale in both cases.
        if (c.downMovesIt) {
            down.SetMax(c.scale);
            up.SetMax(c.scale);
        }
        down.Update(c.down);
        if (!c.downMovesIt) {
            down.SetMax(c.scale);
            up.SetMax(c.scale);
        }
        up.Update(c.up);
        ASSERT_EQ(down.Picture().size(), form.DownGraph->Picture().size());
        // Only the newest column can match: the fresh graphs have seen this one tick, while the
        // form's graphs also went through the priming.
        EXPECT_EQ(NewestColumn(*form.DownGraph), NewestColumn(down));
        EXPECT_EQ(NewestColumn(*form.UpGraph), NewestColumn(up));
    }
}

// Hidden in the tray, the window makes no texts and draws no bars; shown
// again, it shows exactly what it would have shown all along: the labels,
// caption and tips of the newest tick, and every bar and scale change.
TEST_F(TickTest, TicksWhileHiddenShowTheirNewestReadingOnceTheWindowShows) {
    LocaleScope scope(kGerman);
    struct Seen {
        QString download, upload, rate, caption, downTip, upTip, trayTip, left;
        QImage down, up;
    };
    // Plays the same session once with the window shown and once hidden, and returns what can be
    // seen at the end. Both runs use the same form, so the 200 ticks also push the bars of the run
    // before out of the graphs; whole pictures can then be compared. The received bytes jump by
    // 90000 every 60 ticks and swing by up to 72000 in between, which moves the scale.
    const auto run = [this](bool hidden, int height) {
        ResetRunState();
        FrmMain& form = MainForm();
        form.SetHeight(height);
        OptionsForm().ChkWhatsleft->setChecked(true);
        State().MaxMB = 1000;
        State().PeriodLength = 30;
        State().LoggedVolumeCache = 300;
        for (QLabel* label : {form.lblDownload, form.LblUpload, form.LblUp, form.lblwhatsLeft})
            label->clear();
        // Hidden before the priming, so that not even the first tick finds a visible window.
        if (hidden) form.hide();
        Prime(1000000, 1000000);
        // More ticks than the graphs are wide, with scales that move both
        // ways and a last tick that sent nothing.
        for (int i = 0; i < 200; ++i)
            ActiveTick(static_cast<std::uint64_t>((i % 7) * (i % 5) * 3000 + (i / 60) * 90000),
                       i == 199 ? 0 : static_cast<std::uint64_t>((i % 3) * 2500));
        EXPECT_EQ(form.isVisible(), !hidden);
        // Read before the window is shown again: the tray is in view all the time, so its tip has
        // to be right while the window is hidden.
        const QString trayTip = TrayTip();
        // Showing the window is what brings the held reading into the labels and graphs. It also
        // leaves the form visible for the shown run at the next height.
        if (hidden) form.show();
        return Seen{form.lblDownload->text(),    form.LblUpload->text(),
                    form.LblUp->text(),          form.Caption(),
                    form.DownGraph->toolTip(),   form.UpGraph->toolTip(),
                    trayTip,                     form.lblwhatsLeft->text(),
                    form.DownGraph->Picture(),   form.UpGraph->Picture()};
    };
    for (int height : {1560, 50}) {
        SCOPED_TRACE(height);
        const Seen shown = run(false, height);
        const Seen hidden = run(true, height);
        // The labels were cleared at the start of the run, so without this check two runs that
        // wrote nothing would agree.
        EXPECT_FALSE(shown.download.isEmpty());
        EXPECT_EQ(hidden.download, shown.download);
        EXPECT_EQ(hidden.upload, shown.upload);
        EXPECT_EQ(hidden.rate, shown.rate);
        EXPECT_EQ(hidden.caption, shown.caption);
        EXPECT_EQ(hidden.downTip, shown.downTip);
        EXPECT_EQ(hidden.upTip, shown.upTip);
        EXPECT_EQ(hidden.trayTip, shown.trayTip);
        EXPECT_EQ(hidden.left, shown.left);
        EXPECT_EQ(hidden.down, shown.down);
        EXPECT_EQ(hidden.up, shown.up);
    }
}

// Selections must follow the interface's name, not its row: once lo is gone, eth0 moves from row 2
// to row 1 and stays selected. The name with both kinds of quotes has to come through the settings
// table unharmed. Totals are sums over the selected rows: 1000, then 1000 + 5000 = 6000.
TEST_F(TickTest, AnInterfaceGoingLeavesTheSelectionsWithTheirInterfaces) {
    folder_->SetSetting("Adapter1", "wl'an \"0\"");
    table_ = {{1, "lo", 100, 100}, {2, "wl'an \"0\"", 1000, 1000}, {3, "eth0", 5000, 5000}};
    Step();
    EXPECT_EQ(Items(), (QStringList{"lo", "wl'an \"0\"", "eth0"}));
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(State().RecvTotal, 1000);

    // A selection made in the dialog counts at once, without a rebuild.
    OptionsForm().LstAdapters->item(2)->setSelected(true);
    Step();
    EXPECT_EQ(State().RecvTotal, 6000);
    EXPECT_EQ(folder_->LogRows().size(), 0u);

    // Both the stored selection and the one not saved yet stay where they
    // were made, and the interfaces go on counting.
    table_.erase(table_.begin());
    Step();
    EXPECT_EQ(Items(), (QStringList{"wl'an \"0\"", "eth0"}));
    EXPECT_EQ(Selection(), (std::vector<bool>{true, true}));
    EXPECT_EQ(State().RecvTotal, 6000);
    EXPECT_EQ(folder_->LogRows().size(), 0u);
}

// With no adapter row stored, everything but the loopback interface is selected; the last field of
// the table row marks lo as one. Once the user ticks lo as well, the choice differs from that
// default and OK has to store both names.
TEST_F(TickTest, LoopbackIsUntickedInTheListAndTheUserMayTickIt) {
    table_ = {{1, "lo", 100, 100, true}, {2, "eth0", 1000, 1000}};
    platform::DbConnection db = folder_->Connect();
    ReadSettings(db);  // as start-up does: no adapter row
    Step();
    EXPECT_EQ(Items(), (QStringList{"lo", "eth0"}));
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true}));

    // OK as it came stores "every interface", which is no adapter row.
    FrmOptions& options = OptionsForm();
    options.show();
    options.BttOK->click();
    // Queries the table afresh at each call, so the same lambda serves before and after the second
    // OK. Ordering by rowid gives the rows in the order they were written.
    const auto adapterRows = [&db] {
        QStringList rows;
        platform::DbRecordset rs = db.OpenRecordset(std::string(
            "select settingname, Settingvalue from settings where settingname like 'Adapter%' "
            "order by rowid"));
        for (; !rs.IsEOF(); rs.MoveNext())
            rows << ToVariant(rs.Field("settingname")).toString() + QLatin1Char('=') +
                        ToVariant(rs.Field("Settingvalue")).toString();
        return rows;
    };
    EXPECT_TRUE(adapterRows().isEmpty());

    options.LstAdapters->item(0)->setSelected(true);
    // This tick takes the baselines for the new selection. Only the 4096 bytes added after it are
    // shown, as 4.0 KB.
    Step();
    table_[0].InOctets += 4096;
    Step();
    EXPECT_EQ(MainForm().lblDownload->text(), QStringLiteral("4.0 KB"));
    options.show();
    options.BttOK->click();
    EXPECT_EQ(adapterRows(), (QStringList{"Adapter0=lo", "Adapter1=eth0"}));
}

// wlan0 arrives with 228589568 bytes on its counter, exactly 218 MB, and none of them may appear
// when it is ticked. The 2048 bytes that come before the next tick are absorbed by the new
// baseline too.
TEST_F(TickTest, TickingAnAdapterInTheListCountsItsTrafficFromThatMomentOn) {
    folder_->SetSetting("Adapter0", "eth0");
    table_ = {{2, "eth0", 1000000, 0}, {3, "wlan0", 228589568, 0}};
    Step();
    ASSERT_EQ(Selection(), (std::vector<bool>{true, false}));
    Step();
    OptionsForm().LstAdapters->item(1)->setSelected(true);
    table_[1].InOctets += 2048;
    Step();
    EXPECT_EQ(MainForm().lblDownload->text(), QStringLiteral("0.0 KB"));
    table_[1].InOctets += 4096;
    Step();
    EXPECT_EQ(MainForm().lblDownload->text(), QStringLiteral("4.0 KB"));
    // 4096 bytes in half a second are 8.192 kB/s. It is the only tick with traffic, so average and
    // maximum are the same. The zero upload is written with a comma here although the other
    // figures have a point.
    EXPECT_EQ(MainForm().LblUp->text(),
              QStringLiteral("U: 0,0 - D: 8.2 kBps. (Avg: 8.2 - Max: 8.2)"));
}

TEST_F(TickTest, VolumeLeftFeedsTheLabelTheTrayTipAndTheMiniCaption) {
    LocaleScope scope(kGerman);
    FrmMain& form = MainForm();
    OptionsForm().ChkWhatsleft->setChecked(true);
    form.SetHeight(50);
    State().MaxMB = 1000;
    State().PeriodType = 0;
    State().PeriodLength = 30;
    Prime(1000000000, 0);
    struct Case {
        double logged;
        const char* left;
        const char* caption;
    };
    // What is left is the limit less the logged and the session volume: 1000 - 600 - 34.2 = 365.8,
    // shown as 366 MB and 36,6 %. With 1020 logged it is -54.2. The tray tip carries the label's
    // text whole, while the mini caption drops the percentage.
    const Case cases[] = {
        {600, "366 MB (36,6 %) Left.", "34,20 MB - Avg: 0,0 kBps. - 366 MB Left."},
        // Used up: no percentage, so the text is shown whole.
        {1020, "-54 MB Left.", "34,20 MB - Avg: 0,0 kBps. - -54 MB Left."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        State().LoggedVolumeCache = c.logged;
        State().RecvBase = 1000000000.0 - 34.2 * 1048576;
        Step();
        EXPECT_EQ(form.lblwhatsLeft->text(), QString::fromUtf8(c.left));
        EXPECT_EQ(TrayTip(),
                  QStringLiteral("34,20 MB - Avg: 0,0 kBps. - ") + QString::fromUtf8(c.left));
        EXPECT_EQ(form.Caption(), QString::fromUtf8(c.caption));
    }
}

TEST_F(TickTest, TheVolumeLeftLabelTakesItsLevelsColourAndSoundsEachWarningOnce) {
    std::vector<QString> played;
    // Sounds are recorded instead of played. The backend holds a reference to a local vector, so
    // it has to be replaced before the test returns.
    platform::SetSoundBackend(
        {[] { return 1; }, [&played](const QString& path) { played.push_back(path); }});
    FrmMain& form = MainForm();
    OptionsForm().ChkWhatsleft->setChecked(true);
    OptionsForm().ChkPlayMusic->setChecked(true);
    State().MaxMB = 100;
    State().PeriodLength = 30;
    Prime(1000000000, 0);
    const QString wav30 = QString::fromStdString(folder_->Folder()) + QStringLiteral("/30Percent.wav");
    const QString wav15 = QString::fromStdString(folder_->Folder()) + QStringLiteral("/15Percent.wav");
    struct Case {
        double usedMB;
        bool soundsOn;
        std::uint32_t colour;
        std::vector<QString> played;  // everything played so far
    };
    // The limit is 100 MB and the session adds nothing, so the used figure is also the percentage
    // used: 75 leaves 25 % and sounds the first warning, 90 leaves 10 % and sounds the second.
    // Staying on a level or falling back to green plays nothing.
    const Case cases[] = {
        {50, true, kQuotaGreen, {}},
        {75, true, kQuotaOrange, {wav30}},
        {76, true, kQuotaOrange, {wav30}},
        {90, true, kQuotaRed, {wav30, wav15}},
        {10, true, kQuotaGreen, {wav30, wav15}},
        {90, false, kQuotaRed, {wav30, wav15}},  // sounds off: the colour alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.usedMB);
        OptionsForm().ChkPlayMusic->setChecked(c.soundsOn);
        State().LoggedVolumeCache = c.usedMB;
        Step();
        EXPECT_EQ(form.WhatsLeftColour(), c.colour);
        EXPECT_EQ(played, c.played);
    }
    platform::SetSoundBackend({});
}

TEST_F(TickTest, TheTrayTipShowsItsFirst63Characters) {
    LocaleScope scope(kGerman);
    OptionsForm().ChkWhatsleft->setChecked(true);
    OptionsForm().Chkkbits->setChecked(true);
    State().MaxMB = 5000000;
    State().PeriodLength = 30;
    State().LoggedVolumeCache = 1;
    Prime(3000000000000ull, 0);
    // The session volume becomes 1.234.567,89 MB, and the average of 1507 is shown as 12.345,3
    // Kbps, a factor of 8.192. Together with their separators these take 40 characters, which
    // leaves 23 for the volume left.
    State().RecvBase = 3000000000000.0 - 1294538259825.0;
    State().AvgDown = 1507;
    Step();
    const QString full = QStringLiteral("1.234.567,89 MB - Avg: 12.345,3 Kbps. - ") +
                         MainForm().lblwhatsLeft->text();
    // Without this the tip could be shown whole and the comparison would say nothing about the
    // cut.
    ASSERT_GT(full.size(), 63);
    EXPECT_EQ(TrayTip(), full.left(63));
}

TEST_F(TickTest, AVolumeLeftFailureKeepsThePreviousTextAndTheTickGoesOn) {
    LocaleScope scope(kGerman);
    State().DebugMode = true;
    OptionsForm().ChkWhatsleft->setChecked(true);
    State().MaxMB = 1000;
    State().PeriodLength = 30;
    Prime(1000000, 0);
    // Label and state get the same text, so that the old reading is the same wherever the tick
    // takes it from.
    MainForm().lblwhatsLeft->setText(QStringLiteral("500 MB (50,0 %) Left."));
    State().VolumeLeftText = MainForm().lblwhatsLeft->text().toStdString();
    State().LoggedVolumeCache = 0;  // must query, and the database is gone
    MoveDatabaseAway();
    ActiveTick(5000, 0);
    EXPECT_EQ(MainForm().lblwhatsLeft->text(), QStringLiteral("500 MB (50,0 %) Left."));
    EXPECT_EQ(MainForm().LblUp->text(),
              QStringLiteral("U: 0,0 - D: 10,0 kBps. (Avg: 10,0 - Max: 10,0)"));
    EXPECT_EQ(TrayTip(), QStringLiteral("4,9 KB - Avg: 10,0 kBps. - 500 MB (50,0 %) Left."));
    EXPECT_TRUE(QString::fromStdString(folder_->TraceText()).contains(QStringLiteral("volume left")));
    BringDatabaseBack();
    Step();
    // Only 5000 bytes were counted and nothing is logged, so the whole limit is left. The failure
    // did not stick: the next tick works the text out again.
    EXPECT_EQ(MainForm().lblwhatsLeft->text(), QStringLiteral("1000 MB (100,0 %) Left."));
}

TEST_F(TickTest, TheTimerRunsAgainAfterASaveInTheTick) {
    Prime(3000000000ull, 0);
    QTimer& timer = *MainForm().TmrCheckit;
    timer.start();
    // One byte past 2000000000, the volume at which a tick saves.
    State().RecvBase = 3000000000.0 - 2000000001.0;
    Step();
    EXPECT_EQ(folder_->LogRows().size(), 1u);
    EXPECT_TRUE(timer.isActive());
    // The interval has to survive the save as well, since 500 ms is the half second the rates are
    // reckoned with.
    EXPECT_EQ(timer.interval(), 500);
    timer.stop();
}

TEST_F(TickTest, ASaveThatKeepsFailingIsSaidOnceInABox) {
    std::vector<QString> boxes;
    // Answers every box with Ok so that none waits for a user, and collects the texts by
    // reference.
    platform::SetMessageHandler([&boxes](platform::MsgIcon icon, const QString& title,
                                         const QString& text, platform::MsgButtons) {
        EXPECT_EQ(icon, platform::MsgIcon::Critical);
        EXPECT_EQ(title, QStringLiteral("Bytewell"));
        boxes.push_back(text);
        return platform::MsgAnswer::Ok;
    });
    Prime(3000000000ull, 0);
    // Past the 2 GB cap every tick saves, and the database is gone.
    State().RecvBase = 3000000000.0 - 2000000001.0;
    MoveDatabaseAway();
    for (int i = 0; i < 4; ++i) {
        Step();
        // Lets a box that was queued during the tick come up, so that a repeated one would be
        // counted.
        QCoreApplication::processEvents();
    }
    // The database and the message handler are put back before the first ASSERT. A failing ASSERT
    // leaves the test at once, and the handler would then refer to a vector that no longer exists.
    BringDatabaseBack();
    platform::SetMessageHandler({});
    ASSERT_EQ(boxes.size(), 1u) << "once, not at every tick";
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("The traffic could not be written")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("Bytewell.mdb"))) << boxes[0].toStdString();
}

// The one test that neither primes nor steps: the ticks have to come from the window's timer
// through the event loop.
TEST_F(TickTest, TheMonitorWindowsTimerDrivesTheTick) {
    table_ = {{2, "eth0", 1000, 0}};
    QTimer& timer = *MainForm().TmrCheckit;
    timer.start();
    QElapsedTimer waited;
    waited.start();
    // Ends as soon as two readings were taken, about a second at 500 ms each; the five seconds are
    // the limit for a slow machine.
    while (reads_ < 2 && waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    timer.stop();
    EXPECT_GE(reads_, 2);
    EXPECT_EQ(Items(), QStringList{QStringLiteral("eth0")});
}
