/*
 * Builds the options dialog by hand, in twips, and carries its values between the controls, the
 * running program and the traffic database. A tab is no widget of its own: ShowPage shows and
 * hides sets of controls by the tab's caption. Check boxes, transparency, export path and adapter
 * list write to Live() as they change, while the volume fields and the autostart box take effect
 * only through BttOK_Click, which saves first and applies afterwards. A snapshot of the volume
 * texts tells edited fields from untouched ones, so a stored value survives unless the user
 * changed its text. The constructor must create, fill and fit the controls before it connects them
 * to Live().
 */
#include "options/FrmOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <optional>

#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/WindowOps.h"
#include "platform/Autostart.h"
#include "platform/gui/Controls.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/ScreenFit.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "startup/Trace.h"
#include "store/Quota.h"
#include "store/TrafficDb.h"

namespace {

// The captions double as page keys: ShowPage and the checks for the current page compare tab texts
// with them. Tabs are created from these same constants, so changing a caption here keeps both
// sides in step.
const QString kPageGeneral = QStringLiteral("General - Export");
const QString kPageAdapters = QStringLiteral("Adapters");
const QString kPageReset = QStringLiteral("Reset");
const QString kPageVolume = QStringLiteral("Volume Left");

// The export file's design path: "Downlog.csv" in the user's home folder.
QString DefaultCsvFile() { return QDir(QDir::homePath()).filePath(QStringLiteral("Downlog.csv")); }

// The index is DblClickState, which runs through 0, 1 and 2. A further caption also needs the
// modulo 3 in ChkDblClick_Click and LoadGeneralPage changed.
const char* const kDblClickCaptions[] = {
    "DblClick on Systray Icon : 'Monitor Window'",
    "DblClick on Systray Icon : 'Chart Window'",
    "DblClick on Systray Icon : 'Mini Monitor'",
};

// Upper bounds for ValidateField; the lower bound is 1 in each case. The first two are compared
// after rounding, the start day as typed, which is why it is a double.
constexpr int kMaxMBLimit = 5119999;
constexpr int kPeriodLimit = 365;
constexpr double kLastStartDay = 31;

// Client area of the dialog in twips, without the tab row.
constexpr int kDialogWidth = 5295;
// DesignSize adds the tab row's height, which is known only once the tab bar has its font.
constexpr int kDialogHeight = 3855;

// Reads in the default locale, so the decimal and grouping signs are the user's. Texts such as
// "inf" or "nan" can parse as numbers; the finite check turns them away before anyone rounds or
// compares them.
std::optional<double> ParseNumber(const QString& text) {
    bool ok = false;
    const double value = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The number rounded to a whole one, halves to the even neighbour; none when
// the text is no number or the result does not fit the range [low, high].
std::optional<std::int64_t> WholeValue(const QString& text, std::int64_t low, std::int64_t high) {
    const std::optional<double> value = ParseNumber(text);
    if (!value) return std::nullopt;
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range is checked on the
    // rounded value, so with low = 1 a text of 0.5 becomes 0 and fails, while 0.6 becomes 1 and
    // passes. The check must come before the cast, because converting a double that does not fit
    // is undefined.
    const double whole = std::nearbyint(*value);
    if (whole < static_cast<double>(low) || whole > static_cast<double>(high)) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

// The whole value of a text as an integer of type T; throws when it is no
// number or does not fit.
template <typename T>
T WholeOf(const QString& text) {
    // For a 16-bit T, 32767.4 rounds to 32767 and passes, while 32768 throws. Callers rely on the
    // exception: RefreshPreview traces it and BttOK_Click reports it.
    const auto value =
        WholeValue(text, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (!value)
        throw std::invalid_argument("\"" + text.toStdString() + "\" is not a whole number.");
    return static_cast<T>(*value);
}

// A stored number as the dialog shows it: the user's decimal separator, no
// digit grouping.
QString PlainNumberText(double number) {
    // The option is set on a local copy, so other users of the default locale still get grouping.
    // Fifteen significant digits bring a typical decimal such as 1500.5 back without binary noise.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(number, 'g', 15);
}

// The number a field shows; throws when it is none.
double NumberOf(const QString& text) {
    const std::optional<double> value = ParseNumber(text);
    if (!value) throw std::invalid_argument("\"" + text.toStdString() + "\" is not a number.");
    return *value;
}

// Unlike PlainNumberText this keeps the locale's digit grouping, so 5119999 reads 5,119,999 in US
// English. ParseNumber uses the same locale and takes the grouped text back.
QString WholeText(std::int64_t value) { return QLocale().toString(static_cast<qlonglong>(value)); }

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QLineEdit* MakeText(QWidget* parent, const char* name, const QString& text) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

QComboBox* MakeList(QWidget* parent, const char* name) {
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    return list;
}

// Override cursors form a stack, so each set needs exactly one restore. The flag lets BttOK_Click
// restore early, before a message box or hiding, and turns the destructor into a no-op then; on
// any other way out the destructor restores.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    void Restore() {
        if (active_) QApplication::restoreOverrideCursor();
        active_ = false;
    }

  private:
    bool active_ = true;
};

}  // namespace

FrmOptions::FrmOptions(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Options."));
    setModal(false);
    // The order matters from here on: the loaders need the controls, FitTexts measures the filled
    // lists, and the live connections come last so that design values do not reach Live() one at a
    // time while the page is being filled.
    CreateControls();
    LoadGeneralDesign();
    LoadVolumeDesign();
    FitTexts();
    // The first tab became current before its signal was connected, so no click has arranged the
    // pages yet; this call does it.
    ShowPage(kPageGeneral);
    // The dialog's loading puts its design values in place, also for the
    // core: an empty adapter list is rebuilt by the next tick.
    ConnectLiveSettings();
    // The signals report changes only, and the design values were set before the connections
    // existed, so they are copied over once by hand.
    StoreLiveSettings();
    KeepLoadedTexts();
}

void FrmOptions::LoadGeneralDesign() {
    SelectEntry(CboChartType, 0, nullptr);
    CboTransparent->clear();
    CboTransparent->addItems(
        {QStringLiteral("0"), QStringLiteral("25"), QStringLiteral("50"), QStringLiteral("75")});
    SelectEntry(CboTransparent, 0, nullptr);
    const bool translucent = IsWindows2000OrLater();
    CboTransparent->setVisible(translucent);
    LblTransparent->setVisible(translucent);
    // The state must match the box before the first click, since ChkDblClick_Click counts on from
    // it rather than from the box.
    DblClickState = static_cast<std::int16_t>(CheckValue(ChkDblClick));
}

// Adding entries to an empty list selects the first one and would start a preview, hence the
// blocked signals. Leaving the index at -1 makes the following selection a real change, so
// cboPeriodType_Click runs exactly once, through the signal.
void FrmOptions::LoadVolumeDesign() {
    cboPeriodType->blockSignals(true);
    cboPeriodType->clear();
    cboPeriodType->addItems(
        {QStringLiteral("Day(s)"), QStringLiteral("Week(s)"), QStringLiteral("Month(s)-d/mm")});
    cboPeriodType->setCurrentIndex(-1);
    cboPeriodType->blockSignals(false);
    const int periodType = State().PeriodType;
    // A period type outside the list falls back to entry 0: a stored 5 selects "Day(s)".
    SelectEntry(cboPeriodType, periodType >= 0 && periodType <= 2 ? periodType : 0,
                &FrmOptions::cboPeriodType_Click);
    // The correction is written back to State(), not just shown, so other readers of the start day
    // see the 1 as well.
    if (State().StartDay < 1 || State().StartDay > 31) State().StartDay = 1;
    TxtStartnthDay->setText(QString::number(State().StartDay));
}

// Must run after any code that sets these fields, or the program's own text would count as the
// user's edit.
void FrmOptions::KeepLoadedTexts() {
    for (const QLineEdit* field : {TxtMaxMB, Txtperiod, TxtStartnthDay})
        loadedTexts_.insert(field, field->text());
}

// Only the text is compared: a field changed and then typed back to its loaded text counts as
// untouched and keeps its stored value.
bool FrmOptions::Edited(const QLineEdit* field) const {
    return field->text() != loadedTexts_.value(field);
}

// The settings are copied first because the controls filled below write to Live() through their
// signals.
void FrmOptions::ShowStoredSettings() {
    const SettingValues values = CurrentSettings();
    LoadGeneralPage(values);
    LoadVolumeChecks(values);
    // The controls wrote every state they passed through; the settings are
    // what was read.
    Live() = values;
    // Comes after the assignment to Live(), because the list is filled from Live().Adapters and
    // not from the values at hand.
    LoadAdaptersPage();
    LoadVolumeFields(values);
    KeepLoadedTexts();
}

// ChkDblClick is stepped rather than set, since its handler advances DblClickState by one per
// change. From 0 to a stored 2 the box passes 1, and box and state arrive together. The limit of
// three steps ends the loop when the stored value is none the box can show.
void FrmOptions::LoadGeneralPage(const SettingValues& values) {
    // Each assignment runs the box's three-state cycle once, so the target
    // is reached through the states before it.
    for (int step = 0; step < 3 && CheckValue(ChkDblClick) != values.DblClick; ++step)
        SetCheckValue(ChkDblClick, (CheckValue(ChkDblClick) + 1) % 3);
    SetCheckValue(Chkkbits, values.Kilobit);
    CboTransparent->setCurrentIndex(values.MonitorTrans);
    // Without a stored path the field keeps its present text, which is the default file in the
    // home folder until something else is entered.
    if (values.ExportFolder) TxtCsvFile->setText(QString::fromStdString(*values.ExportFolder));
}

void FrmOptions::LoadVolumeChecks(const SettingValues& values) {
    SetCheckValue(ChkWhatsleft, values.WhatsLeft);
    SetCheckValue(ChkPlayMusic, values.PlayWav);
    SetCheckValue(ChkNotify, values.Notify);
}

// The texts go in before the period type, so that a preview started by a changed type reads the
// new numbers. Nothing is validated here: a stored value outside the limits is shown as it is.
void FrmOptions::LoadVolumeFields(const SettingValues& values) {
    TxtMaxMB->setText(PlainNumberText(values.MaxMB));
    Txtperiod->setText(QString::number(values.PeriodLength));
    // The fraction is dropped for display only: a stored 15.7 shows as 15, and as long as the
    // field is untouched StoreVolumePage leaves 15.7 in place.
    TxtStartnthDay->setText(QString::number(static_cast<int>(values.StartDay)));
    if (cboPeriodType->currentIndex() != values.PeriodType)
        cboPeriodType->setCurrentIndex(values.PeriodType);
}

// Leaves out the volume fields and the period type, which become settings only when OK is pressed.
void FrmOptions::StoreLiveSettings() {
    LiveSettings& live = Live();
    live.DblClick = CheckValue(ChkDblClick);
    live.Kilobit = CheckValue(Chkkbits);
    live.WhatsLeft = CheckValue(ChkWhatsleft);
    live.PlayWav = CheckValue(ChkPlayMusic);
    live.Notify = CheckValue(ChkNotify);
    live.MonitorTrans = CboTransparent->currentIndex();
    live.ExportFolder = TxtCsvFile->text().toStdString();
    StoreAdapterSelection();
}

void FrmOptions::ConnectLiveSettings() {
    // Every change of these controls counts at once, saved or not.
    const auto track = [this](QCheckBox* box, int LiveSettings::*setting) {
        // The value is read from the box, not from the signal's argument. For ChkDblClick the
        // click handler was connected earlier and may already have moved the box on, so the
        // argument can be stale while the box has settled.
        connect(box, &QCheckBox::stateChanged, this,
                [box, setting](int) { Live().*setting = CheckValue(box); });
    };
    track(ChkDblClick, &LiveSettings::DblClick);
    track(Chkkbits, &LiveSettings::Kilobit);
    track(ChkWhatsleft, &LiveSettings::WhatsLeft);
    track(ChkPlayMusic, &LiveSettings::PlayWav);
    track(ChkNotify, &LiveSettings::Notify);
    connect(CboTransparent, &QComboBox::currentIndexChanged, this,
            [](int index) { Live().MonitorTrans = index; });
    connect(TxtCsvFile, &QLineEdit::textChanged, this,
            [](const QString& text) { Live().ExportFolder = text.toStdString(); });
    connect(LstAdapters, &QListWidget::itemSelectionChanged, this,
            [this] { StoreAdapterSelection(); });
    // Selection signals do not cover rows that are added, removed, renamed or cleared, so the
    // model is watched too.
    QAbstractItemModel* items = LstAdapters->model();
    connect(items, &QAbstractItemModel::rowsInserted, this, [this] { StoreAdapterSelection(); });
    connect(items, &QAbstractItemModel::rowsRemoved, this, [this] { StoreAdapterSelection(); });
    connect(items, &QAbstractItemModel::modelReset, this, [this] { StoreAdapterSelection(); });
    connect(items, &QAbstractItemModel::dataChanged, this, [this] { StoreAdapterSelection(); });
}

// Each row is matched with the current live list through ListedAdapter, and the complete new list
// is handed over in one go. The flag stops this while LoadAdaptersPage fills the rows: every
// insertion would otherwise store a half-filled list while the live one is still being walked.
void FrmOptions::StoreAdapterSelection() {
    if (showingLive_) return;
    std::vector<Adapter> adapters;
    adapters.reserve(static_cast<std::size_t>(LstAdapters->count()));
    for (int i = 0; i < LstAdapters->count(); ++i) {
        const QListWidgetItem* item = LstAdapters->item(i);
        // Names travel as Latin-1 in both directions, here and in LoadAdaptersPage, so each byte
        // of a name comes back unchanged and the lookup by name works.
        adapters.push_back(ListedAdapter(Live().Adapters, item->text().toLatin1().toStdString(),
                                         item->isSelected()));
    }
    ChooseAdapters(std::move(adapters));
}

void FrmOptions::LoadAdaptersPage() {
    showingLive_ = true;
    LstAdapters->clear();
    for (const Adapter& adapter : Live().Adapters) {
        auto* item = new QListWidgetItem(
            QString::fromLatin1(adapter.Name.data(), static_cast<qsizetype>(adapter.Name.size())),
            LstAdapters);
        item->setSelected(adapter.Selected);
    }
    showingLive_ = false;
}

FrmOptions::~FrmOptions() = default;

void FrmOptions::DrawAttentionToExport() {
    // Called again while the label is still flashing, the palette is already red; saving it then
    // would leave the label red for good. So the normal palette is taken only when no flashing is
    // under way.
    if (!exportAttention_ || !exportAttention_->isActive())
        exportLabelPalette_ = LblExport2->palette();
    QPalette red = exportLabelPalette_;
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    LblExport2->setPalette(red);
    // The label and the export are on the first page; left on another page,
    // the dialog would flash the label out of sight.
    for (int i = 0; i < TbPages->count(); ++i)
        if (TbPages->tabText(i) == kPageGeneral) TbPages->setCurrentIndex(i);
    // Fitting goes before showing so that the dialog does not first appear at a size the screen
    // cannot hold.
    FitToScreen();
    show();
    raise();
    activateWindow();
    QFont bold = LblExport2->font();
    bold.setBold(true);
    LblExport2->setFont(bold);
    // One timer is created on first use and kept. A later call restarts it and the count, so a
    // repeated request gets the full flashing time.
    if (!exportAttention_) {
        exportAttention_ = new QTimer(this);
        exportAttention_->setInterval(1000);
        exportAttention_->setTimerType(Qt::PreciseTimer);
        connect(exportAttention_, &QTimer::timeout, this, [this] { ExportAttentionStep(); });
    }
    exportAttentionSeconds_ = 0;
    exportAttention_->start();
}

// The label starts bold; seconds 1, 2 and 3 turn it normal, bold and normal. At second 4 the timer
// stops and both weight and colour are put back, whatever state the flashing was in.
void FrmOptions::ExportAttentionStep() {
    ++exportAttentionSeconds_;
    QFont font = LblExport2->font();
    if (exportAttentionSeconds_ < 4) {
        font.setBold(!font.bold());
        LblExport2->setFont(font);
        return;
    }
    exportAttention_->stop();
    font.setBold(false);
    LblExport2->setFont(font);
    LblExport2->setPalette(exportLabelPalette_);
}

// The label shows this text and a click opens the label's text, so what is displayed and what is
// opened cannot differ.
QString FrmOptions::WebAddress() { return QStringLiteral("https://bytewell.example/"); }

// The font comes before any control: children inherit it, and the tab row's height and the size
// hints depend on it. The tab strip comes next because it sets tabRowShift_, which SetTwips adds
// to the controls placed directly on the dialog.
void FrmOptions::CreateControls() {
    tabRowShift_ = 0;
    // The twip geometry was laid out for an eight-point font; points follow
    // the same logical DPI as twips, so the texts fit at any screen density.
    QFont designFont = font();
    designFont.setPointSizeF(8);
    setFont(designFont);

    CreateTabStrip();
    // The order makes the stacking and the tab order: the pages in the
    // frame, then what stands on the dialog above it.
    CreateGeneralPage();
    CreateResetPage();
    CreateVolumePage();
    CreateDblClickBox();
    CreateAdaptersPage();
    CreateDialogButtons();
    setFixedSize(DesignSize());
}

QSize FrmOptions::DesignSize() const {
    return {TwipsToPixelsX(kDialogWidth), TwipsToPixelsY(kDialogHeight) + tabRowShift_};
}

void FrmOptions::FitToScreen() {
    const QRect area = AvailableArea(*this);
    if (area.isEmpty()) return;
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    // Before the window has a frame both rectangles are equal and the margins are 0; FitOnceFramed
    // repeats the fitting when the real ones are known.
    const QSize margins(std::max(0, frame.width() - inner.width()),
                        std::max(0, frame.height() - inner.height()));
    const QSize room = area.size() - margins;
    const QSize design = DesignSize();
    // Without a scroller the fixed size from CreateControls still holds. With one, from an earlier
    // and smaller screen, the full size is set again and the face stays in the scroll area.
    if (design.width() <= room.width() && design.height() <= room.height()) {
        // The whole face fits: the dialog has its own fixed size.
        if (scroller_) setFixedSize(design);
    } else {
        ScrollTheFace();
        // Room for the scroll bar beside a face too high, below one too
        // wide, where the screen has it.
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
        // A vertical bar takes width and can by itself make a horizontal one necessary. Take a
        // face of 350 x 300, room for 355 x 250 and a bar of 16: the height does not fit, 350 + 16
        // = 366 exceeds 355, so both bars are counted and the whole is 366 x 316, shown at 355 x
        // 250.
        bool across = design.width() > room.width();
        const bool down = design.height() > room.height();
        across = across || design.width() + (down ? bar : 0) > room.width();
        const QSize whole(design.width() + (down ? bar : 0), design.height() + (across ? bar : 0));
        // Replacing the fixed size with a range lets the user enlarge the dialog up to the point
        // where no scrolling is needed, and no further.
        setMinimumSize(whole.boundedTo(room));
        setMaximumSize(whole);
        resize(whole.boundedTo(room));
    }
    FitToAvailableArea(*this);
    // Armed only while the dialog is not showing, because then the frame may still be to come.
    fitOnceFramed_ = !isVisible();
}

// The controls move, as they are, onto one face inside a scroll area: their
// places, stacking, visibility and tab order stay as they were.
void FrmOptions::ScrollTheFace() {
    if (scroller_) return;
    // The controls are collected first, since giving one a new parent changes the list of children
    // being walked. Child windows such as message boxes stay with the dialog.
    std::vector<QWidget*> controls;
    for (QObject* child : children())
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow())
            controls.push_back(static_cast<QWidget*>(child));
    auto* face = new QWidget;
    face->setObjectName(QStringLiteral("OptionsFace"));
    face->setFixedSize(DesignSize());
    for (QWidget* control : controls) {
        // Changing the parent hides a widget, so its state is kept and set again. isHidden tells
        // controls of other pages, hidden on purpose, from those that are merely invisible because
        // the dialog is not showing yet; isVisible could not.
        const bool hidden = control->isHidden();
        control->setParent(face);
        control->setHidden(hidden);
    }
    scroller_ = new QScrollArea(this);
    scroller_->setObjectName(QStringLiteral("OptionsScroller"));
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setFocusPolicy(Qt::NoFocus);
    scroller_->setWidget(face);
    scroller_->setGeometry(rect());
    // A child created in a window already on screen does not appear by itself.
    scroller_->show();
    // Keeps a control in view however it gets the focus. The scroller is the connection's context,
    // so the connection ends with it; the new widget is null when the focus leaves the program.
    connect(qApp, &QApplication::focusChanged, scroller_, [this, face](QWidget*, QWidget* now) {
        if (now && face->isAncestorOf(now)) scroller_->ensureWidgetVisible(now);
    });
}

void FrmOptions::FitOnceFramed() {
    // The title bar and borders come with the window manager, after the
    // dialog was fitted; they may take it past the screen's edge again.
    if (!fitOnceFramed_ || !isVisible() || frameGeometry() == geometry()) return;
    // Cleared before fitting, because the fitting moves and resizes the dialog and those events
    // lead back here.
    fitOnceFramed_ = false;
    FitToScreen();
}

void FrmOptions::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    FitOnceFramed();
}

void FrmOptions::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // No layout manages the dialog, so the scroll area has to be stretched to the new size by
    // hand.
    if (scroller_) scroller_->setGeometry(rect());
    FitOnceFramed();
}

void FrmOptions::CreateTabStrip() {
    pagePane_ = new QFrame(this);
    pagePane_->setFrameShape(QFrame::StyledPanel);
    pagePane_->setFrameShadow(QFrame::Raised);

    TbPages = new QTabBar(this);
    TbPages->setObjectName(QStringLiteral("TbPages"));
    TbPages->setDrawBase(false);
    TbPages->setExpanding(false);
    for (const QString& page : {kPageGeneral, kPageAdapters, kPageReset, kPageVolume})
        TbPages->addTab(page);
    // Records the strip's full design area, which FitTexts later uses as the limit for the frame;
    // the bar itself is then cut down to its row.
    Place(TbPages, 120, 120, 5055, 2895);
    // The tab strip's pages start below its tab row; the design places the
    // page contents as if the row took no room, so they move down by its height.
    const int rowHeight = TbPages->sizeHint().height();
    tabRowShift_ = rowHeight;
    TbPages->setGeometry(TwipsToPixelsX(120), TwipsToPixelsY(120), TwipsToPixelsX(5055), rowHeight);
    // The pane starts one pixel higher so that its border meets the tabs, and is one pixel taller
    // so that its lower edge stays in place.
    pagePane_->setGeometry(TwipsToPixelsX(120), TwipsToPixelsY(120) + rowHeight - 1,
                           TwipsToPixelsX(5055), TwipsToPixelsY(2895) + 1);
    pagePane_->lower();

    // The frame that the General - Export, Reset and Volume Left pages share.
    brGeneral = new QGroupBox(QStringLiteral("General Options - Export Logs."), this);
    brGeneral->setObjectName(QStringLiteral("brGeneral"));
    Place(brGeneral, 240, 240, 4215, 2655);
    // Connected after the tabs are added: the first tab emits currentChanged, and TbPages_Click
    // would then touch controls that do not exist yet.
    connect(TbPages, &QTabBar::currentChanged, this, [this](int) { TbPages_Click(); });
}

void FrmOptions::CreateGeneralPage() {
    Chkkbits = MakeCheck(brGeneral, "Chkkbits", QStringLiteral("Show Kbps - Mbps iso kBps."));
    Place(Chkkbits, 120, 600, 2775, 375);
    CboTransparent = MakeList(brGeneral, "CboTransparent");
    Place(CboTransparent, 120, 1060, 615, 315);
    LblTransparent = MakeLabel(brGeneral, "LblTransparent",
                               QStringLiteral("% Transparancy for 'Monitor Window'."));
    Place(LblTransparent, 800, 1090, 3015, 255);
    LblExport2 = MakeLabel(brGeneral, "LblExport2", QStringLiteral("Export Log :"));
    Place(LblExport2, 120, 1580, 975, 255);
    CboChartType = MakeList(brGeneral, "CboChartType");
    CboChartType->addItems({QStringLiteral("Per Day (MB)"), QStringLiteral("Per Week (GB)"),
                            QStringLiteral("Per Month (GB)"), QStringLiteral("Per Year (GB)")});
    Place(CboChartType, 1200, 1520, 2415, 315);
    TxtCsvFile = MakeText(brGeneral, "TxtCsvFile", DefaultCsvFile());
    Place(TxtCsvFile, 360, 2040, 2875, 375);
    BttBrowse = new QToolButton(brGeneral);
    BttBrowse->setObjectName(QStringLiteral("BttBrowse"));
    BttBrowse->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    BttBrowse->setToolTip(QStringLiteral("Browse"));
    Place(BttBrowse, 3240, 2040, 375, 375);
    BttExport = new QToolButton(brGeneral);
    BttExport->setObjectName(QStringLiteral("BttExport"));
    BttExport->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    BttExport->setToolTip(QStringLiteral("Export !"));
    Place(BttExport, 3720, 2040, 375, 375);
    // Not a stored setting: showEvent reads the box from the system's autostart entry and
    // StoreAutostart writes it back there.
    ChkAutostart =
        MakeCheck(brGeneral, "ChkAutostart", QStringLiteral("Start Bytewell when I log in"));
    Place(ChkAutostart, 120, 2430, 3975, 255);
    connect(BttBrowse, &QToolButton::clicked, this, [this] { BttBrowse_Click(); });
    connect(BttExport, &QToolButton::clicked, this, [this] { ExportLog(); });
}

void FrmOptions::CreateResetPage() {
    lblAttention = MakeLabel(brGeneral, "lblAttention", QString());
    QFont bold = lblAttention->font();
    bold.setBold(true);
    lblAttention->setFont(bold);
    lblAttention->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place(lblAttention, 120, 360, 3975, 1695);
    BttClear = new QPushButton(QStringLiteral("Clear Database"), brGeneral);
    BttClear->setObjectName(QStringLiteral("BttClear"));
    // With this off, Enter on the focused button goes to the dialog's default button, OK, instead
    // of clearing the database.
    BttClear->setAutoDefault(false);
    Place(BttClear, 120, 2040, 3975, 495);
    connect(BttClear, &QPushButton::clicked, this, [this] { ClearDatabase(); });
}

// Several positions here are only starting values, such as the period list at 0, 0;
// ArrangeVolumePage sets the final ones from the two volume labels.
void FrmOptions::CreateVolumePage() {
    lblvolume1 =
        MakeLabel(brGeneral, "lblvolume1", QStringLiteral("Maximum volume allowed (MB) :"));
    Place(lblvolume1, 120, 240, 3015, 375);
    lblvolume2 = MakeLabel(brGeneral, "lblvolume2", QStringLiteral("Track volume during last :"));
    Place(lblvolume2, 120, 610, 1900, 375);
    lblStartDay = MakeLabel(brGeneral, "lblStartDay", QStringLiteral("Tracking start day (d):"));
    Place(lblStartDay, 120, 600, 2655, 375);
    lblpreview = MakeLabel(brGeneral, "lblpreview", QStringLiteral("..."));
    lblpreview->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblpreview->setWordWrap(true);
    Place(lblpreview, 120, 1400, 3855, 500);
    LblStartdate = MakeLabel(brGeneral, "LblStartdate", QStringLiteral("Starting from"));
    Place(LblStartdate, 1200, 1620, 2895, 375);
    TxtMaxMB = MakeText(brGeneral, "TxtMaxMB", QStringLiteral("0"));
    Place(TxtMaxMB, 3480, 240, 495, 315);
    Txtperiod = MakeText(brGeneral, "Txtperiod", QStringLiteral("0"));
    Place(Txtperiod, 120, 960, 495, 315);
    cboPeriodType = MakeList(brGeneral, "cboPeriodType");
    Place(cboPeriodType, 0, 0, 2415, 315);
    TxtStartnthDay = MakeText(brGeneral, "TxtStartnthDay", QStringLiteral("1"));
    Place(TxtStartnthDay, 3480, 1080, 375, 285);
    ChkWhatsleft =
        MakeCheck(brGeneral, "ChkWhatsleft", QStringLiteral("Show volume left on Monitor window."));
    Place(ChkWhatsleft, 120, 960, 3855, 375);
    ChkPlayMusic = MakeCheck(brGeneral, "ChkPlayMusic",
                             QStringLiteral("Play a Warning sound (@ 30% and 15%)"));
    Place(ChkPlayMusic, 120, 2160, 3495, 255);
    ChkNotify = MakeCheck(brGeneral, "ChkNotify",
                          QStringLiteral("Show the warnings as desktop notifications"));
    ChkNotify->setChecked(true);
    Place(ChkNotify, 120, 2360, 3495, 255);
    // A field is checked when the user leaves it (eventFilter).
    for (QLineEdit* field : {TxtMaxMB, Txtperiod, TxtStartnthDay}) field->installEventFilter(this);
    connect(cboPeriodType, &QComboBox::currentIndexChanged, this,
            [this](int) { cboPeriodType_Click(); });
}

void FrmOptions::CreateDblClickBox() {
    // Of the General - Export page, on the dialog above the frame.
    ChkDblClick = MakeCheck(this, "ChkDblClick", QString::fromLatin1(kDblClickCaptions[0]));
    ChkDblClick->setTristate(true);
    Place(ChkDblClick, 360, 480, 3975, 375);
    // Connected before ConnectLiveSettings adds its own slot, so the box is already corrected when
    // the live value is taken.
    connect(ChkDblClick, &QCheckBox::stateChanged, this, [this](int) { ChkDblClick_Click(); });
}

void FrmOptions::CreateAdaptersPage() {
    // On the dialog, above the frame.
    txtAdapters = MakeText(this, "txtAdapters", QStringLiteral("Select Adapter(s) to be logged :"));
    txtAdapters->setReadOnly(true);
    txtAdapters->setFrame(false);
    txtAdapters->setFocusPolicy(Qt::NoFocus);
    txtAdapters->setCursorPosition(0);
    QPalette asLabel = txtAdapters->palette();
    asLabel.setColor(QPalette::Base, asLabel.color(QPalette::Window));
    txtAdapters->setPalette(asLabel);
    Place(txtAdapters, 360, 360, 2415, 255);
    LstAdapters = new QListWidget(this);
    LstAdapters->setObjectName(QStringLiteral("LstAdapters"));
    // Each click toggles one row and leaves the others alone, so several adapters can be chosen
    // without holding a key.
    LstAdapters->setSelectionMode(QAbstractItemView::MultiSelection);
    Place(LstAdapters, 360, 720, 3975, 2010);
}

void FrmOptions::CreateDialogButtons() {
    BttOK = new QPushButton(QStringLiteral("&OK"), this);
    BttOK->setObjectName(QStringLiteral("BttOK"));
    BttOK->setDefault(true);
    Place(BttOK, 4200, 3240, 975, 495);
    LinkToWeb = MakeLabel(this, "LinkToWeb", WebAddress());
    QFont link = LinkToWeb->font();
    link.setUnderline(true);
    LinkToWeb->setFont(link);
    QPalette linkColour = LinkToWeb->palette();
    linkColour.setColor(QPalette::WindowText, linkColour.color(QPalette::Link));
    LinkToWeb->setPalette(linkColour);
    LinkToWeb->setCursor(Qt::PointingHandCursor);
    LinkToWeb->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Place(LinkToWeb, 120, 3240, 3855, 375);
    // A label has no click signal; eventFilter watches for the mouse release instead.
    LinkToWeb->installEventFilter(this);
    connect(BttOK, &QPushButton::clicked, this, [this] { BttOK_Click(); });
}

void FrmOptions::Place(QWidget* control, int left, int top, int width, int height) {
    SetTwips(control, QRect(left, top, width, height));
}

// The twips are kept beside the pixel geometry so that later arithmetic starts from exact values
// rather than rounded ones. The tab row's shift goes to direct children of the dialog only, so
// those must be placed before ScrollTheFace gives them another parent; the constructor's FitTexts
// is the last to do so. Controls in the frame move along with it.
void FrmOptions::SetTwips(QWidget* control, const QRect& twips) {
    twips_.insert(control, twips);
    PlaceTwips(control, twips.x(), twips.y(), twips.width(), twips.height());
    if (control->parentWidget() == this && control != TbPages)
        control->move(control->x(), control->y() + tabRowShift_);
}

QRect FrmOptions::TwipsGeometry(const QWidget* control) const { return twips_.value(control); }

// setCurrentIndex emits nothing when the index stays the same, so the handler is called directly
// in that case. Otherwise the connected signal does it, and calling the handler here as well would
// run it twice.
void FrmOptions::SelectEntry(QComboBox* list, int index, void (FrmOptions::*clickHandler)()) {
    // Choosing the entry already selected still counts as a choice.
    if (list->currentIndex() == index) {
        if (clickHandler != nullptr) (this->*clickHandler)();
    } else {
        list->setCurrentIndex(index);
    }
}

void FrmOptions::TrimSystemMenu() {
    const bool shown = isVisible();
    // Changing the flags of a window hides it, so a dialog that was on screen has to be shown
    // again.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (shown) show();
}

void FrmOptions::TbPages_Click() { ShowPage(TbPages->tabText(TbPages->currentIndex())); }

// Painting is off while the sets change, so the pages do not flicker through mixed states. The
// frame serves three of the four pages, and a caption that matches none hides all of them.
void FrmOptions::ShowPage(const QString& caption) {
    setUpdatesEnabled(false);
    const bool general = caption == kPageGeneral;
    const bool reset = caption == kPageReset;
    const bool volume = caption == kPageVolume;
    brGeneral->setVisible(general || reset || volume);
    ShowGeneralPage(general);
    ShowAdaptersPage(caption == kPageAdapters);
    ShowResetPage(reset);
    ShowVolumePage(volume);
    setUpdatesEnabled(true);
}

void FrmOptions::ShowGeneralPage(bool shown) {
    if (shown) {
        brGeneral->setTitle(QStringLiteral("General Options - Export Logs."));
        DblClickState = static_cast<std::int16_t>(CheckValue(ChkDblClick));
    }
    // These two depend on the system as well as on the page, so they stay out of the list below,
    // which would show them regardless.
    const bool translucent = shown && IsWindows2000OrLater();
    CboTransparent->setVisible(translucent);
    LblTransparent->setVisible(translucent);
    for (QWidget* control :
         std::initializer_list<QWidget*>{ChkDblClick, Chkkbits, LblExport2, CboChartType,
                                         TxtCsvFile, BttBrowse, BttExport, ChkAutostart})
        control->setVisible(shown);
}

void FrmOptions::ShowAdaptersPage(bool shown) {
    txtAdapters->setVisible(shown);
    LstAdapters->setVisible(shown);
}

void FrmOptions::ShowResetPage(bool shown) {
    if (shown) {
        brGeneral->setTitle(QStringLiteral("!!! CAUTION !!!"));
        lblAttention->setText(
            QStringLiteral("\r\nCaution !\r\n\r\nWhen you reset the database,\r\nall data is "
                           "cleared.\r\nThe data can not be recovered."));
    }
    lblAttention->setVisible(shown);
    BttClear->setVisible(shown);
}

void FrmOptions::ShowVolumePage(bool shown) {
    if (shown) {
        brGeneral->setTitle(QStringLiteral("Volume Left"));
        // Arranging before showing puts the controls in place first, and brings the preview up to
        // date each time the page is opened.
        ArrangeVolumePage(true);
    }
    for (QWidget* control : std::initializer_list<QWidget*>{
             lblvolume1, lblvolume2, TxtMaxMB, Txtperiod, cboPeriodType, lblpreview, LblStartdate,
             ChkWhatsleft, ChkPlayMusic, ChkNotify})
        control->setVisible(shown);
    // The start day applies to monthly periods, entry 2, alone. cboPeriodType_Click uses the same
    // condition when the type changes while the page is open.
    const bool startDay = shown && cboPeriodType->currentIndex() == 2;
    TxtStartnthDay->setVisible(startDay);
    lblStartDay->setVisible(startDay);
}

// Works from left to right, each place resting on the one before, so the order of the blocks
// matters. With the design label at 120 and 1900 wide, the length field starts at 120 + 1900 + 20
// = 2040, and with its width of 495 the list starts at 2040 + 495 + 5 = 2540. Running it again
// gives the same result, since the starting labels are not moved.
void FrmOptions::ArrangeVolumePage(bool preview) {
    const QRect volume1 = TwipsGeometry(lblvolume1);
    const QRect volume2 = TwipsGeometry(lblvolume2);

    QRect period = TwipsGeometry(cboPeriodType);
    // The width is set afresh from what the entries need, at least 1500, so the wider design value
    // of 2415 does not persist.
    period.setWidth(std::max(1500, fittedWidth_.value(cboPeriodType)));
    period.moveTop(volume2.top() - 10);
    SetTwips(cboPeriodType, period);

    QRect length = TwipsGeometry(Txtperiod);
    length.moveTop(volume2.top() - 10);
    length.moveLeft(volume2.left() + volume2.width() + 20);
    SetTwips(Txtperiod, length);

    period.moveLeft(length.left() + length.width() + 5);
    SetTwips(cboPeriodType, period);

    QRect maximum = TwipsGeometry(TxtMaxMB);
    maximum.moveTop(volume1.top() - 15);
    maximum.setWidth(1000);
    // Lines the maximum field's right edge up with the list's: a list from 2540 to 4040 puts the
    // field at 3040.
    maximum.moveLeft(period.left() + period.width() - 1000);
    SetTwips(TxtMaxMB, maximum);

    QRect startDay = TwipsGeometry(TxtStartnthDay);
    startDay.moveTop(volume2.top() + volume2.height() + 20);
    startDay.setWidth(length.width());
    startDay.moveLeft(length.left());
    SetTwips(TxtStartnthDay, startDay);

    QRect startLabel = TwipsGeometry(lblStartDay);
    startLabel.moveTop(startDay.top());
    startLabel.moveLeft(volume1.left());
    SetTwips(lblStartDay, startLabel);

    // The labels reach under the fields beside them; the fields stay on top
    // so that they take the clicks.
    for (QWidget* field :
         std::initializer_list<QWidget*>{TxtMaxMB, Txtperiod, cboPeriodType, TxtStartnthDay})
        field->raise();

    if (preview) {
        // Every RefreshPreview call is preceded by clearing this cache, which is passed on to
        // ReadQuota; a new caller should do likewise.
        PreviewVolumeCache = 0;
        RefreshPreview();
    }

    QRect whatsLeft = TwipsGeometry(ChkWhatsleft);
    // With the start date label at 1620 this gives 2370, and the two boxes above it land at 1930
    // and 2180.
    whatsLeft.moveTop(TwipsGeometry(LblStartdate).top() + 750);
    SetTwips(ChkWhatsleft, whatsLeft);

    // The warning sound, then the notifications that go with it, above the
    // volume left's box, a line of 250 twips each.
    QRect playMusic = TwipsGeometry(ChkPlayMusic);
    playMusic.moveTop(whatsLeft.top() - 440);
    playMusic.moveLeft(whatsLeft.left());
    SetTwips(ChkPlayMusic, playMusic);

    QRect notify = TwipsGeometry(ChkNotify);
    notify.moveTop(whatsLeft.top() - 190);
    notify.moveLeft(whatsLeft.left());
    SetTwips(ChkNotify, notify);
}

void FrmOptions::FitTexts() {
    // The design widths were measured for one font; with the user's font a
    // text may need more room. Such controls grow to fit, never shrink.
    const auto widen = [this](QWidget* control, int pixels) {
        const int needed = PixelsToTwipsX(pixels);
        // The needed width is noted even when the control is wide enough.
        fittedWidth_.insert(control, needed);
        QRect twips = TwipsGeometry(control);
        if (needed > twips.width()) {
            twips.setWidth(needed);
            SetTwips(control, twips);
        }
    };
    for (QWidget* control : std::initializer_list<QWidget*>{
             Chkkbits, LblTransparent, LblExport2, CboChartType, CboTransparent, lblvolume1,
             lblvolume2, lblStartDay, ChkWhatsleft, ChkPlayMusic, ChkNotify, LinkToWeb})
        widen(control, control->sizeHint().width());
    // The caption changes with each click, so the box is sized for the longest of them rather than
    // the one now showing.
    int longest = 0;
    for (const char* caption : kDblClickCaptions) {
        QCheckBox probe(QString::fromLatin1(caption));
        probe.setFont(ChkDblClick->font());
        longest = std::max(longest, probe.sizeHint().width());
    }
    widen(ChkDblClick, longest);
    // A read-only field shows its text with the margins of an editable one.
    widen(txtAdapters, txtAdapters->fontMetrics().horizontalAdvance(txtAdapters->text()) + 12);
    // Recorded without widening, because ArrangeVolumePage sets this list's width itself; it has
    // to be known before the call below.
    fittedWidth_.insert(cboPeriodType, PixelsToTwipsX(cboPeriodType->sizeHint().width()));

    // The frame takes what its page needs, up to the tab strip's inner width.
    ArrangeVolumePage(false);
    int right = 0;
    for (const QWidget* child : brGeneral->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (twips_.contains(child)) right = std::max(right, TwipsGeometry(child).right() + 1);
    QRect frame = TwipsGeometry(brGeneral);
    const QRect strip = TwipsGeometry(TbPages);
    // right is the first twip past the widest control, and 120 is the margin. In the design the
    // frame is 4215 wide and may grow to 5175 - 120 - 240 = 4815. std::clamp needs the lower bound
    // not to exceed the upper one, so keep this in mind when moving the frame or the strip.
    frame.setWidth(std::clamp(right + 120, frame.width(), strip.right() + 1 - 120 - frame.left()));
    SetTwips(brGeneral, frame);
}

// Runs on each change of the box, whether by the user or the program. The state moves one step,
// and if the box landed elsewhere it is set to match, which calls this handler again; the guard
// makes that inner call do nothing but clear it. For example, from state 0 with the box now
// reading 2, the state becomes 1 and the box is set to 1.
void FrmOptions::ChkDblClick_Click() {
    if (DblClickGuard) {
        DblClickGuard = false;
    } else {
        DblClickState = static_cast<std::int16_t>((DblClickState + 1) % 3);
        ChkDblClick->setText(QString::fromLatin1(kDblClickCaptions[DblClickState]));
        if (CheckValue(ChkDblClick) != DblClickState) {
            DblClickGuard = true;
            SetCheckValue(ChkDblClick, DblClickState);
        }
    }
    update();
}

void FrmOptions::cboPeriodType_Click() {
    // The type can also change while another page is showing, during loading for instance; without
    // the page check the start day would appear there.
    const bool show = cboPeriodType->currentIndex() == 2 &&
                      TbPages->tabText(TbPages->currentIndex()) == kPageVolume;
    TxtStartnthDay->setVisible(show);
    lblStartDay->setVisible(show);
    PreviewVolumeCache = 0;
    RefreshPreview();
}

void FrmOptions::RefreshPreview() {
    // A preview that cannot be computed (no database, a field not yet
    // corrected) leaves the last preview standing; the dialog stays usable.
    try {
        platform::LocalDateTime windowStart;
        // All inputs are parsed and the quota is read before a label is touched, so a failure in
        // either leaves both labels as they were. Period length and start day are rounded to whole
        // numbers on the way.
        const QString text = QString::fromStdString(
            ReadQuota(TxtMaxMB->text().toStdString(), WholeOf<std::int32_t>(Txtperiod->text()),
                      std::to_string(cboPeriodType->currentIndex()), PreviewVolumeCache,
                      WholeOf<std::int16_t>(TxtStartnthDay->text()), &windowStart)
                .Text);
        PreviewStartDate = windowStart.IsValid()
                               ? QDateTime::fromMSecsSinceEpoch(windowStart.MSecsSinceEpoch())
                               : QDateTime();
        lblpreview->setText(text);
        LblStartdate->setText(QStringLiteral("Starting from ") +
                              QString::fromStdString(FormatDbDate(windowStart, "dd mmm yyyy")));
    } catch (const std::exception& error) {
        WriteTrace(std::string(": Options preview failed: ") + error.what());
    }
}

// Replaces what it cannot accept instead of complaining: 0 for the maximum and the period, 1 for
// the start day. A maximum of 2.5 becomes 2, and 0.4 rounds to 0, is below 1 and shows 0. Callers
// pass edited fields only, so a stored value outside the limits is not overwritten merely by being
// visited.
void FrmOptions::ValidateField(QLineEdit* field, bool preview) {
    const QString text = field->text();
    if (field == TxtMaxMB) {
        const auto whole = WholeValue(text, 1, kMaxMBLimit);
        PreviewVolumeCache = 0;
        if (whole) {
            field->setText(WholeText(*whole));
            if (preview) RefreshPreview();
        } else {
            field->setText(QStringLiteral("0"));
        }
    } else if (field == Txtperiod) {
        const auto whole = WholeValue(text, 1, kPeriodLimit);
        field->setText(whole ? WholeText(*whole) : QStringLiteral("0"));
        PreviewVolumeCache = 0;
        if (preview) RefreshPreview();
    } else if (field == TxtStartnthDay) {
        const std::optional<double> day = ParseNumber(text);
        // Checked without rounding and left as typed when it fits: 15.5 stays, 31.2 becomes 1.
        if (!day || *day < 1 || *day > kLastStartDay) field->setText(QStringLiteral("1"));
        PreviewVolumeCache = 0;
        if (preview) RefreshPreview();
    }
}

void FrmOptions::BttOK_Click() {
    // Enter presses OK without taking the focus from a field, so the check made on leaving it may
    // not have run. No preview is needed, as the dialog is about to hide.
    for (QLineEdit* field : {TxtMaxMB, Txtperiod, TxtStartnthDay})
        if (Edited(field)) ValidateField(field, false);
    if (!StoreAutostart()) return;

    WaitCursor hourglass;
    // The pages write into a copy, so when a field cannot be read or the database fails, nothing
    // has been applied and the dialog stays open with the user's entries.
    SettingValues values = CurrentSettings();
    try {
        StoreGeneralPage(values);
        StoreAdaptersPage(values);
        StoreVolumePage(values);
        platform::DbConnection db = OpenTrafficDb();
        StoreSettings(db, values);
        db.Close();
    } catch (const std::exception& error) {
        // Restored before the message box opens, or the hourglass would stay over it while it
        // waits for an answer.
        hourglass.Restore();
        platform::ShowMessage(
            this, platform::MsgIcon::Critical, QStringLiteral("Options"),
            QStringLiteral("The settings could not be saved.\n") + QString::fromUtf8(error.what()));
        return;
    }
    ApplySettings(values);
    // The saved texts become the new baseline; the dialog is only hidden, and at the next OK they
    // must not count as edits.
    KeepLoadedTexts();
    ApplyToMonitorWindow(values);
    hourglass.Restore();
    hide();
}

// A false result makes BttOK_Click stop before anything else is saved, with the dialog still open.
// An entry already in the wanted state counts as success.
bool FrmOptions::StoreAutostart() {
    // The autostart entry changes only when the box was changed: an entry
    // the user edited stays as it is.
    const bool autostart = ChkAutostart->isChecked();
    if (autostart == platform::AutostartEnabled()) return true;
    try {
        platform::SetAutostart(autostart, QCoreApplication::applicationFilePath().toStdString());
        return true;
    } catch (const std::exception& error) {
        platform::ShowMessage(this, platform::MsgIcon::Critical, QStringLiteral("Options"),
                              QStringLiteral("The start at login could not be changed.\n") +
                                  QString::fromUtf8(error.what()));
        return false;
    }
}

void FrmOptions::StoreGeneralPage(SettingValues& values) const {
    values.DblClick = CheckValue(ChkDblClick);
    values.Kilobit = CheckValue(Chkkbits);
    // Stored as the list's index, not as a percentage; ApplyToMonitorWindow multiplies it by 25.
    values.MonitorTrans = CboTransparent->currentIndex();
    values.ExportFolder = TxtCsvFile->text().toStdString();
}

void FrmOptions::StoreAdaptersPage(SettingValues& values) const {
    // The rows are looked up in Live().Adapters, so emptying the copy first loses nothing and
    // prevents duplicates.
    values.Adapters.clear();
    for (int i = 0; i < LstAdapters->count(); ++i) {
        const QListWidgetItem* item = LstAdapters->item(i);
        values.Adapters.push_back(ListedAdapter(
            Live().Adapters, item->text().toLatin1().toStdString(), item->isSelected()));
    }
}

void FrmOptions::StoreVolumePage(SettingValues& values) const {
    // An edited field counts as it shows, in the user's locale; an untouched
    // one keeps the value it was loaded with, even one that the field's
    // validation would refuse.
    if (Edited(TxtStartnthDay)) values.StartDay = NumberOf(TxtStartnthDay->text());
    if (Edited(Txtperiod)) values.PeriodLength = WholeOf<std::int32_t>(Txtperiod->text());
    if (Edited(TxtMaxMB)) values.MaxMB = NumberOf(TxtMaxMB->text());
    values.PeriodType = cboPeriodType->currentIndex();
    values.WhatsLeft = CheckValue(ChkWhatsleft);
    values.PlayWav = CheckValue(ChkPlayMusic);
    values.Notify = CheckValue(ChkNotify);
}

// Index 0 removes the transparency, and 1 to 3 give 25, 50 and 75 percent, as the list shows;
// another index, such as -1 for no selection, changes nothing.
void FrmOptions::ApplyToMonitorWindow(const SettingValues& values) {
    if (IsWindows2000OrLater()) {
        if (values.MonitorTrans == 0)
            ClearTransparency(&MainForm());
        else if (values.MonitorTrans >= 1 && values.MonitorTrans <= 3)
            SetTransparency(&MainForm(), values.MonitorTrans * 25);
    }
    FrmMain& monitor = MainForm();
    // The mini monitor's height wins over the volume setting; only the full height depends on
    // whether the volume left is shown.
    if (values.DblClick == 2)
        monitor.SetHeight(FrmMain::kMiniHeight);
    else
        monitor.SetHeight(FrmMain::FullHeight(values.WhatsLeft != 0));
    monitor.update();
}

void FrmOptions::showEvent(QShowEvent* event) {
    // The entry may have been removed or added outside the program.
    ChkAutostart->setChecked(platform::AutostartEnabled());
    // Shown again on its volume page, possibly days later, the dialog shows
    // the volume left now rather than at its last showing.
    if (TbPages->tabText(TbPages->currentIndex()) == kPageVolume) {
        PreviewVolumeCache = 0;
        RefreshPreview();
    }
    QDialog::showEvent(event);
}

bool FrmOptions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        // Switching to another window or opening the field's context menu
        // does not leave the field; the user is still typing.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        const bool leaves = reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
        if (leaves && (watched == TxtMaxMB || watched == Txtperiod || watched == TxtStartnthDay)) {
            auto* field = static_cast<QLineEdit*>(watched);
            // The event is not swallowed, so the field still handles losing the focus itself.
            if (Edited(field)) ValidateField(field, true);
        }
    } else if (watched == LinkToWeb && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            OpenWithShell(LinkToWeb->text());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog would answer Escape by rejecting, which hides the dialog without saving. Escape with a
// modifier and the other keys go on to QDialog, which among other things lets Enter press OK.
void FrmOptions::keyPressEvent(QKeyEvent* event) {
    // Only OK closes the dialog, so Escape does nothing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Refuses requests from outside, such as Alt+F4 or the window manager's close command. BttOK_Click
// uses hide(), which sends no close event and so is not held up here.
void FrmOptions::closeEvent(QCloseEvent* event) { event->ignore(); }
