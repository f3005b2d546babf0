#include "live/Tray.h"

#include <QSystemTrayIcon>

#include "Version.h"
#include "live/FrmMain.h"

namespace {

// The tooltip holds 63 characters and its terminating zero.
constexpr int kTipCharacters = 63;

struct TrayIconRecord {
    QSystemTrayIcon* icon = nullptr;
    QString tip;
};

TrayIconRecord& Record() {
    static TrayIconRecord record;
    return record;
}

}  // namespace

QSystemTrayIcon* TrayIconObject() { return Record().icon; }

// The icon is made even while the desktop has no tray: at login the tray may
// come up after the program, and the icon then takes its place there.
bool AddTrayIcon() {
    TrayIconRecord& record = Record();
    record.tip = (QStringLiteral("Bytewell%1.%2 ").arg(version::kMajor).arg(version::kMinor) +
                  QLatin1String(version::kComment))
                     .left(kTipCharacters);
    if (!record.icon) {
        record.icon = new QSystemTrayIcon(ProgramIcon());
        record.icon->setObjectName(QStringLiteral("TrayIcon%1").arg(kTrayIconId));
        record.icon->show();
    }
    record.icon->setToolTip(record.tip);
    return TrayIconShown();
}

bool RemoveTrayIcon() {
    TrayIconRecord& record = Record();
    if (!record.icon) return false;
    const bool shown = TrayIconShown();
    // The icon may be removed from inside its own activation (the context
    // menu's Exit): hiding it at once would destroy the very window that is
    // still handling the click, so it leaves once that handling has returned.
    record.icon->setToolTip(QString());
    record.icon->deleteLater();
    record.icon = nullptr;
    return shown;
}

void UpdateTrayTip(const QString& text) {
    TrayIconRecord& record = Record();
    const QString tip = text.left(kTipCharacters);
    if (!record.icon) {
        record.tip = tip;
        return;
    }
    // The tick sets the tip twice a second, mostly to what it already is;
    // only a new text goes to the tray.
    if (tip == record.tip && record.icon->toolTip() == tip) return;
    record.tip = tip;
    record.icon->setToolTip(record.tip);
}

bool SetTrayTip(const QString& text) {
    UpdateTrayTip(text);
    return TrayIconShown();
}

QString TrayTip() { return Record().tip; }

// Qt gives an icon that the panel draws no geometry of its own; an icon in
// an XEmbed tray is a window with a place on the screen.
bool TrayClicksComeAsActivate() {
    const QSystemTrayIcon* icon = Record().icon;
    return icon != nullptr && icon->geometry().isEmpty();
}

bool TrayIconShown() {
    return Record().icon != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
}
