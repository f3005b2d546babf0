#include "startup/MainMdl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>

#include "Version.h"
#include "graph/Throughput.h"
#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tray.h"
#include "live/WindowOps.h"
#include "options/FrmOptions.h"
#include "platform/Controls.h"
#include "platform/Db.h"
#include "platform/Locale.h"
#include "platform/MessageBox.h"
#include "startup/MonitorState.h"
#include "startup/Trace.h"
#include "store/TrafficDb.h"

namespace {

constexpr int kEdgeTwips = 200;
constexpr int kGraphStartMax = 5;

// A stored setting that cannot be loaded: the text says which and why, and is
// what the user reads after "Database Init Error!".
class SettingError : public std::runtime_error {
  public:
    SettingError(const QString& key, const QString& value, const QString& reason)
        : std::runtime_error(QStringLiteral("The setting %1 holds \"%2\", which %3")
                                 .arg(key, value, reason)
                                 .toStdString()) {}
};

double SettingToDouble(const QString& key, const QString& value) {
    bool ok = false;
    const double number = UserLocale().toDouble(value.trimmed(), &ok);
    if (!ok || !std::isfinite(number))
        throw SettingError(key, value, QStringLiteral("is not a number."));
    return number;
}

// Whole numbers are read like any number and rounded, halves to the even
// neighbour; a value beyond the type's range is refused, not wrapped.
template <typename Int>
Int SettingToInt(const QString& key, const QString& value) {
    const double whole = std::nearbyint(SettingToDouble(key, value));
    if (whole < static_cast<double>(std::numeric_limits<Int>::min()) ||
        whole > static_cast<double>(std::numeric_limits<Int>::max())) {
        throw SettingError(key, value, QStringLiteral("is out of range."));
    }
    return static_cast<Int>(whole);
}

void SetCheckSetting(QCheckBox* box, const QString& key, const QString& value) {
    const std::int16_t v = SettingToInt<std::int16_t>(key, value);
    if (v < 0 || v > 2) throw SettingError(key, value, QStringLiteral("a check box cannot take."));
    SetCheckValue(box, v);
}

void SetListSetting(QComboBox* list, const QString& key, const QString& value) {
    const std::int16_t index = SettingToInt<std::int16_t>(key, value);
    if (index < -1 || index >= list->count())
        throw SettingError(key, value, QStringLiteral("is not an entry of its list."));
    list->setCurrentIndex(index);
}

// Number shown the way the options dialog shows a stored number: the user's
// decimal separator, no digit grouping.
QString PlainNumberText(double number) {
    QLocale locale = UserLocale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(number, 'g', 15);
}

QString RequireText(const QString& key, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        throw SettingError(key, QString(), QStringLiteral("is no value."));
    return value.toString();
}

bool IsSettingKey(const QString& key) {
    static const QStringList keys = {
        QStringLiteral("DblClick"),      QStringLiteral("ExportFolder"),
        QStringLiteral("kilobit"),       QStringLiteral("whatsleft"),
        QStringLiteral("Playwav"),       QStringLiteral("maxmbsize"),
        QStringLiteral("logperiodtype"), QStringLiteral("logperiod"),
        QStringLiteral("logstartday"),   QStringLiteral("MonitorTrans")};
    return keys.contains(key, Qt::CaseSensitive);
}

// One row of the settings table. The options dialog loads itself the first
// time a row touches it, before the row's value is applied, so a stored value
// always wins over what the dialog's own loading put in place.
void ApplySetting(const QString& key, const QVariant& stored) {
    if (!IsSettingKey(key)) return;
    FrmOptions& options = OptionsForm();
    MonitorState& state = State();
    if (key == QLatin1String("ExportFolder")) {
        options.TxtCsvFile->setText(stored.isNull() ? QString() : stored.toString());
        return;
    }
    const QString value = RequireText(key, stored);
    if (key == QLatin1String("DblClick")) {
        const std::int16_t v = SettingToInt<std::int16_t>(key, value);
        // Each assignment steps the dialog's three-state cycle once, so the
        // cycle reaches 2 through 1.
        if (v >= 1) SetCheckValue(options.ChkDblClick, 1);
        if (v >= 2) SetCheckValue(options.ChkDblClick, 2);
        state.DblClickShowsStats = CheckValue(options.ChkDblClick) == 1;
    } else if (key == QLatin1String("kilobit")) {
        SetCheckSetting(options.Chkkbits, key, value);
    } else if (key == QLatin1String("whatsleft")) {
        SetCheckSetting(options.ChkWhatsleft, key, value);
    } else if (key == QLatin1String("Playwav")) {
        SetCheckSetting(options.ChkPlayMusic, key, value);
    } else if (key == QLatin1String("maxmbsize")) {
        state.MaxMB = SettingToDouble(key, value);
        options.TxtMaxMB->setText(PlainNumberText(state.MaxMB));
    } else if (key == QLatin1String("logperiodtype")) {
        state.PeriodType = SettingToInt<std::int32_t>(key, value);
        SetListSetting(options.cboPeriodType, key, value);
    } else if (key == QLatin1String("logperiod")) {
        state.PeriodLength = SettingToInt<std::int32_t>(key, value);
        options.Txtperiod->setText(QString::number(state.PeriodLength));
    } else if (key == QLatin1String("logstartday")) {
        state.StartDay = SettingToInt<std::int16_t>(key, value);
        options.TxtStartnthDay->setText(QString::number(state.StartDay));
    } else if (key == QLatin1String("MonitorTrans")) {
        SetListSetting(options.CboTransparent, key, value);
        const int index = options.CboTransparent->currentIndex();
        if (IsWindows2000OrLater() && index >= 1 && index <= 3)
            SetTransparency(&MainForm(), 25 * index);
    }
}

void UpgradeAndReadSettings(DbConnection& db) {
    WriteTrace(QStringLiteral(": Upgrading database: Step1."));
    DbCatalog catalog = db.Catalog();
    WriteTrace(QStringLiteral(": Upgrading database: Step2."));
    const DbView view = catalog.View(QStringLiteral("DownloadPerDay"));
    const int year = view.DateModified.date().year();
    WriteTrace(QStringLiteral(": Upgrading database: ") + QString::number(year));
    if (year == 2001) {
        // The upgrade is kept only when the whole start-up read succeeds, so
        // a failed start leaves the file as it was.
        db.BeginTrans();
        catalog.StoreView(view.Name, CurrentDownloadPerDayQuery());
    }
    WriteTrace(QStringLiteral(": Upgrading database: Done"));
    WriteTrace(QStringLiteral(": Reading Settings"));

    DbRecordset settings = db.OpenRecordset(QStringLiteral("select * from settings;"));
    while (!settings.IsEOF()) {
        const QVariant name = settings.Field(QStringLiteral("settingname"));
        if (name.isValid() && !name.isNull())
            ApplySetting(name.toString(), settings.Field(QStringLiteral("Settingvalue")));
        settings.MoveNext();
    }
    settings.Close();
    WriteTrace(QStringLiteral(": Settings Read"));
}

// Start-up cannot go on: tell the user, then take down what was set up,
// ignoring whatever fails on the way.
void FailStartUp(DbConnection& db, const QString& description) {
    // The description goes on a line of its own; Qt breaks lines at "\n" and
    // would show a lone "\r" as a stray mark.
    platform::ShowMessage(nullptr, platform::MsgIcon::Critical, QStringLiteral("Bytewell"),
                          QStringLiteral("Database Init Error!\n") + description);
    try {
        if (db.InTransaction()) db.RollbackTrans();
        db.Close();
    } catch (...) {
    }
    try {
        RemoveTrayIcon();
    } catch (...) {
    }
    try {
        UnhookWindow();
    } catch (...) {
    }
    try {
        UnloadAllForms();
    } catch (...) {
    }
}

int ScreenWidthTwips() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? PixelsToTwipsX(screen->geometry().width()) : 0;
}

}  // namespace

bool Main(const QStringList& arguments, const QString& appFolder) {
    MonitorState& state = State();
    state = MonitorState{};
    state.DebugMode = arguments.join(QLatin1Char(' ')) == QLatin1String("/debug");

    FrmMain& form = MainForm();
    form.SetTop(kEdgeTwips);
    form.SetLeft(ScreenWidthTwips() - form.Width() - kEdgeTwips);
    form.TmrCheckit->stop();
    form.SetCaption(QStringLiteral("Bytewell %1 %2")
                        .arg(version::kMajor)
                        .arg(QLatin1String(version::kComment)));
    state.ConnectionString = TrafficConnectionString(appFolder);
    state.AppFolder = appFolder;
    state.SampleCount = 0;
    state.AvgDown = 0;
    state.LoggedVolumeCache = 0;

    // The window's events (the end of the session among them) are connected
    // whether or not the desktop has a tray; without one the window itself is
    // the way in, so it is shown instead of hidden.
    const bool trayShown = AddTrayIcon();
    HookWindow(&form);
    SetUpSystemMenu(&form);
    form.hide();
    state.MaxDown = 0;
    state.MaxUp = 0;
    form.DownGraph->SetMax(kGraphStartMax);
    form.UpGraph->SetMax(kGraphStartMax);
    state.LoggedVolumeCache = 0;

    DbConnection db;
    try {
        db = OpenTrafficDb();
        UpgradeAndReadSettings(db);
        if (db.InTransaction()) db.CommitTrans();
        InsertRunMarker(db);
        db.Close();
    } catch (const std::exception& failure) {
        FailStartUp(db, QString::fromStdString(failure.what()));
        return false;
    } catch (...) {
        FailStartUp(db, QStringLiteral("Unknown error."));
        return false;
    }

    FrmOptions& options = OptionsForm();
    if (CheckValue(options.ChkDblClick) == 2) {
        form.SetHeight(FrmMain::kMiniHeight);
    } else {
        form.SetHeight(FrmMain::FullHeight(CheckValue(options.ChkWhatsleft) != 0));
    }
    options.TrimSystemMenu();
    form.TmrCheckit->start();
    form.hide();
    if (!trayShown) ToggleMonitor();
    WriteTrace(QStringLiteral(": Init Done"));
    return true;
}
