#pragma once

#include <QString>

class QMenu;
class QSystemTrayIcon;

// The tray icon (identifier 125) with its tooltip and context menu.
inline constexpr int kTrayIconId = 125;

// Adds the icon with its first tooltip; false when the desktop has no tray
// (yet: the icon shows once a tray appears).
bool AddTrayIcon();
bool RemoveTrayIcon();
// The tooltip shows at most 63 characters.
bool SetTrayTip(const QString& text);
// The same without the answer: asking whether a tray is there costs more than
// the rest of an idle tick, and the tick does not need to know.
void UpdateTrayTip(const QString& text);
QString TrayTip();
// Whether the tip can be made when the tray asks for it rather than now: the
// icon is a window in an XEmbed tray and its tip is not showing.
bool TrayTipCanWait();
// The same, asking the icon now rather than at the tick's pace.
bool TrayTipCanWaitNow();
// The tip is due, made by make() once the tray (or TrayTip) asks for it.
// The next tip set replaces it.
void HoldTrayTip(QString (*make)());
// Whether the icon is in a tray now.
bool TrayIconShown();

// The icon itself from AddTrayIcon to RemoveTrayIcon, else nullptr.
QSystemTrayIcon* TrayIconObject();

// Whether the tray speaks StatusNotifier (KDE Plasma, Xfce's Status Tray,
// GNOME's AppIndicator extension): the panel draws the icon and shows the
// menu it is given, a click arrives as Activate and a double click never
// does. Otherwise the icon is a window of ours in an XEmbed tray, which
// reports every click and double click.
bool TrayClicksComeAsActivate();
