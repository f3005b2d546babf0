#pragma once

#include <QString>

class QMenu;
class QSystemTrayIcon;

// The tray icon (identifier 125) with its tooltip and context menu.
inline constexpr int kTrayIconId = 125;

// Adds the icon with its first tooltip; false when the desktop has no tray.
bool AddTrayIcon();
bool RemoveTrayIcon();
// The tooltip shows at most 63 characters.
bool SetTrayTip(const QString& text);
QString TrayTip();
bool TrayIconShown();

// The icon itself while it is shown, else nullptr.
QSystemTrayIcon* TrayIconObject();
