#pragma once

#include <QString>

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
// a separator and Exit (with the tray menu's items too when there is no tray).
void SetUpSystemMenu(QWidget* window);

void ToggleMonitor();
// The orderly end: saves the session, removes the tray icon, unloads the forms.
void ShutDown();
bool ShutDownDone();

// Help and web pages.
QString HelpFilePath();
QString SupportPageUrl();
QString FaqPageUrl();
