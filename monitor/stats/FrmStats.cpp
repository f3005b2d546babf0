/*
 * Shows traffic summaries as a chart or a text report and remembers the user's choices. The
 * constructor creates the controls, sizes and lays out the window and then runs FillChart, which
 * later choices reach again through ChoiceClicked. FillChart reads one summary from the database
 * into the chart's grid; FilList reads it back from there, so the report follows the chart and
 * needs no query of its own. ChartBusy keeps a fill from starting another, and twips_ holds the
 * geometry that LayOut works from. CmdOK_Click stores the choices that the next window's first
 * fill restores.
 */
#include "stats/FrmStats.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <algorithm>
#include <exception>

#include "live/Forms.h"
#include "options/FrmOptions.h"
#include "platform/gui/Controls.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/ScreenFit.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "stats/chart/Chart.h"
#include "store/Statistics.h"
#include "store/TrafficDb.h"

namespace {

// The chart choices, per user: application "Bytewell", section "Chart".
const QString kKey23d = QStringLiteral("2D3D");
const QString kKeyChartLine = QStringLiteral("ChartLine");
const QString kKeyChartType = QStringLiteral("ChartType");
const QString kKeyStacked = QStringLiteral("Stacked");

// Both indexes depend on the order in which FillChart adds the entries. The settings hold the same
// indexes, so reordering a list also changes what a stored choice means.
constexpr int kLineIndex = 1;  // "Line" in LstChrtLine
constexpr int kFlatIndex = 1;  // "2D" in lst23d

// The report's columns were laid out this wide.
constexpr int kReportColumnTwips = 1800;

// QSettings cannot be copied; returning the unnamed object works because C++17 builds it directly
// in the caller.
QSettings ChartSettings() {
    return QSettings(QStringLiteral("Bytewell"), QStringLiteral("Bytewell"));
}

// A stored choice: the decimal text of a whole number that is an index of its
// list. Anything else (missing, not a number, out of range) is the first entry.
int StoredChoice(const QSettings& settings, const QString& key, int count) {
    bool ok = false;
    const int value =
        settings.value(QStringLiteral("Chart/") + key).toString().trimmed().toInt(&ok);
    // With three entries, "2" gives 2, while "3", "-1" and "abc" all give 0.
    return ok && value >= 0 && value < count ? value : 0;
}

// Kbit mode as the options dialog has it now, saved or not.
bool KbitMode() { return Live().Kilobit != 0; }

// Expects a line index of 0 or more; an index past "Line" counts as bars.
Chart::Type ChartTypeOf(bool flat, int line) {
    switch (line) {
        case 0:
            return flat ? Chart::Type::Area2d : Chart::Type::Area3d;
        case kLineIndex:
            return flat ? Chart::Type::Line2d : Chart::Type::Line3d;
        default:
            return flat ? Chart::Type::Bar2d : Chart::Type::Bar3d;
    }
}

// Lets a click on the "Stack" label tick its box, as on a box's own text.
class LabelClicks : public QObject {
  public:
    // The label is the parent, so this object is deleted with it and needs no other owner. The box
    // must live as long as the label does; here both are children of the same window.
    LabelClicks(QLabel* label, QCheckBox* box) : QObject(label), box_(box) {
        label->installEventFilter(this);
    }
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        // The event type is tested first because the cast to QMouseEvent is valid only for mouse
        // events. A disabled box lets the click pass on unhandled.
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && box_->isEnabled()) {
            box_->click();
            return true;
        }
        return false;
    }

  private:
    QCheckBox* box_;
};

}  // namespace

// CreateControls has to run first: LayOut returns at once without a chart, and FillChart uses the
// lists, the check box and the report.
FrmStats::FrmStats(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmStats"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(QLatin1String(kCaption));
    CreateControls();
    resize(TwipsToPixelsX(kDesignWidth), TwipsToPixelsY(kDesignHeight));
    KeepMinimumSize();
    LayOut();
    FillChart();
}

FrmStats::~FrmStats() = default;

void FrmStats::CreateControls() {
    // The twip geometry was laid out for an eight-point font.
    QFont designFont = font();
    designFont.setPointSizeF(8);
    setFont(designFont);

    // The chart and the report first, so the buttons lie above the chart.
    LogChart = new Chart(this);
    LogChart->setObjectName(QStringLiteral("LogChart"));
    Place(LogChart, 0, 600, 9255, 6615);

    LstData = new QTreeWidget(this);
    LstData->setObjectName(QStringLiteral("LstData"));
    LstData->setColumnCount(4);
    LstData->setHeaderLabels({QStringLiteral("Period"), QStringLiteral("Up"),
                              QStringLiteral("Down"), QStringLiteral("Total")});
    LstData->setRootIsDecorated(false);
    LstData->setItemsExpandable(false);
    LstData->setUniformRowHeights(true);
    LstData->setAllColumnsShowFocus(true);
    LstData->setSelectionMode(QAbstractItemView::SingleSelection);
    for (int c = 0; c < 4; ++c) LstData->setColumnWidth(c, TwipsToPixelsX(kReportColumnTwips));
    // Without this the fourth column would stretch to the list's edge. The four columns take 7200
    // of the list's 7335 twips.
    LstData->header()->setStretchLastSection(false);
    Place(LstData, 120, 720, 7335, 5175);
    // ReportShown asks whether the list was hidden, and a child not yet hidden counts as shown
    // even before its window appears. Without this line the first FillChart would take the report
    // as open.
    LstData->hide();

    const auto makeList = [this](const char* name) {
        auto* list = new QComboBox(this);
        list->setObjectName(QLatin1String(name));
        // The signal also comes when code changes the index, as when the first entries move it
        // from -1 to 0; ChartBusy holds those back.
        connect(list, &QComboBox::currentIndexChanged, this, [this] { ChoiceClicked(); });
        return list;
    };
    lst23d = makeList("lst23d");
    Place(lst23d, 120, 120, 855, 360);
    LstChrtLine = makeList("LstChrtLine");
    Place(LstChrtLine, 1080, 120, 855, 360);

    ChkStacked = new QCheckBox(this);
    ChkStacked->setObjectName(QStringLiteral("ChkStacked"));
    Place(ChkStacked, 2040, 240, 255, 300);
    connect(ChkStacked, &QCheckBox::stateChanged, this, [this] { ChoiceClicked(); });
    lblStack = new QLabel(QStringLiteral("Stack"), this);
    lblStack->setObjectName(QStringLiteral("lblStack"));
    Place(lblStack, 2280, 270, 735, 255);
    // The label owns the new object, so the pointer need not be kept.
    new LabelClicks(lblStack, ChkStacked);

    Label1 = new QLabel(QStringLiteral("Show:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Place(Label1, 4560, 180, 735, 255);
    LstChartPeriod = makeList("LstChartPeriod");
    Place(LstChartPeriod, 5400, 120, 3855, 360);

    const auto makeButton = [this](const char* name, const QString& text) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    BttReport = makeButton("BttReport", QStringLiteral("&Report"));
    BttReport->setToolTip(QStringLiteral("Toggle between Report & Chart view"));
    Place(BttReport, 7800, 5400, 1455, 495);
    connect(BttReport, &QPushButton::clicked, this, [this] { BttReport_Click(); });
    BttExport = makeButton("BttExport", QStringLiteral("&Export..."));
    Place(BttExport, 6000, 6000, 1455, 495);
    BttExport->hide();
    connect(BttExport, &QPushButton::clicked, this, [this] { BttExport_Click(); });
    CmdOK = makeButton("CmdOK", QStringLiteral("&OK"));
    CmdOK->setDefault(true);
    Place(CmdOK, 7800, 6000, 1455, 495);
    connect(CmdOK, &QPushButton::clicked, this, [this] { CmdOK_Click(); });
}

void FrmStats::Place(QWidget* control, int left, int top, int width, int height) {
    // LayOut reads positions and sizes back from this record in twips, so pixel rounding does not
    // build up from one resize to the next.
    twips_.insert(control, QRect(left, top, width, height));
    PlaceTwips(control, left, top, width, height);
}

// A control that was not placed gives a null rectangle.
QRect FrmStats::TwipsGeometry(const QWidget* control) const { return twips_.value(control); }

// Asks for the list's own hidden flag, not isVisible, which would also depend on whether the
// window itself is on screen.
bool FrmStats::ReportShown() const { return !LstData->isHidden(); }

void FrmStats::ChoiceClicked() {
    // FillChart fills the lists and may untick the box itself, and those signals arrive while it
    // runs. Without the test each of them would start a fill inside the fill.
    if (!ChartBusy) FillChart();
}

void FrmStats::ShowStackOption(bool shown) {
    ChkStacked->setVisible(shown);
    lblStack->setVisible(shown);
}

void FrmStats::FillChart() {
    const bool updating = updatesEnabled();
    setUpdatesEnabled(false);
    ChartBusy = true;
    // Each change to the chart below would ask for a repaint; with painting off they only mark the
    // picture stale.
    LogChart->SetRepaint(false);

    const bool kbit = KbitMode();

    // The lists are filled once per opening, so the speed entries keep the
    // unit kbit mode had then.
    if (lst23d->count() == 0 || LstChrtLine->count() == 0 || LstChartPeriod->count() == 0) {
        const QSettings settings = ChartSettings();
        if (lst23d->count() == 0) {
            lst23d->addItems({QStringLiteral("3D"), QStringLiteral("2D")});
            lst23d->setCurrentIndex(StoredChoice(settings, kKey23d, lst23d->count()));
        }
        if (LstChrtLine->count() == 0) {
            LstChrtLine->addItems(
                {QStringLiteral("Area"), QStringLiteral("Line"), QStringLiteral("Bars")});
            LstChrtLine->setCurrentIndex(
                StoredChoice(settings, kKeyChartLine, LstChrtLine->count()));
        }
        if (LstChartPeriod->count() == 0) {
            for (int i = 0; i < kSummaryCount; ++i)
                LstChartPeriod->addItem(
                    QString::fromStdString(SummaryTitle(static_cast<Summary>(i), kbit)));
            LstChartPeriod->setCurrentIndex(
                StoredChoice(settings, kKeyChartType, LstChartPeriod->count()));
            // The box is restored together with the period list, so once per window. With a count
            // of 2, a stored text other than "0" or "1" leaves it unticked.
            ChkStacked->setChecked(StoredChoice(settings, kKeyStacked, 2) != 0);
        }
    }

    LogChart->SetStacking(ChkStacked->isChecked());
    const int line = LstChrtLine->currentIndex();
    if (line >= 0) LogChart->SetChartType(ChartTypeOf(lst23d->currentIndex() == kFlatIndex, line));

    const int summary = LstChartPeriod->currentIndex();
    int series = 0;
    // This relies on the order of the Summary values: volumes come before SpeedPerDay, speeds from
    // it onwards. A speed has a single series, so there is nothing to stack.
    if (summary >= static_cast<int>(Summary::SpeedPerDay)) {
        ChkStacked->setChecked(false);
        ShowStackOption(false);
        series = 1;
    } else if (summary >= 0 && line == kLineIndex) {
        ChkStacked->setChecked(false);
        ShowStackOption(false);
        // Stacking was set above from the box as it stood before it was unticked, so it has to be
        // taken back here.
        LogChart->SetStacking(false);
        series = 3;
    } else if (summary >= 0) {
        if (!ReportShown()) ShowStackOption(true);
        // A stack leaves the total out, as its height already shows it: 10 up and 30 down reach
        // 40, and a total of 40 on top would make it 80.
        series = ChkStacked->isChecked() ? 2 : 3;
    }

    QString failure;
    if (summary >= 0) {
        try {
            platform::DbConnection db = OpenTrafficDb();
            SummaryRequest request;
            request.summary = static_cast<Summary>(summary);
            request.kbitMode = kbit;
            // Has to agree with series, because the loops below read that many labels and values
            // from the table.
            request.withTotal = series == 3;
            const MonitorState& state = State();
            // Traffic counted beyond the base goes along with the request: a total of 700 with a
            // base of 500 adds 200.
            request.unsavedSent = state.SentTotal - state.SentBase;
            request.unsavedReceived = state.RecvTotal - state.RecvBase;
            request.today = platform::CurrentLocalTime().GetDate();
            const SummaryTable table = ReadSummary(db, request);
            db.Close();

            // The sizes come before the contents, since SetRow and SetColumn ignore positions
            // outside the grid. The chart counts from 1 and the table from 0, hence the "- 1" in
            // the indexes.
            LogChart->SetColumnCount(series);
            LogChart->SetRowCount(table.RowCount());
            for (int r = 1; r <= table.RowCount(); ++r) {
                LogChart->SetRow(r);
                LogChart->SetRowLabel(QString::fromStdString(table.periods[r - 1]));
                for (int c = 1; c <= series; ++c) {
                    LogChart->SetColumn(c);
                    LogChart->SetColumnLabel(QString::fromStdString(table.series[c - 1]));
                    LogChart->SetData(table.values[r - 1][c - 1]);
                }
            }
            chartHasRows_ = table.RowCount() > 0;
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failure = QStringLiteral("Unknown error.");
        }
        if (!failure.isEmpty()) {
            // What the chart held belongs to other choices; it must not be
            // shown under these.
            LogChart->SetRowCount(0);
            chartHasRows_ = false;
        }
        // A chart without rows is hidden instead of standing empty. While the report is open the
        // chart stays hidden either way, and BttReport_Click uses chartHasRows_ on the way back.
        if (!ReportShown()) LogChart->setVisible(chartHasRows_);
    }

    LogChart->Refresh();
    // The report copies the chart's grid, so it has to follow the fill. After a failure the grid
    // has no rows, and the report is emptied too.
    if (ReportShown()) FilList();
    ChartBusy = false;
    // Turning painting on again asks for one update that covers all the changes above.
    LogChart->SetRepaint(true);
    setUpdatesEnabled(updating);

    // The message waits until ChartBusy is off and painting is restored, so the window behind the
    // box is up to date and responds again.
    if (!failure.isEmpty()) {
        platform::ShowMessage(this, platform::MsgIcon::Critical, QStringLiteral("Statistics"),
                              QStringLiteral("The statistics could not be read.\n") + failure);
    }
}

void FrmStats::ClearReport() {
    LstData->clear();
    // Let the cleared list show; input waits until the handler is done, so a
    // click cannot close the window under it.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void FrmStats::FilList() {
    ClearReport();
    SummaryTable grid;
    // Rebuilds a SummaryTable from the chart, so the report shows the values the chart holds,
    // including a 0 where SetData replaced a value that was not finite.
    for (int c = 1; c <= LogChart->ColumnCount(); ++c)
        grid.series.push_back(LogChart->ColumnLabel(c).toStdString());
    for (int r = 1; r <= LogChart->RowCount(); ++r) {
        grid.periods.push_back(LogChart->RowLabel(r).toStdString());
        std::vector<double> values;
        for (int c = 1; c <= LogChart->ColumnCount(); ++c) values.push_back(LogChart->Data(r, c));
        grid.values.push_back(values);
    }
    const Report report = MakeReport(grid, platform::UserRegion());
    const auto qt = [](const std::vector<std::string>& line) {
        QStringList cells;
        for (const std::string& cell : line) cells << QString::fromStdString(cell);
        return cells;
    };
    QList<QTreeWidgetItem*> items;
    for (const std::vector<std::string>& cells : report.rows) {
        const QStringList row = qt(cells);
        auto* item = new QTreeWidgetItem(row);
        // Starts at 1: the period in column 0 stays left-aligned, the figures go to the right.
        for (int c = 1; c < row.size(); ++c)
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        items << item;
    }
    // The list takes ownership of the items; adding them in one call spares the view an insertion
    // per row.
    LstData->addTopLevelItems(items);
    LstData->setHeaderLabels(qt(report.headers));
    for (int c = 1; c < 4; ++c)
        LstData->headerItem()->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
}

void FrmStats::BttReport_Click() {
    if (!ReportShown()) {
        // Unticking refills the chart unstacked, so a volume report always
        // has its "Total" column.
        ChkStacked->setChecked(false);
        // Unticking the box runs FillChart at once, but the report does not count as shown yet, so
        // that fill leaves the list alone. A box that was already unticked sends no signal, and
        // the grid is then used as it stands.
        FilList();
        LogChart->hide();
        LstData->show();
        // Both captions carry the mnemonic R, so the same key switches back and forth.
        BttReport->setText(QStringLiteral("G&raph"));
        lblStack->hide();
        lst23d->hide();
        LstChrtLine->hide();
        ChkStacked->hide();
        BttExport->show();
    } else {
        ClearReport();
        LogChart->setVisible(chartHasRows_);
        LstData->hide();
        BttReport->setText(QStringLiteral("&Report"));
        lst23d->show();
        LstChrtLine->show();
        BttExport->hide();
        const int summary = LstChartPeriod->currentIndex();
        const int line = LstChrtLine->currentIndex();
        // The same rule as in FillChart: stacking is offered for volumes drawn as areas or bars,
        // not for speeds or lines.
        ShowStackOption(summary >= 0 && summary < static_cast<int>(Summary::SpeedPerDay) &&
                        line != kLineIndex && line >= 0);
    }
}

void FrmStats::BttExport_Click() { OptionsForm().DrawAttentionToExport(); }

void FrmStats::CmdOK_Click() {
    QSettings settings = ChartSettings();
    // The group puts "Chart/" before each key, which is the path StoredChoice reads; the numbers
    // are written as decimal text, as it expects. Closing the window any other way stores nothing.
    settings.beginGroup(QStringLiteral("Chart"));
    settings.setValue(kKey23d, QString::number(lst23d->currentIndex()));
    settings.setValue(kKeyChartLine, QString::number(LstChrtLine->currentIndex()));
    settings.setValue(kKeyChartType, QString::number(LstChartPeriod->currentIndex()));
    settings.setValue(kKeyStacked, QString::number(ChkStacked->isChecked() ? 1 : 0));
    settings.endGroup();
    settings.sync();
    // Comes last, because the window deletes itself once it is closed.
    close();
}

void FrmStats::KeepMinimumSize() {
    // The smallest size counts the title bar and borders; the frame is known
    // once the window manager has framed the window.
    const QSize frame = frameGeometry().size() - size();
    // On a screen smaller than that, as small as the screen.
    const QSize area = AvailableArea(*this).size();
    const int width = area.isEmpty() ? kMinWidth : std::min(kMinWidth, area.width());
    const int height = area.isEmpty() ? kMinHeight : std::min(kMinHeight, area.height());
    const QSize minimum(std::max(0, width - frame.width()), std::max(0, height - frame.height()));
    // Setting a minimum can resize the window and lead back here through resizeEvent; the
    // comparison ends that loop.
    if (minimumSize() != minimum) setMinimumSize(minimum);
}

void FrmStats::LayOut() {
    if (!LogChart) return;
    const bool updating = updatesEnabled();
    setUpdatesEnabled(false);
    // The earlier states are restored at the end instead of being switched on, since a layout can
    // run while FillChart has painting off.
    const bool repainting = LogChart->Repaint();
    LogChart->SetRepaint(false);

    // W and H are the outer size, title bar and borders included.
    const int W = PixelsToTwipsX(frameGeometry().width());
    const int H = PixelsToTwipsY(frameGeometry().height());
    const auto move = [this](QWidget* control, int left, int top) {
        QRect& twips = twips_[control];
        twips.moveTo(left, top);
        PlaceTwips(control, left, top, twips.width(), twips.height());
    };

    // At the design height of 7195 the chart is 6395 twips tall and ends at 6995. In a window
    // under 800 twips high it keeps its last place.
    if (H - 800 >= 0) {
        twips_[LogChart] = QRect(0, 600, W, H - 800);
        // The frame's part of the outer size lies outside the client area; the
        // chart keeps its drawing within what can be seen.
        LogChart->setGeometry(
            0, TwipsToPixelsY(600), std::min(TwipsToPixelsX(W), width()),
            std::max(0, std::min(TwipsToPixelsY(H - 800), height() - TwipsToPixelsY(600))));
    }
    const QRect ok = twips_.value(CmdOK);
    // At the design size this gives 9755 - 1455 - 500 = 7800 and 7195 - 495 - 700 = 6000, the
    // place CreateControls used.
    move(CmdOK, W - ok.width() - 500, H - ok.height() - 700);
    move(BttReport, W - ok.width() - 500, H - ok.height() - 700 - ok.height() - 100);
    move(LstChartPeriod, W - twips_.value(LstChartPeriod).width() - 500,
         twips_.value(LstChartPeriod).top());
    // Reads the rectangle the line above has just moved, so the period list has to be placed
    // before its caption; BttExport depends on CmdOK in the same way.
    move(Label1, twips_.value(LstChartPeriod).left() - twips_.value(Label1).width() - 100,
         twips_.value(Label1).top());
    move(BttExport, twips_.value(BttExport).left(), twips_.value(CmdOK).top());

    // The legend shares the right-hand strip with the buttons, above them.
    LogChart->SetSideRoom(LogChart->width() - CmdOK->x() + TwipsToPixelsX(100));

    LogChart->SetRepaint(repainting);
    setUpdatesEnabled(updating);
}

void FrmStats::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    KeepMinimumSize();
    // Runs before LayOut because fitting may change the size that LayOut reads.
    FitOnceFramed();
    LayOut();
}

void FrmStats::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    KeepMinimumSize();
    FitOnceFramed();
}

void FrmStats::FitOnceFramed() {
    // The window was fitted to the screen before it was shown; the window
    // manager's title bar and borders come after, and may take it past the
    // screen's edge again. Later moves are the user's own.
    if (fittedInFrame_ || !isVisible() || frameGeometry() == geometry()) return;
    // Set before the fit, as the fit can move or resize the window and so come back here through
    // its events.
    fittedInFrame_ = true;
    FitToAvailableArea(*this);
}

void FrmStats::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    KeepMinimumSize();
    // The constructor laid the window out before it had a frame, so the outer size may differ now.
    LayOut();
}
