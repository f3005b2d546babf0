#include "live/WindowOps.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QPointer>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "Version.h"
#include "live/CountApart.h"
#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tray.h"
#include "options/FrmOptions.h"
#include "platform/Region.h"
#include "platform/gui/Controls.h"
#include "platform/gui/EndingSignals.h"
#include "platform/gui/MessageBox.h"
#include "platform/gui/Shell.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "startup/ProgramName.h"
#include "startup/Trace.h"
#include "stats/FrmStats.h"
#include "store/TrafficDb.h"

namespace {

constexpr int kLayoutLimitTwips = 1000;

struct Hook {
    QPointer<FrmMain> window;
    std::vector<QMetaObject::Connection> connections;
    bool shutDownDone = false;
    // From the tray menu's showing until its end is traced.
    bool trayMenuOpen = false;
};

Hook& TheHook() {
    static Hook hook;
    return hook;
}

void RemoveSessionEndHandlers() { platform::ReleaseEndingSignals(); }

// Every handler is an event handler: nothing may leave it.
template <typename Work>
void Guarded(const char* what, Work&& work) {
    try {
        work();
    } catch (const std::exception& e) {
        WriteTrace(std::string(": ") + what + " failed: " + e.what());
    } catch (...) {
        WriteTrace(std::string(": ") + what + " failed.");
    }
}

// The shutdown's progress lines carry no date and time of their own.
void TraceBare(const std::string& text) { TraceSession().WriteBare(text); }

// The tray menu belongs to the tray icon, which shows it: Qt on a right click
// in an XEmbed tray, the panel itself on a StatusNotifier tray (through the
// menu exported on D-Bus). Its showing and hiding frame the tray message.
void TrayMenuAboutToShow() {
    Hook& hook = TheHook();
    if (!hook.window) return;
    FrmMain& form = *hook.window;
    QMenu* menu = form.MP_IconPopup;
    QAction* bold = State().DblClickShowsStats ? form.MP_ShoWAll : form.MP_ShowLog;
    if (menu->defaultAction() != bold) {
        menu->setDefaultAction(bold);
        // The menu keeps the item sizes it measured with the old bold item
        // and would cut the new one short; a font change has it measure again.
        QEvent fontChange(QEvent::FontChange);
        QCoreApplication::sendEvent(menu, &fontChange);
    }
    // A panel may announce one opening twice (AboutToShow, then "opened"),
    // and one that says nothing when the menu goes unused (Xfce's sends no
    // close) leaves it open: the tray message is begun once.
    if (hook.trayMenuOpen) return;
    hook.trayMenuOpen = true;
    State().ExitChosen = false;
    if (form.isVisible()) {
        form.raise();
        form.activateWindow();
    }
    WriteTrace(": Before.");
}

// The menu's end, once its chosen item has run. Exit ends the program from
// inside the item, so its end is traced there.
void FinishTrayMenu() {
    Hook& hook = TheHook();
    if (!hook.trayMenuOpen) return;
    hook.trayMenuOpen = false;
    WriteTrace(": Back.");
    // The menu's Exit has shut the program down: the window is gone.
    if (State().ExitChosen) return;
    WriteTrace(": Impossible after shutdown.");
}

// The chosen item runs after the menu hid: Qt triggers it once the menu is
// gone, and a panel may send its click after its close.
void TrayMenuAboutToHide() {
    QTimer::singleShot(0, QCoreApplication::instance(), [] { FinishTrayMenu(); });
}

// A tray that asks for the menu by a context click (an XEmbed tray shows the
// menu itself first; a StatusNotifier host without menu support asks so)
// gets it at the mouse.
void TrayContextMenu() {
    QMenu* menu = MainForm().MP_IconPopup;
    if (!menu->isVisible()) menu->popup(QCursor::pos());
}

void TrayDoubleClick() {
    if (State().DblClickShowsStats) {
        // A shown statistics window closes as by its title bar, storing nothing.
        FrmStats* stats = StatsForm();
        if (stats && stats->isVisible()) {
            stats->close();
        } else {
            ShowStatsForm();
        }
        return;
    }
    ToggleMonitor();
}

void SwitchLayout() {
    FrmMain& form = MainForm();
    FrmOptions& options = OptionsForm();
    QCheckBox* choice = options.ChkDblClick;
    if (form.Height() > kLayoutLimitTwips) {
        form.SetHeight(FrmMain::kMiniHeight);
        if (!State().DblClickShowsStats) {
            const int value = CheckValue(choice);
            if (value == 0) {
                SetCheckValue(choice, 1);
                SetCheckValue(choice, 2);
            } else if (value == 1) {
                SetCheckValue(choice, 2);
            }
        }
    } else {
        form.SetHeight(FrmMain::FullHeight(CheckValue(options.ChkWhatsleft) != 0));
        const int value = CheckValue(choice);
        if (value == 1) {
            SetCheckValue(choice, 2);
            SetCheckValue(choice, 0);
        } else if (value == 2) {
            SetCheckValue(choice, 0);
        }
    }
}

// Changing a shown window's flags through QWidget would recreate its native
// window, possibly from inside one of its own event handlers (the system menu
// runs there); the window system is told directly instead.
void SetTopmost(QWidget& window, bool topmost) {
    Qt::WindowFlags flags = window.windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, topmost);
    window.overrideWindowFlags(flags);
    if (QWindow* handle = window.windowHandle()) handle->setFlags(flags);
}

// When the display goes away without a word (a desktop session without a
// session manager ends with its X server), the windowing system ends the
// program with exit() from inside the event loop. The session is saved even
// then. Only the database is touched: the forms and the tray icon belong to a
// display that is gone, and the trace's helpers may already be destroyed.
extern "C" void SaveSessionAtExit() {
    Hook& hook = TheHook();
    if (hook.window.isNull() || hook.shutDownDone) return;
    hook.shutDownDone = true;
    State().DebugMode = false;
    try {
        SaveSession(AfterSave::EndOfRun);
    } catch (...) {
    }
}

void SaveSessionAtExitOnce() {
    static const bool registered = [] {
        // What the handler uses is made first, so it outlives the handler.
        (void)State();
        (void)platform::UserRegion();
        (void)DbDateText(platform::CurrentLocalTime());
        return std::atexit(SaveSessionAtExit) == 0;
    }();
    (void)registered;
}

}  // namespace

// A newly loaded monitor window starts a new run, which can be shut down again.
void ResetShutDownForNewRun() { TheHook().shutDownDone = false; }

int SetTransparency(QWidget* window, int percent) {
    const auto value = static_cast<std::int16_t>(percent);
    const double alpha = std::nearbyint((100.0 - value) / 100.0 * 255.0);
    if (alpha < 0 || alpha > 255) return 1;
    if (!window) return 2;
    window->setWindowOpacity(alpha / 255.0);
    return 0;
}

int ClearTransparency(QWidget* window) {
    if (!window) return 2;
    window->setWindowOpacity(1.0);
    return 0;
}

bool IsWindows2000OrLater() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
}

void OpenWithShell(const QString& target) {
    switch (platform::ShellOpen(target)) {
        case platform::ShellResult::Opened:
            return;
        case platform::ShellResult::NotFound:
            platform::ShowMessage(nullptr, platform::MsgIcon::Critical, QStringLiteral("Bytewell"),
                                  QStringLiteral("The file \"%1\" was not found.").arg(target));
            return;
        case platform::ShellResult::NoHandler:
            platform::ShowMessage(
                nullptr, platform::MsgIcon::Critical, QStringLiteral("Bytewell"),
                QStringLiteral("\"%1\" could not be opened: the desktop has no program for it.")
                    .arg(target));
            return;
    }
}

// A second start on the same database asks for the window instead of
// counting again: it comes forward, shown if it was hidden.
void BringMonitorForward() {
    if (!WindowHooked() || ShutDownDone()) return;
    WriteTrace(": Another start asked for the window");
    Guarded("Show", [] {
        FrmMain& form = MainForm();
        if (!form.isVisible()) ToggleMonitor();
        form.raise();
        form.activateWindow();
    });
}

void InstallSessionEndHandlers() {
    platform::CatchEndingSignals([] { SessionEnding(); });
    platform::CatchShowRequests([] { BringMonitorForward(); });
}

void HookWindow(QWidget* window) {
    Hook& hook = TheHook();
    UnhookWindow();
    auto* form = qobject_cast<FrmMain*>(window);
    if (!form) return;
    hook.window = form;
    hook.trayMenuOpen = false;
    SaveSessionAtExitOnce();
    hook.connections.push_back(QObject::connect(
        form, &FrmMain::SystemCommand, form, [](int command) { SystemCommandReceived(command); }));
    hook.connections.push_back(
        QObject::connect(form->MP_IconPopup, &QMenu::aboutToShow, form, TrayMenuAboutToShow));
    hook.connections.push_back(
        QObject::connect(form->MP_IconPopup, &QMenu::aboutToHide, form, TrayMenuAboutToHide));
    // A chosen item ends the menu once it has run, whether or not the tray
    // says that the menu closed.
    for (QMenu* menu : {form->MP_IconPopup, form->MP_Help}) {
        for (QAction* item : menu->actions()) {
            if (item->menu() || item->isSeparator()) continue;
            hook.connections.push_back(
                QObject::connect(item, &QAction::triggered, form, [] { FinishTrayMenu(); }));
        }
    }
    if (QSystemTrayIcon* icon = TrayIconObject()) {
        icon->setContextMenu(form->MP_IconPopup);
        hook.connections.push_back(QObject::connect(
            icon, &QSystemTrayIcon::activated, form,
            [](QSystemTrayIcon::ActivationReason reason) { TrayCallback(reason); }));
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        hook.connections.push_back(QObject::connect(app, &QGuiApplication::commitDataRequest, form,
                                                    [](QSessionManager&) { SessionEnding(); }));
        hook.connections.push_back(QObject::connect(app, &QCoreApplication::aboutToQuit, form, [] {
            if (!ShutDownDone()) SessionEnding();
        }));
    }
    InstallSessionEndHandlers();
}

void UnhookWindow() {
    Hook& hook = TheHook();
    if (QSystemTrayIcon* icon = TrayIconObject(); icon && hook.window)
        if (icon->contextMenu() == hook.window->MP_IconPopup) icon->setContextMenu(nullptr);
    for (const QMetaObject::Connection& connection : hook.connections)
        QObject::disconnect(connection);
    hook.connections.clear();
    hook.window.clear();
    RemoveSessionEndHandlers();
}

bool WindowHooked() { return !TheHook().window.isNull(); }

bool TrayCallback(QSystemTrayIcon::ActivationReason reason) {
    State().ExitChosen = false;
    if (!WindowHooked()) return true;
    switch (reason) {
        case QSystemTrayIcon::DoubleClick:
            Guarded("Double-click", TrayDoubleClick);
            break;
        case QSystemTrayIcon::Trigger:
            // Where no double click ever arrives, a click does its work.
            if (TrayClicksComeAsActivate()) Guarded("Click", TrayDoubleClick);
            break;
        case QSystemTrayIcon::Context:
            Guarded("Menu", TrayContextMenu);
            break;
        default:
            break;
    }
    return !ShutDownDone();
}

bool SystemCommandReceived(int command) {
    if (!WindowHooked()) return true;
    switch (command) {
        case FrmMain::kCmdHide:
            Guarded("Hide", ToggleMonitor);
            break;
        case FrmMain::kCmdExit:
            WriteTrace(": Exit chosen from system menu.");
            ShutDown();
            return false;
        case FrmMain::kCmdMiniMaxi:
            Guarded("Layout switch", SwitchLayout);
            break;
        default:
            break;
    }
    return true;
}

void SessionEnding() {
    if (ShutDownDone()) return;
    WriteTrace(": Windows is shutting down !!");
    ShutDown();
}

void SetUpSystemMenu(QWidget* window) {
    auto* form = qobject_cast<FrmMain*>(window);
    if (!form) return;
    QMenu* menu = form->SystemMenu();
    if (!menu || menu->actions().isEmpty()) return;
    menu->clear();
    form->AddSystemCommand(FrmMain::kCmdMove, QStringLiteral("Move"));
    QAction* hide = form->AddSystemCommand(FrmMain::kCmdHide, QStringLiteral("Hide"));
    form->AddSystemCommand(FrmMain::kCmdMiniMaxi, QStringLiteral("Mini/Maxi Monitor."));
    QAction* beforeExit = menu->addSeparator();
    form->AddSystemCommand(FrmMain::kCmdExit, QStringLiteral("Exit"));

    // Whenever no tray shows the tray menu (none yet at login, or none any
    // more) the window is the only way in: it cannot be hidden, and it offers
    // the tray menu's items itself.
    auto* trayItemsSeparator = new QAction(menu);
    trayItemsSeparator->setSeparator(true);
    const QList<QAction*> trayItems = {trayItemsSeparator, form->MP_ShoWAll, form->MP_ResetCounters,
                                       form->MP_Options, form->MP_Help->menuAction()};
    const auto offerTrayItems = [menu, hide, beforeExit, trayItems] {
        const bool trayShown = TrayIconShown();
        hide->setEnabled(trayShown);
        for (QAction* item : trayItems) menu->removeAction(item);
        if (!trayShown) menu->insertActions(beforeExit, trayItems);
    };
    offerTrayItems();
    QObject::connect(menu, &QMenu::aboutToShow, menu, offerTrayItems);
}

void ToggleMonitor() {
    FrmMain& form = MainForm();
    const bool translucent = IsWindows2000OrLater();
    if (form.isVisible()) {
        SetTopmost(form, false);
        form.hide();
        if (translucent) ClearTransparency(&form);
        form.MP_ShowLog->setText(QStringLiteral("Monitor &On."));
    } else {
        SetTopmost(form, true);
        if (translucent) {
            ClearTransparency(&form);
            const int index = OptionsForm().CboTransparent->currentIndex();
            if (index >= 0 && index <= 3) SetTransparency(&form, 25 * index);
        }
        form.show();
        SetTopmost(form, true);
        form.raise();
        form.update();
        form.MP_ShowLog->setText(QStringLiteral("Monitor &Off."));
    }
}

void ShutDown() {
    Hook& hook = TheHook();
    if (hook.shutDownDone) return;
    // The ticks counted apart are the session's too.
    TakeBackTheCount();
    hook.shutDownDone = true;
    TraceBare("App Shutdown sequence");
    if (MainFormLoaded()) MainForm().TmrCheckit->stop();
    Guarded("Session save", [] {
        // Said where it can still be read once the windows are gone; the
        // journal keeps the session for the next start.
        if (!SaveSession(AfterSave::EndOfRun)) {
            std::fprintf(stderr,
                         "%s: the session could not be saved at the end: %s The next start "
                         "logs it from the journal.\n",
                         ProgramName().c_str(), State().WriteFailure.c_str());
        }
    });
    TraceBare("Steps executed. App Cleaning up.");
    RemoveTrayIcon();
    TraceBare("Removed icon.");
    UnhookWindow();
    WriteTrace(": Restored.");
    UnloadAllForms();
    WriteTrace(": All forms unloaded.");
    QCoreApplication::quit();
}

bool ShutDownDone() { return TheHook().shutDownDone; }

void MP_ShowLog_Click() { Guarded("Monitor", ToggleMonitor); }

void MP_ShoWAll_Click() {
    Guarded("Statistics", [] { ShowStatsForm(); });
}

void MP_ResetCounters_Click() {
    Guarded("Reset", [] { SaveSession(); });
}

void MP_Options_Click() {
    Guarded("Options", [] {
        FrmOptions& options = OptionsForm();
        options.FitToScreen();
        options.show();
        options.raise();
        options.activateWindow();
    });
}

void MP_Showhelp_Click() { OpenWithShell(HelpFilePath()); }

void MP_Support_Click() { OpenWithShell(SupportPageUrl()); }

void MP_FAQ_Click() { OpenWithShell(FaqPageUrl()); }

QString AboutTitle() {
    return QStringLiteral("%1 %2.%3")
        .arg(QLatin1String(version::kProductName))
        .arg(version::kMajor)
        .arg(version::kMinor);
}

QString AboutText() {
    const QString first = AboutTitle() + QLatin1Char(' ') + QLatin1String(version::kComment);
    return QStringList{
        first,
        QString(),
        QStringLiteral("Keeps an eye on your downloads !"),
        QStringLiteral("Traffic history: ") + QString::fromStdString(Location().DatabasePath()),
        QString(),
        QStringLiteral("Thank you for using Bytewell.")}
        .join(QLatin1Char('\n'));
}

void MP_About_Click() {
    platform::ShowMessage(nullptr, platform::MsgIcon::Information, AboutTitle(), AboutText());
}

void MP_Exit_Click() {
    WriteTrace(": Exit chosen from popup menu.");
    State().ExitChosen = true;
    ShutDown();
    // The event loop ends with the shutdown: the menu's end is traced now.
    FinishTrayMenu();
}

QString HelpFilePath() {
    return QString::fromStdString(Location().ShareFolder) + QStringLiteral("/Bytewell.html");
}

QString ProductSiteUrl() { return QStringLiteral("https://bytewell.example/"); }

QString SupportPageUrl() { return ProductSiteUrl() + QStringLiteral("BytewellFeedback.htm"); }

QString FaqPageUrl() { return ProductSiteUrl() + QStringLiteral("BytewellFaq.htm"); }
