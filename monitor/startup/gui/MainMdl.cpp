#include "startup/gui/MainMdl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>
#include <exception>

#include "Version.h"
#include "graph/Throughput.h"
#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Notices.h"
#include "live/Tray.h"
#include "live/WindowOps.h"
#include "options/FrmOptions.h"
#include "platform/gui/Controls.h"
#include "platform/gui/MessageBox.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "startup/StartUp.h"
#include "startup/Trace.h"
#include "store/TrafficDb.h"

namespace {

constexpr int kEdgeTwips = 200;

// The settings just read reach the options dialog's controls; the stored
// transparency reaches the monitor window.
void ShowStoredSettings(FrmOptions& options) {
    options.ShowStoredSettings();
    const int index = Live().MonitorTrans;
    if (IsWindows2000OrLater() && index >= 1 && index <= 3)
        SetTransparency(&MainForm(), 25 * index);
}

// Start-up cannot go on: tell the user, then take down what was set up,
// ignoring whatever fails on the way.
void FailStartUp(const QString& description) {
    // The description goes on a line of its own; Qt breaks lines at "\n" and
    // would show a lone "\r" as a stray mark.
    platform::ShowMessage(nullptr, platform::MsgIcon::Critical, QStringLiteral("Bytewell"),
                          QStringLiteral("Database Init Error!\n") + description);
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

// The monitor sits in the top-right corner of the work area, the screen less
// the panels that the desktop keeps along its edges: a top panel (Xfce,
// GNOME) stays uncovered.
void PlaceInTopRightCorner(FrmMain& form) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    form.SetTop(PixelsToTwipsY(area.top()) + kEdgeTwips);
    form.SetLeft(PixelsToTwipsX(area.x() + area.width()) - form.Width() - kEdgeTwips);
}

// The first start with a database is remembered in it, so the monitor that
// starts hidden in the tray tells where it is once, and never again.
void RememberTheFirstStart(bool trayShown) {
    if (Live().FirstStart) return;
    const std::string now = DbDateText(platform::CurrentLocalTime());
    try {
        platform::DbConnection db = OpenTrafficDb();
        StoreFirstStart(db, now);
        db.Close();
        Live().FirstStart = now;
    } catch (const std::exception& failure) {
        WriteTrace(std::string(": First start not stored: ") + failure.what());
    }
    if (trayShown) TellCountingInTheTray();
}

}  // namespace

bool Main(const QStringList& arguments, const QString& appFolder) {
    std::vector<std::string> words;
    for (const QString& argument : arguments) words.push_back(argument.toStdString());
    PrepareRun(words, appFolder.toStdString());
    MonitorState& state = State();

    FrmMain& form = MainForm();
    PlaceInTopRightCorner(form);
    form.TmrCheckit->stop();
    form.SetCaption(QStringLiteral("Bytewell %1 %2")
                        .arg(version::kMajor)
                        .arg(QLatin1String(version::kComment)));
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
    form.DownGraph->SetMax(state.GraphScale);
    form.UpGraph->SetMax(state.GraphScale);
    // Until a volume left is computed, the tray tip shows the label's own.
    state.VolumeLeftText = form.lblwhatsLeft->text().toStdString();
    state.LoggedVolumeCache = 0;

    // The options dialog loads before the stored settings reach it, so a
    // stored value always wins over what its own loading puts in place.
    FrmOptions& options = OptionsForm();
    try {
        OpenTrafficStore();
    } catch (const std::exception& failure) {
        FailStartUp(QString::fromStdString(failure.what()));
        return false;
    } catch (...) {
        FailStartUp(QStringLiteral("Unknown error."));
        return false;
    }
    ShowStoredSettings(options);
    RememberTheFirstStart(trayShown);

    if (CheckValue(options.ChkDblClick) == 2) {
        form.SetHeight(FrmMain::kMiniHeight);
    } else {
        form.SetHeight(FrmMain::FullHeight(CheckValue(options.ChkWhatsleft) != 0));
    }
    options.TrimSystemMenu();
    form.TmrCheckit->start();
    form.hide();
    if (!trayShown) ToggleMonitor();
    WriteTrace(": Init Done");
    return true;
}
