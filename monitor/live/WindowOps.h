#pragma once

#include <QString>
#include <QSystemTrayIcon>

class QWidget;

// Window operations shared by start-up, the options dialog and the menus.

// 0 applied, 1 refused (alpha outside 0..255), 2 error.
int SetTransparency(QWidget* window, int percent);
// 0, or 2 on error.
int ClearTransparency(QWidget* window);
// True when the windowing system can make windows translucent.
bool IsWindows2000OrLater();
// Opens a document path or a web address; the result is ignored.
void OpenWithShell(const QString& target);

// Connects the monitor window's tray, system-menu and end-of-session events to
// their handlers; UnhookWindow disconnects them again.
void HookWindow(QWidget* window);
void UnhookWindow();
bool WindowHooked();

// Sets up the monitor window's system menu: Move, Hide, Mini/Maxi Monitor.,
// a separator and Exit (with the tray menu's items too whenever no tray shows
// them).
void SetUpSystemMenu(QWidget* window);

// Makes the end of the user's session (the session manager's commit request,
// SIGTERM, SIGHUP, SIGINT) run the orderly shutdown. HookWindow installs them
// too; calling it more than once changes nothing.
void InstallSessionEndHandlers();

// The hooked handlers. HookWindow gives the tray icon its menu
// (MP_IconPopup), which the tray shows; its showing and hiding do the tray
// message's work (the bold item, the trace, the exit choice). TrayCallback
// handles the clicks, and returns false once the program has shut down, so
// nothing may touch the window afterwards; SystemCommandReceived returns
// false after a command that shut down.
bool TrayCallback(QSystemTrayIcon::ActivationReason reason);
bool SystemCommandReceived(int command);
void SessionEnding();

// The tray menu's items (also run from the system menu when there is no tray).
void MP_ShowLog_Click();
void MP_ShoWAll_Click();
void MP_ResetCounters_Click();
void MP_Options_Click();
void MP_Showhelp_Click();
void MP_Support_Click();
void MP_FAQ_Click();
void MP_About_Click();
void MP_Exit_Click();

// The About box's title and text.
QString AboutTitle();
QString AboutText();

void ToggleMonitor();
// The orderly end: saves the session, removes the tray icon, unloads the forms.
void ShutDown();
bool ShutDownDone();

// Help and web pages. The help is an HTML document in the program folder.
QString HelpFilePath();
QString ProductSiteUrl();
QString SupportPageUrl();
QString FaqPageUrl();
