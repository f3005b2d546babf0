// The statistics window on offscreen forms, over a real database file with
// known rows, with its choices in the real QSettings under a temporary folder.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <functional>
#include <optional>
#include <string>

#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/WindowOps.h"
#include "options/FrmOptions.h"
#include "platform/gui/Controls.h"
#include "platform/gui/MessageBox.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "stats/FrmStats.h"
#include "stats/chart/Chart.h"
#include "store/TrafficDb.h"
#include "support/Desktop.h"
#include "support/Fixtures.h"

using fixtures::At;

namespace {

using fixtures::WaitFor;

// A double, so products such as 3 * kMB stay floating point; 1 MB is 1,048,576 bytes, and Insert
// casts the result to whole bytes.
constexpr double kMB = 1024.0 * 1024.0;

// QSettings finds its files once per program, so the whole program keeps its
// per-user settings in one temporary folder of its own.
class SettingsHome : public ::testing::Environment {
  public:
    // The variable has to be set before the first QSettings object looks for its files. GoogleTest
    // runs environments ahead of every test's SetUp, which gives that order.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    }
    // On Unix the native format puts the file at organisation/application.conf below the
    // configuration folder, and both names are "Bytewell" here. Reading the variable back lets
    // this be static, with no access to the environment object.
    static QString File() {
        return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) +
               QStringLiteral("/Bytewell/Bytewell.conf");
    }

  private:
    // Lives as long as the environment object, so the settings folder outlasts every test and is
    // removed with it.
    QTemporaryDir dir_;
};

// A static initialiser, so the registration happens before main starts the tests. GoogleTest takes
// ownership of the environment and deletes it; the pointer is kept only to give the initialiser a
// variable.
[[maybe_unused]] const auto* const kSettingsHome =
    ::testing::AddGlobalTestEnvironment(new SettingsHome);

void Wait(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// One message box as the handler received it. The buttons asked for are not kept.
struct Box {
    platform::MsgIcon icon;
    QString title;
    QString text;
};

// Gives each test its own database folder, a clock fixed at noon on 20 December 2026 and a "Chart"
// settings group with nothing in it. Message boxes are collected in boxes_ instead of being shown,
// so a test can check both their content and that none appeared.
class StatsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.emplace();
        clock_.emplace(At("2026-12-20 12:00:00"));
        QSettings settings(QStringLiteral("Bytewell"), QStringLiteral("Bytewell"));
        // The settings file is shared by all tests of the program, so choices stored by an earlier
        // test are removed here. Without this the tests that expect the first entries would depend
        // on the order of running.
        settings.remove(QStringLiteral("Chart"));
        settings.sync();
        // Answers Ok at once, so an error box cannot stop the test waiting for a user. The lambda
        // captures this, so it must be taken out again before the fixture goes.
        platform::SetMessageHandler([this](platform::MsgIcon icon, const QString& title,
                                           const QString& text, platform::MsgButtons) {
            boxes_.push_back({icon, title, text});
            return platform::MsgAnswer::Ok;
        });
    }
    void TearDown() override {
        // The forms go first, while the handler, the fixed clock and the database folder they may
        // still use are in place. The rest is then released, with the folder last because it was
        // made first.
        UnloadAllForms();
        // Qt holds back deleteLater deletions until control returns to a suitable event loop, and
        // a test body has none. Sending the DeferredDelete events by hand destroys the closed
        // windows now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::SetMessageHandler({});
        clock_.reset();
        folder_.reset();
    }

    // Puts a choice in place before the window opens, as text under the "Chart" group. sync writes
    // it to the file at once.
    static void Store(const QString& key, const QString& value) {
        QSettings settings(QStringLiteral("Bytewell"), QStringLiteral("Bytewell"));
        settings.setValue(QStringLiteral("Chart/") + key, value);
        settings.sync();
    }
    // Gives an invalid QVariant when the key does not exist, so a test can tell "never stored"
    // from a stored 0 by calling isValid.
    static QVariant Stored(const QString& key) {
        QSettings settings(QStringLiteral("Bytewell"), QStringLiteral("Bytewell"));
        return settings.value(QStringLiteral("Chart/") + key);
    }
    // Adds one finished session of 60 seconds. Byte counts are cut to whole numbers, while avg
    // goes in unchanged.
    void Insert(const QString& start, double sent, double rcvd, double avg) const {
        folder_->InsertLogRow(At(start), At(start).addSecs(60), static_cast<qlonglong>(sent),
                              static_cast<qlonglong>(rcvd), avg);
    }
    // Rows on 18 and 20 December: 1 MB up, 2 MB down; 3 MB up, 4 MB down.
    void InsertTwoDays() const {
        Insert("2026-12-18 09:00:00", kMB, 2 * kMB, 10);
        Insert("2026-12-20 09:00:00", 3 * kMB, 4 * kMB, 30);
    }
    static FrmStats& Open() { return ShowStatsForm(); }

    // Rows and columns of the chart count from 1, so the loop includes RowCount itself. The
    // returned vector counts from 0: the value of row 1 is at index 0.
    static std::vector<double> Column(const Chart& chart, int column) {
        std::vector<double> values;
        for (int r = 1; r <= chart.RowCount(); ++r) values.push_back(chart.Data(r, column));
        return values;
    }
    static QStringList RowLabels(const Chart& chart) {
        QStringList labels;
        for (int r = 1; r <= chart.RowCount(); ++r) labels << chart.RowLabel(r);
        return labels;
    }
    static QStringList ColumnLabels(const Chart& chart) {
        QStringList labels;
        for (int c = 1; c <= chart.ColumnCount(); ++c) labels << chart.ColumnLabel(c);
        return labels;
    }
    static QStringList Entries(const QComboBox* list) {
        QStringList entries;
        for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
        return entries;
    }
    // Reads every column of each row, also those without text, so a speed report gives rows of
    // four cells with two blank ones, such as "18/12", "10", "", "".
    static std::vector<QStringList> ReportRows(const QTreeWidget* list) {
        std::vector<QStringList> rows;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList row;
            for (int c = 0; c < list->columnCount(); ++c) row << list->topLevelItem(i)->text(c);
            rows.push_back(row);
        }
        return rows;
    }
    static QStringList Headers(const QTreeWidget* list) {
        QStringList headers;
        for (int c = 0; c < list->columnCount(); ++c) headers << list->headerItem()->text(c);
        return headers;
    }

    // Optional, so that SetUp decides when the folder and the clock are made and TearDown decides
    // the order in which they go.
    std::optional<fixtures::TempProgramFolder> folder_;
    std::optional<fixtures::FixedClock> clock_;
    // In order of appearance; several tests use its size to prove that an error was reported
    // exactly once.
    std::vector<Box> boxes_;
};

// Checks the texts and the first state of a window opened with no stored choices. All lists stand
// at index 0, which means a 3D area chart of the volume per day, not stacked.
TEST_F(StatsTest, OpensWithTheDesignTextsAndTheFirstChoices) {
    InsertTwoDays();
    FrmStats& stats = Open();
    EXPECT_EQ(stats.windowTitle(), "Bytewell, Keeps an eye on your downloads...");
    EXPECT_TRUE(stats.isVisible());
    EXPECT_FALSE(stats.isModal());
    EXPECT_FALSE(stats.ChartBusy);
    EXPECT_EQ(Entries(stats.lst23d), QStringList({"3D", "2D"}));
    EXPECT_EQ(Entries(stats.LstChrtLine), QStringList({"Area", "Line", "Bars"}));
    EXPECT_EQ(Entries(stats.LstChartPeriod),
              QStringList({"Volume Per Day (MB)", "Volume Per Week (GB)", "Volume Per Month (GB)",
                           "Volume Per Year (GB)", "Avg Speed per Day (kBps)",
                           "Avg Speed per Week (kBps)", "Avg Speed per Month (kBps)",
                           "Avg Speed per Year (kBps)"}));
    EXPECT_EQ(stats.lst23d->currentIndex(), 0);
    EXPECT_EQ(stats.LstChrtLine->currentIndex(), 0);
    EXPECT_EQ(stats.LstChartPeriod->currentIndex(), 0);
    EXPECT_FALSE(stats.ChkStacked->isChecked());
    EXPECT_EQ(stats.ChkStacked->text(), "");
    EXPECT_EQ(stats.lblStack->text(), "Stack");
    EXPECT_EQ(stats.Label1->text(), "Show:");
    EXPECT_EQ(stats.BttReport->text(), "&Report");
    EXPECT_EQ(stats.BttReport->toolTip(), "Toggle between Report & Chart view");
    EXPECT_EQ(stats.BttExport->text(), "&Export...");
    EXPECT_EQ(stats.CmdOK->text(), "&OK");
    EXPECT_TRUE(stats.CmdOK->isDefault());

    // Chart view: the chart and its options, no report and no export.
    EXPECT_TRUE(stats.LogChart->isVisible());
    EXPECT_FALSE(stats.LstData->isVisible());
    EXPECT_FALSE(stats.BttExport->isVisible());
    EXPECT_TRUE(stats.ChkStacked->isVisible());
    EXPECT_TRUE(stats.lblStack->isVisible());
    EXPECT_EQ(stats.LogChart->ChartType(), Chart::Type::Area3d);
    EXPECT_FALSE(stats.LogChart->Stacking());

    // Days with a gap, the newest at the right.
    EXPECT_EQ(RowLabels(*stats.LogChart), QStringList({"18/12", "19/12", "20/12"}));
    EXPECT_EQ(ColumnLabels(*stats.LogChart), QStringList({"Upload", "Download", "Total"}));
    // 19 December has no session in the log and still gets a row, with the value 0. The uploads
    // are therefore 1, 0 and 3 MB.
    EXPECT_EQ(Column(*stats.LogChart, 1), std::vector<double>({1, 0, 3}));
    // Column 3 is upload plus download: 1 + 2 = 3, then 0 for the gap, then 3 + 4 = 7.
    EXPECT_EQ(Column(*stats.LogChart, 3), std::vector<double>({3, 0, 7}));
    EXPECT_TRUE(boxes_.empty());
}

// Stores "2D", "Bars", "Volume Per Month (GB)" and a ticked stack box by their indexes, then
// checks that the lists and the chart both follow them.
TEST_F(StatsTest, TheStoredChoicesAreRestoredWithoutASecondFill) {
    InsertTwoDays();
    Store("2D3D", "1");
    Store("ChartLine", "2");
    Store("ChartType", "2");
    Store("Stacked", "1");
    FrmStats& stats = Open();
    EXPECT_EQ(stats.lst23d->currentIndex(), 1);
    EXPECT_EQ(stats.LstChrtLine->currentIndex(), 2);
    EXPECT_EQ(stats.LstChartPeriod->currentIndex(), 2);
    EXPECT_TRUE(stats.ChkStacked->isChecked());
    EXPECT_EQ(stats.LogChart->ChartType(), Chart::Type::Bar2d);
    EXPECT_TRUE(stats.LogChart->Stacking());
    // A stacked chart has no "Total" series, so only two columns remain.
    EXPECT_EQ(ColumnLabels(*stats.LogChart), QStringList({"Upload", "Download"}));
    EXPECT_EQ(RowLabels(*stats.LogChart), QStringList({"12/2026"}));
    // Both sessions fall in December, so they share one row: 2 MB + 4 MB = 6 MB, which is 6 / 1024
    // GB.
    EXPECT_EQ(Column(*stats.LogChart, 2), std::vector<double>({6.0 / 1024}));
}

// Runs the test below once for each text, with the same text stored under all four keys.
class StoredChoiceTest : public StatsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StoredChoiceTest, AChoiceThatIsNoIndexOfItsListIsTheFirstEntry) {
    for (const char* key : {"2D3D", "ChartLine", "ChartType", "Stacked"}) Store(key, GetParam());
    FrmStats& stats = Open();
    EXPECT_EQ(stats.lst23d->currentIndex(), 0);
    EXPECT_EQ(stats.LstChrtLine->currentIndex(), 0);
    EXPECT_EQ(stats.LstChartPeriod->currentIndex(), 0);
    EXPECT_FALSE(stats.ChkStacked->isChecked());
    EXPECT_TRUE(boxes_.empty());
}

// The longest list has 8 entries, so "8" is one past its last index, and "2147483648" is one more
// than a 32-bit int can hold. The cases are named by their position, because GoogleTest allows
// only letters, digits and underscores in test names and "-1" or "1.5" would not do.
INSTANTIATE_TEST_SUITE_P(Values, StoredChoiceTest,
                         ::testing::Values("8", "-1", "abc", "", "1.5", "2147483648"),
                         [](const auto& info) { return std::to_string(info.index); });

// Makes the same four choices in three windows, closed by the title bar, by Escape and by OK. The
// two cancelled ones come first, so a value they stored would show up in the isValid checks before
// OK writes anything.
TEST_F(StatsTest, OkStoresTheFourChoicesAndOtherClosingStoresNothing) {
    {
        FrmStats& stats = Open();
        stats.lst23d->setCurrentIndex(1);
        stats.LstChrtLine->setCurrentIndex(2);
        stats.LstChartPeriod->setCurrentIndex(3);
        stats.ChkStacked->setChecked(true);
        // A QPointer turns null when its object is destroyed, so this proves that closing deletes
        // the window and does not merely hide it.
        QPointer<FrmStats> window = &stats;
        stats.close();  // the title bar
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(StatsForm(), nullptr);
        EXPECT_FALSE(Stored("2D3D").isValid());
    }
    {
        FrmStats& stats = Open();
        EXPECT_EQ(stats.lst23d->currentIndex(), 0);  // built afresh
        stats.LstChartPeriod->setCurrentIndex(3);
        stats.lst23d->setCurrentIndex(1);
        stats.LstChrtLine->setCurrentIndex(2);
        stats.ChkStacked->setChecked(true);
        // Sent straight to the window, so the test does not depend on which widget has the
        // keyboard focus.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&stats, &escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(StatsForm(), nullptr);
        EXPECT_FALSE(Stored("ChartType").isValid());
    }
    {
        FrmStats& stats = Open();
        // A yearly volume drawn as "Bars" may be stacked, so the tick set below survives until OK.
        // With "Line" or a speed summary the window would clear it.
        stats.LstChartPeriod->setCurrentIndex(3);
        stats.lst23d->setCurrentIndex(1);
        stats.LstChrtLine->setCurrentIndex(2);
        stats.ChkStacked->setChecked(true);
        stats.CmdOK->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(StatsForm(), nullptr);
    }
    // The per-user file holds the choices as decimal text.
    QFile file(SettingsHome::File());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains("[Chart]")) << text.toStdString();
    EXPECT_TRUE(text.contains("2D3D=1")) << text.toStdString();
    EXPECT_TRUE(text.contains("ChartLine=2")) << text.toStdString();
    EXPECT_TRUE(text.contains("ChartType=3")) << text.toStdString();
    EXPECT_TRUE(text.contains("Stacked=1")) << text.toStdString();

    // A new window, since the previous one was destroyed; its choices can only come from the file.
    FrmStats& again = Open();
    EXPECT_EQ(again.LstChartPeriod->currentIndex(), 3);
    EXPECT_EQ(again.lst23d->currentIndex(), 1);
    EXPECT_EQ(again.LstChrtLine->currentIndex(), 2);
    EXPECT_TRUE(again.ChkStacked->isChecked());
}

// Unloading all forms destroys the window like closing it does, and a changed choice is not saved
// on that way either.
TEST_F(StatsTest, TheShutDownsUnloadingReleasesTheWindowAndStoresNothing) {
    FrmStats& stats = Open();
    stats.lst23d->setCurrentIndex(1);
    QPointer<FrmStats> window = &stats;
    UnloadAllForms();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(StatsForm(), nullptr);
    EXPECT_FALSE(Stored("2D3D").isValid());
}

TEST_F(StatsTest, AClickOnTheStackLabelTicksItsBox) {
    InsertTwoDays();
    FrmStats& stats = Open();
    const QPoint middle = stats.lblStack->rect().center();
    // A press lists the left button among those held down, and a release no longer does, as with a
    // real click. Both go directly to the label, at its middle.
    QMouseEvent press(QEvent::MouseButtonPress, middle, stats.lblStack->mapToGlobal(middle),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, middle, stats.lblStack->mapToGlobal(middle),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(stats.lblStack, &press);
    QApplication::sendEvent(stats.lblStack, &release);
    EXPECT_TRUE(stats.ChkStacked->isChecked());
    // The tick must also refill the chart: the three series become two once "Total" is dropped.
    EXPECT_EQ(stats.LogChart->ColumnCount(), 2);
}

TEST_F(StatsTest, OpeningAnOpenWindowShowsItWithoutRefilling) {
    InsertTwoDays();
    FrmStats& stats = Open();
    // Written behind the open window's back. A refill would turn the 0 of 19 December into 1, so
    // the unchanged 1, 0, 3 below shows that the old data was kept.
    Insert("2026-12-19 09:00:00", kMB, kMB, 1);
    stats.hide();
    FrmStats& again = Open();
    EXPECT_EQ(&again, &stats);
    EXPECT_TRUE(again.isVisible());
    EXPECT_EQ(Column(*stats.LogChart, 1), std::vector<double>({1, 0, 3}));
    // The menu item opens the same window.
    MP_ShoWAll_Click();
    EXPECT_EQ(StatsForm(), &stats);
}

// The traffic of the running session is the total minus the base: 2 MB sent and 6 MB received. It
// is added to the newest row of a volume summary and leaves the speed summaries alone.
TEST_F(StatsTest, TheRunningSessionCountsInTheNewestVolumeRowOnly) {
    InsertTwoDays();
    State().SentBase = 1000;
    State().SentTotal = 1000 + 2 * kMB;
    State().RecvBase = 5000;
    State().RecvTotal = 5000 + 6 * kMB;
    FrmStats& stats = Open();
    // Only 20 December grows: 3 + 2 = 5 up, 4 + 6 = 10 down and 15 in total. The earlier days keep
    // their logged values.
    EXPECT_EQ(Column(*stats.LogChart, 1), std::vector<double>({1, 0, 5}));
    EXPECT_EQ(Column(*stats.LogChart, 2), std::vector<double>({2, 0, 10}));
    EXPECT_EQ(Column(*stats.LogChart, 3), std::vector<double>({3, 0, 15}));
    stats.LstChartPeriod->setCurrentIndex(4);
    // The daily average speeds are those of the log, untouched by the running session.
    EXPECT_EQ(Column(*stats.LogChart, 1), std::vector<double>({10, 0, 30}));
    stats.LstChartPeriod->setCurrentIndex(2);
    // The month collects 2 + 4 MB from the log and 6 MB from the session, 12 MB in all, shown in
    // GB.
    EXPECT_EQ(Column(*stats.LogChart, 2), std::vector<double>({12.0 / 1024}));
}

// The unit is read at two different moments. The values ask the check box at each fill, while the
// texts of the period list are made once when the window opens.
TEST_F(StatsTest, KbitModeCountsAtEveryFillButTheEntriesKeepTheirOpeningUnit) {
    InsertTwoDays();
    SetCheckValue(OptionsForm().Chkkbits, 1);
    Store("ChartType", "4");
    FrmStats& stats = Open();
    EXPECT_EQ(stats.LstChartPeriod->itemText(4), "Avg Speed per Day (Kbps)");
    EXPECT_EQ(stats.LstChartPeriod->itemText(7), "Avg Speed per Year (Kbps)");
    // With the box ticked, the logged speeds are multiplied by 8.192: 10 becomes 81.92 and 30
    // becomes 245.76.
    EXPECT_EQ(Column(*stats.LogChart, 1), std::vector<double>({10 * 8.192, 0, 30 * 8.192}));

    SetCheckValue(OptionsForm().Chkkbits, 0);  // changed in the dialog, not saved
    stats.LstChartPeriod->setCurrentIndex(6);
    // The month averages the two sessions, (10 + 30) / 2 = 20, without the factor, although the
    // entry checked next still says Kbps.
    EXPECT_EQ(Column(*stats.LogChart, 1), std::vector<double>({20}));
    EXPECT_EQ(stats.LstChartPeriod->itemText(6), "Avg Speed per Month (Kbps)");
}

// The first three values after the name are the choices a test makes; the rest is what the window
// must show afterwards.
struct LayoutCase {
    const char* name;
    int summary;
    int line;
    bool stacked;
    // Volumes have 3 series, or 2 when stacked because "Total" is left out; speeds have 1.
    int series;
    bool stackShown;
    // The state of the box after the last fill, which can differ from the tick the test set.
    bool stackedAfter;
    // The chart's own stacking flag, kept apart from the box because the two can disagree, as in
    // SpeedHasOneSeries.
    bool chartStacked;
};

class SeriesLayoutTest : public StatsTest, public ::testing::WithParamInterface<LayoutCase> {};

// Applies the line style, the tick and the summary in that order, starting from a daily volume
// drawn as "Area". The summary comes last, so its fill decides the final layout.
TEST_P(SeriesLayoutTest, SeriesAndTheStackOptionFollowTheChoices) {
    const LayoutCase& c = GetParam();
    InsertTwoDays();
    FrmStats& stats = Open();
    stats.LstChrtLine->setCurrentIndex(c.line);
    stats.ChkStacked->setChecked(c.stacked);
    stats.LstChartPeriod->setCurrentIndex(c.summary);
    EXPECT_EQ(stats.LogChart->ColumnCount(), c.series);
    EXPECT_EQ(stats.ChkStacked->isVisible(), c.stackShown);
    EXPECT_EQ(stats.lblStack->isVisible(), c.stackShown);
    EXPECT_EQ(stats.ChkStacked->isChecked(), c.stackedAfter);
    EXPECT_EQ(stats.LogChart->Stacking(), c.chartStacked);
    EXPECT_FALSE(stats.ChartBusy);
}

// In VolumeLineIsNeverStacked the tick is set and must be gone again, with all 3 series shown. In
// SpeedHasOneSeries the tick is accepted first, for a volume, and the change to summary 4 then
// clears and hides the box while the chart's flag stays true.
const LayoutCase kLayoutCases[] = {
    {"VolumeArea", 0, 0, false, 3, true, false, false},
    {"VolumeAreaStacked", 0, 0, true, 2, true, true, true},
    {"VolumeBarsStacked", 3, 2, true, 2, true, true, true},
    {"VolumeLineIsNeverStacked", 1, 1, true, 3, false, false, false},
    {"SpeedHasOneSeries", 4, 0, true, 1, false, false, true},
    {"SpeedBars", 7, 2, false, 1, false, false, false},
};

// The name field becomes part of the test name, so each must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Choices, SeriesLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatsTest, TheChartTypeFollowsBothLists) {
    InsertTwoDays();
    FrmStats& stats = Open();
    // Indexed by the two lists in turn: the first index is 0 for 3D and 1 for 2D, the second is
    // area, line or bars.
    const Chart::Type expected[2][3] = {
        {Chart::Type::Area3d, Chart::Type::Line3d, Chart::Type::Bar3d},
        {Chart::Type::Area2d, Chart::Type::Line2d, Chart::Type::Bar2d}};
    for (int flat = 0; flat < 2; ++flat) {
        for (int line = 0; line < 3; ++line) {
            stats.lst23d->setCurrentIndex(flat);
            stats.LstChrtLine->setCurrentIndex(line);
            EXPECT_EQ(stats.LogChart->ChartType(), expected[flat][line]) << flat << line;
        }
    }
}

TEST_F(StatsTest, AnEmptyLogHidesTheChartForEverySummaryAndReportsNothing) {
    FrmStats& stats = Open();
    // The list already stands at 0, so the first round changes nothing and checks the fill made at
    // opening. The others each change the index and cause a fill of their own.
    for (int i = 0; i < 8; ++i) {
        stats.LstChartPeriod->setCurrentIndex(i);
        EXPECT_FALSE(stats.LogChart->isVisible()) << i;
        EXPECT_EQ(stats.LogChart->RowCount(), 0) << i;
    }
    stats.BttReport->click();
    EXPECT_TRUE(stats.LstData->isVisible());
    EXPECT_EQ(stats.LstData->topLevelItemCount(), 0);
    // Going back from the report would normally show the chart; with no rows it has to stay
    // hidden.
    stats.BttReport->click();
    EXPECT_FALSE(stats.LogChart->isVisible());
    EXPECT_TRUE(boxes_.empty());

    // Once the log has a row the chart shows again.
    Insert("2026-12-20 09:00:00", kMB, kMB, 1);
    // The loop left the list at index 7, so this is a real change and reads the log again, now
    // with one row.
    stats.LstChartPeriod->setCurrentIndex(0);
    EXPECT_TRUE(stats.LogChart->isVisible());
}

TEST_F(StatsTest, TheReportShowsTheGridUnstackedWithItsHeaders) {
    InsertTwoDays();
    // 65,536 bytes bring the uploads of 20 December to 3.0625 MB. That value is exact in binary
    // and lies halfway between two three-decimal numbers, so it tests the rounding: the report
    // shows 3.062, not 3.063. The speed of 30 keeps the average of that day at 30.
    Insert("2026-12-20 10:00:00", 1024 * 1024 / 16, 0, 30);  // 0.0625 MB up
    Store("Stacked", "1");
    FrmStats& stats = Open();
    // The test only means something from a stacked chart, so the start is asserted before the
    // report is opened.
    ASSERT_TRUE(stats.ChkStacked->isChecked());
    ASSERT_EQ(stats.LogChart->ColumnCount(), 2);

    stats.BttReport->click();
    EXPECT_TRUE(stats.ReportShown());
    // Opening the report clears the tick and fills again, which brings back the "Total" column
    // that the report needs.
    EXPECT_FALSE(stats.ChkStacked->isChecked());
    EXPECT_EQ(stats.LogChart->ColumnCount(), 3);
    EXPECT_FALSE(stats.LogChart->isVisible());
    EXPECT_TRUE(stats.LstData->isVisible());
    EXPECT_EQ(stats.BttReport->text(), "G&raph");
    // The casts give the four different widget classes one common type, which the braced list
    // needs.
    for (QWidget* hidden :
         {static_cast<QWidget*>(stats.lblStack), static_cast<QWidget*>(stats.lst23d),
          static_cast<QWidget*>(stats.LstChrtLine), static_cast<QWidget*>(stats.ChkStacked)})
        EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
    EXPECT_TRUE(stats.BttExport->isVisible());
    EXPECT_TRUE(stats.LstChartPeriod->isVisible());
    EXPECT_EQ(Headers(stats.LstData), QStringList({"Period", "Up", "Down", "Total"}));
    EXPECT_EQ(ReportRows(stats.LstData),
              std::vector<QStringList>({{"18/12", "1", "2", "3"},
                                        {"19/12", "0", "0", "0"},
                                        {"20/12", "3.062", "4", "7.062"}}));

    // A fill while the report is shown fills the report too; the stack
    // option stays hidden.
    stats.LstChartPeriod->setCurrentIndex(4);
    // A speed has one series, so the last two headers are blanked; the list keeps its four columns
    // and no old "Down" or "Total" remains above them.
    EXPECT_EQ(Headers(stats.LstData), QStringList({"Period", "Avg Down", "", ""}));
    EXPECT_EQ(ReportRows(stats.LstData),
              std::vector<QStringList>(
                  {{"18/12", "10", "", ""}, {"19/12", "0", "", ""}, {"20/12", "30", "", ""}}));
    stats.LstChartPeriod->setCurrentIndex(0);
    // A daily volume drawn as "Area" would show the stack box in chart view, so this checks that
    // the report takes precedence.
    EXPECT_FALSE(stats.ChkStacked->isVisible());

    stats.BttReport->click();
    EXPECT_FALSE(stats.ReportShown());
    // Going back to the chart empties the report list.
    EXPECT_EQ(stats.LstData->topLevelItemCount(), 0);
    EXPECT_TRUE(stats.LogChart->isVisible());
    EXPECT_EQ(stats.BttReport->text(), "&Report");
    EXPECT_TRUE(stats.lst23d->isVisible());
    EXPECT_TRUE(stats.LstChrtLine->isVisible());
    EXPECT_TRUE(stats.ChkStacked->isVisible());  // a volume drawn as "Area"
    EXPECT_FALSE(stats.BttExport->isVisible());

    stats.LstChrtLine->setCurrentIndex(1);
    stats.BttReport->click();
    stats.BttReport->click();
    EXPECT_FALSE(stats.ChkStacked->isVisible());  // "Line" hides it
}

TEST_F(StatsTest, TheReportWritesNumbersInTheUsersLocale) {
    // 1536 * 1024 bytes are 1.5 MB, and with 1000.25 MB down the total is 1001.75. The download is
    // above a thousand on purpose of the check: German writes a decimal comma, and no group
    // separator may appear.
    Insert("2026-12-20 09:00:00", 1536 * 1024, 1024 * 1024 * 1000.25, 12.3456);
    // A default-constructed QLocale is the program's current default, kept here to be put back
    // later.
    const QLocale previous;
    fixtures::UseLocale(QLocale(QLocale::German, QLocale::Germany));
    FrmStats& stats = Open();
    stats.BttReport->click();
    const std::vector<QStringList> rows = ReportRows(stats.LstData);
    // Restored before the assertion, because a failing ASSERT leaves the function at once and the
    // later tests would then run with German formats.
    fixtures::UseLocale(previous);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], QStringList({"20.12", "1,5", "1000,25", "1001,75"}));
}

TEST_F(StatsTest, ADatabaseErrorIsShownOnceAndLeavesTheWindowUsable) {
    InsertTwoDays();
    // Breaks only the weekly summary. The daily one shown at opening and the monthly one used at
    // the end still work.
    folder_->Execute("DROP VIEW DownloadPerWeek");
    FrmStats& stats = Open();
    ASSERT_TRUE(stats.LogChart->isVisible());
    stats.LstChartPeriod->setCurrentIndex(1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].icon, platform::MsgIcon::Critical);
    EXPECT_EQ(boxes_[0].title, "Statistics");
    EXPECT_TRUE(boxes_[0].text.startsWith("The statistics could not be read.\n"))
        << boxes_[0].text.toStdString();
    EXPECT_TRUE(boxes_[0].text.contains("DownloadPerWeek")) << boxes_[0].text.toStdString();
    // The failed fill has to undo its own temporary state as well: the busy flag is down and the
    // window accepts updates again, while the chart is emptied and hidden.
    EXPECT_FALSE(stats.ChartBusy);
    EXPECT_FALSE(stats.LogChart->isVisible());
    EXPECT_EQ(stats.LogChart->RowCount(), 0);
    EXPECT_TRUE(stats.updatesEnabled());
    EXPECT_TRUE(stats.LogChart->Repaint());

    // The report of the failed summary lists nothing; another summary works.
    stats.BttReport->click();
    EXPECT_EQ(stats.LstData->topLevelItemCount(), 0);
    // Opening the report of the failed summary adds no second message box.
    EXPECT_EQ(boxes_.size(), 1u);
    stats.LstChartPeriod->setCurrentIndex(2);
    EXPECT_EQ(stats.LstData->topLevelItemCount(), 1);
    EXPECT_EQ(boxes_.size(), 1u);
}

// Points the connection at a folder that does not exist before the window is built. One box
// appears, and the window still opens with its eight period entries, so the lists do not depend on
// the database.
TEST_F(StatsTest, AMissingDatabaseIsShownAtOpening) {
    State().ConnectionString =
        TrafficConnectionString((folder_->Folder() + "/missing").toStdString());
    FrmStats& stats = Open();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].icon, platform::MsgIcon::Critical);
    EXPECT_FALSE(stats.ChartBusy);
    EXPECT_TRUE(stats.isVisible());
    EXPECT_EQ(stats.LstChartPeriod->count(), 8);
}

// Positions are checked in twips, measured from the size of the whole frame and not of the client
// area. OK, for example, keeps 500 twips to the right edge: with W at 12000 its left would be
// 12000 - 1455 - 500 = 10045.
TEST_F(StatsTest, ResizingFollowsTheLayoutRules) {
    InsertTwoDays();
    FrmStats& stats = Open();
    stats.resize(800, 600);
    QCoreApplication::processEvents();
    const int W = PixelsToTwipsX(stats.frameGeometry().width());
    const int H = PixelsToTwipsY(stats.frameGeometry().height());
    // The chart takes the full width, starts 600 twips down and leaves 200 below itself in the
    // frame's height.
    EXPECT_EQ(stats.TwipsGeometry(stats.LogChart), QRect(0, 600, W, H - 800));
    EXPECT_EQ(stats.TwipsGeometry(stats.CmdOK), QRect(W - 1455 - 500, H - 495 - 700, 1455, 495));
    EXPECT_EQ(stats.TwipsGeometry(stats.BttReport),
              QRect(W - 1455 - 500, H - 495 - 700 - 495 - 100, 1455, 495));
    EXPECT_EQ(stats.TwipsGeometry(stats.LstChartPeriod), QRect(W - 3855 - 500, 120, 3855, 360));
    EXPECT_EQ(stats.TwipsGeometry(stats.Label1), QRect(W - 3855 - 500 - 735 - 100, 180, 735, 255));
    // Export follows the bottom edge only, with its left fixed at 6000. The report list and the
    // 2D/3D list checked next do not move at all.
    EXPECT_EQ(stats.TwipsGeometry(stats.BttExport), QRect(6000, H - 495 - 700, 1455, 495));
    EXPECT_EQ(stats.TwipsGeometry(stats.LstData), QRect(120, 720, 7335, 5175));
    EXPECT_EQ(stats.TwipsGeometry(stats.lst23d), QRect(120, 120, 855, 360));
    // The same place in pixels: 1955 is 1455 + 500 and 1195 is 495 + 700, the button's size plus
    // its margins.
    EXPECT_EQ(stats.CmdOK->geometry(), QRect(TwipsToPixelsX(W - 1955), TwipsToPixelsY(H - 1195),
                                             TwipsToPixelsX(1455), TwipsToPixelsY(495)));
    // The chart stays within the window.
    EXPECT_LE(stats.LogChart->geometry().right(), stats.rect().right());
    EXPECT_LE(stats.LogChart->geometry().bottom(), stats.rect().bottom());
}

TEST_F(StatsTest, TheWindowCannotBeMadeSmallerThan630By475Pixels) {
    FrmStats& stats = Open();
    stats.resize(300, 200);
    QCoreApplication::processEvents();
    // The limit holds for the frame, borders included, while minimumSize is that of the client
    // area. That is why adding 10 by 5 to the latter gives a frame of 640 by 480.
    EXPECT_EQ(stats.frameGeometry().size(), QSize(630, 475));
    // Above it, any size goes.
    stats.resize(stats.minimumSize() + QSize(10, 5));
    QCoreApplication::processEvents();
    EXPECT_EQ(stats.frameGeometry().size(), QSize(640, 480));
}

// With DblClickShowsStats set, the first double click on the tray icon opens the statistics and
// leaves the monitor window hidden; the second closes them.
TEST_F(StatsTest, TheDoubleClickOpensAndClosesTheWindowWhenItMeansTheChart) {
    FrmMain& monitor = MainForm();
    HookWindow(&monitor);
    State().DblClickShowsStats = true;
    EXPECT_TRUE(TrayCallback(QSystemTrayIcon::DoubleClick));
    ASSERT_NE(StatsForm(), nullptr);
    EXPECT_TRUE(StatsForm()->isVisible());
    EXPECT_FALSE(monitor.isVisible());
    // A changed choice, so that the check at the end can tell closing from OK, which would have
    // stored it.
    StatsForm()->lst23d->setCurrentIndex(1);
    EXPECT_TRUE(TrayCallback(QSystemTrayIcon::DoubleClick));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(StatsForm(), nullptr);
    EXPECT_FALSE(Stored("2D3D").isValid());  // closed, not OK'd
    UnhookWindow();
}

// Every look the label takes, as it takes it: bold or not, and its colour,
// with the time since the watch began.
class LabelLooks : public QObject {
  public:
    struct Look {
        qint64 at;
        bool bold;
        QColor colour;
    };
    // The clock starts and the filter is installed together, so times count from here. The look
    // the label already has is not recorded, only changes to it.
    explicit LabelLooks(QLabel* label) : label_(label) {
        clock_.start();
        label->installEventFilter(this);
    }
    // Font and palette changes arrive as separate events, so turning red and then bold gives two
    // looks. Returning false lets the label handle the event as usual.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
            const Look look{clock_.elapsed(), label_->font().bold(),
                            label_->palette().color(QPalette::WindowText)};
            // A change event that leaves weight and colour as they were adds no entry, which keeps
            // the number of looks predictable.
            if (looks.empty() || looks.back().bold != look.bold ||
                looks.back().colour != look.colour)
                looks.push_back(look);
        }
        return false;
    }
    std::vector<Look> looks;

  private:
    QLabel* label_;
    QElapsedTimer clock_;
};

TEST_F(StatsTest, ExportLeadsToTheOptionsDialogsFlashingExportLabel) {
    FrmStats& stats = Open();
    stats.BttReport->click();
    FrmOptions& options = OptionsForm();
    const QColor design = options.LblExport2->palette().color(QPalette::WindowText);
    const QString page = options.TbPages->tabText(options.TbPages->currentIndex());
    const QColor red(255, 0, 0);
    // The wait below takes the return to the design colour as the end of the flashing, so that
    // colour must differ from red.
    ASSERT_NE(design, red);
    ASSERT_FALSE(options.LblExport2->font().bold());

    // Installed before the click, because the first changes happen while the click is handled.
    LabelLooks watch(options.LblExport2);
    stats.BttExport->click();
    EXPECT_TRUE(options.isVisible());
    EXPECT_FALSE(options.isModal());
    EXPECT_EQ(options.TbPages->tabText(options.TbPages->currentIndex()), page);
    EXPECT_EQ(options.LblExport2->palette().color(QPalette::WindowText), red);
    EXPECT_TRUE(options.LblExport2->font().bold());

    ASSERT_TRUE(WaitFor([&] { return !watch.looks.empty() && watch.looks.back().colour == design; },
                        10000));
    // Red and regular, red and bold, then regular, bold and regular a second
    // apart (timers never fire early), then regular in the design colour.
    const std::vector<LabelLooks::Look>& looks = watch.looks;
    ASSERT_EQ(looks.size(), 6u);
    const bool bold[] = {false, true, false, true, false, false};
    for (std::size_t i = 0; i < looks.size(); ++i) {
        EXPECT_EQ(looks[i].bold, bold[i]) << i;
        EXPECT_EQ(looks[i].colour, i + 1 < looks.size() ? red : design) << i;
    }
    // Looks 1 to 5 are one second apart, so the first step takes about 1000 ms and all four about
    // 4000. The limits allow 10 ms less for reading the clock, and there is no upper limit, so a
    // slow machine does not fail the test.
    EXPECT_GE(looks[2].at - looks[1].at, 990);
    EXPECT_GE(looks[5].at - looks[1].at, 3990);
}

// The label is on the "General - Export" page: a dialog left on another page
// would flash it out of sight, beside nothing but "Clear Database".
TEST_F(StatsTest, ExportShowsTheExportPageWhateverPageTheOptionsDialogWasLeftOn) {
    FrmStats& stats = Open();
    stats.BttReport->click();
    FrmOptions& options = OptionsForm();
    // The dialog stays open between the rounds, so the later pages also check a dialog that is
    // already showing.
    for (const char* page : {"Reset", "Volume Left", "Adapters"}) {
        SCOPED_TRACE(page);
        for (int i = 0; i < options.TbPages->count(); ++i)
            if (options.TbPages->tabText(i) == QLatin1String(page))
                options.TbPages->setCurrentIndex(i);
        // The loop above changes nothing if no tab has this text, so a renamed page fails here
        // instead of making the rest pass by accident.
        ASSERT_EQ(options.TbPages->tabText(options.TbPages->currentIndex()), page);
        stats.BttExport->click();
        EXPECT_EQ(options.TbPages->tabText(options.TbPages->currentIndex()),
                  QStringLiteral("General - Export"));
        EXPECT_TRUE(options.LblExport2->isVisible());
        EXPECT_TRUE(options.TxtCsvFile->isVisible());
        EXPECT_TRUE(options.BttExport->isVisible());
        EXPECT_FALSE(options.BttClear->isVisible());
    }
}

}  // namespace

// --- On a small screen at twice the scale -----------------------------------
// The launcher runs this program again under Xvfb at QT_SCALE_FACTOR=2 on a
// 1024 x 600 screen whose work area leaves 24 pixels to a panel at the
// bottom: 512 x 288 pixels for the program, smaller than the statistics
// window's design size of 650 x 480.

TEST(StatsOnASmallScreen, RunsTheFitTestsUnderXvfbAtTwiceTheScale) {
    // The test starts this program a second time, so it runs only on the offscreen platform and is
    // skipped when a desktop is already there.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "already on a desktop";
    if (!fixtures::DesktopAvailable() ||
        QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty())
        GTEST_SKIP() << "xvfb-run or xprop missing";
    fixtures::DesktopOptions small;
    // An X server resets itself when its last client leaves, which would drop the property that
    // xprop sets. -noreset keeps it until the tests connect.
    small.server = QStringLiteral("-noreset -screen 0 1024x600x24");
    // The property holds x, y, width and height in device pixels, and 32c writes them as 32-bit
    // cardinals. 1024 by 576 at scale 2 gives the 512 by 288 the tests expect. If xprop fails, the
    // exit ends the run before the tests start on the full screen.
    small.prepare = QStringLiteral(
        "xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '0, 0, 1024, 576' || exit 3");
    small.environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    EXPECT_TRUE(fixtures::RanAndPassed(
        fixtures::RunOnADesktop(QStringLiteral("StatsSmallScreenXcb.*"), small)));
}

// Skips itself in an ordinary offscreen run. TearDown still runs after a skip and copes with it,
// since resetting an optional without a value does nothing.
class StatsSmallScreenXcb : public StatsTest {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs the xcb platform";
        StatsTest::SetUp();
    }
    // A widget's place on the screen.
    static QRect OnScreen(const QWidget* widget) {
        // mapToGlobal gives scaled coordinates like availableGeometry does, so the two can be
        // compared directly.
        return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
    }
};

TEST_F(StatsSmallScreenXcb, TheStatisticsWindowIsFittedSoItsOkButtonCanBeReached) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Everything after this relies on the work area having been taken over, so a wrong one ends
    // the test here.
    ASSERT_EQ(area, QRect(0, 0, 512, 288));
    InsertTwoDays();
    FrmStats& stats = Open();
    // The window system places and shows the window later than show returns; the frame is measured
    // only once the window is exposed.
    ASSERT_TRUE(WaitFor([&] { return stats.windowHandle() && stats.windowHandle()->isExposed(); }));
    EXPECT_TRUE(area.contains(stats.frameGeometry()))
        << stats.frameGeometry().width() << "x" << stats.frameGeometry().height();
    EXPECT_TRUE(area.contains(OnScreen(stats.CmdOK)));
    EXPECT_TRUE(area.contains(OnScreen(stats.BttReport)));
    // Its smallest size is no larger than the area either.
    EXPECT_LE(stats.minimumWidth(), area.width());
    EXPECT_LE(stats.minimumHeight(), area.height());
}

// On a screen whose free area is smaller than the options dialog, the
// dialog takes the area and its face scrolls: every control, OK included,
// can be reached, and the focus brings it into view.
TEST_F(StatsSmallScreenXcb, TheOptionsDialogIsFittedSoItsOkButtonCanBeReached) {
    const QString xprop = QStandardPaths::findExecutable(QStringLiteral("xprop"));
    if (xprop.isEmpty()) GTEST_SKIP() << "xprop missing";
    QScreen* screen = QGuiApplication::primaryScreen();
    // Takes the height in device pixels and waits until Qt has noticed the change. At scale 2 a
    // height of 400 is reported as 200 and 576 as 288.
    const auto setWorkArea = [&](int height) {
        QProcess::execute(xprop, {QStringLiteral("-root"), QStringLiteral("-f"),
                                  QStringLiteral("_NET_WORKAREA"), QStringLiteral("32c"),
                                  QStringLiteral("-set"), QStringLiteral("_NET_WORKAREA"),
                                  QStringLiteral("0, 0, 1024, %1").arg(height)});
        return WaitFor([&] { return screen->availableGeometry().height() == height / 2; });
    };
    // The controls the Tab key visits, in order.
    const auto tabOrder = [](QWidget& dialog) {
        QStringList order;
        // The focus chain is a ring, so the walk ends when it comes back to the dialog.
        for (QWidget* w = dialog.nextInFocusChain(); w && w != &dialog; w = w->nextInFocusChain())
            if (w->focusPolicy() & Qt::TabFocus)
                order << w->metaObject()->className() + QStringLiteral(" ") + w->objectName();
        return order;
    };
    QStringList orders[2];
    int run = 0;
    // Small first: the window manager-less desktop gives the focus to a
    // window that shows for the first time.
    for (int height : {400, 576}) {
        SCOPED_TRACE(height);
        ASSERT_TRUE(setWorkArea(height));
        const QRect area = screen->availableGeometry();
        FrmOptions& options = OptionsForm();
        // With a height of 400 the free area ends at 200, so this puts the dialog below it.
        // Fitting therefore has to move the window as well as shrink it.
        options.move(300, 200);
        MP_Options_Click();
        ASSERT_TRUE(WaitFor(
            [&] { return options.windowHandle() && options.windowHandle()->isExposed(); }));
        EXPECT_TRUE(area.contains(options.frameGeometry()))
            << options.frameGeometry().width() << "x" << options.frameGeometry().height()
            << " in " << area.width() << "x" << area.height();
        if (height == 400) {
            options.activateWindow();
            ASSERT_TRUE(WaitFor([&] { return options.isActiveWindow(); }));
            options.BttOK->setFocus();
            // Scrolling to the focused button may take a few events. The result is not checked
            // here because the expectations below decide.
            WaitFor([&] { return area.contains(OnScreen(options.BttOK)); });
        }
        const QRect ok = OnScreen(options.BttOK);
        EXPECT_TRUE(area.contains(ok));
        // Being on the screen is not enough, as a button scrolled out of view could still have
        // coordinates there; it must lie inside the dialog too.
        EXPECT_TRUE(QRect(options.mapToGlobal(QPoint(0, 0)), options.size()).contains(ok));
        orders[run++] = tabOrder(options);
        options.hide();
    }
    // Tab goes through the controls as on a large screen.
    EXPECT_EQ(orders[0], orders[1]);
    // Two empty lists would be equal as well, so this makes sure that there was something to
    // compare.
    EXPECT_GT(orders[0].size(), 10);
    // The screen is shared with the other tests of the run, so the full work area is put back
    // whatever height came last.
    ASSERT_TRUE(setWorkArea(576));
}
