#include "live/Tray.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QToolTip>
#include <QWidget>
#include <QtMath>

#include "Version.h"
#include "live/FrmMain.h"

namespace {

// The tooltip holds 63 characters and its terminating zero.
constexpr int kTipCharacters = 63;

// How often the tick asks whether the icon is a window in an XEmbed tray,
// until it is: once a minute.
constexpr int kEmbeddedCheckEvery = 120;

struct TrayIconRecord {
    QSystemTrayIcon* icon = nullptr;
    QString tip;
    // The tip that is due but not made yet (HoldTrayTip).
    QString (*heldTip)() = nullptr;
    // The icon is a window of ours in an XEmbed tray, which asks the icon
    // for its tip just before it shows it.
    bool embedded = false;
    int embeddedCheck = 0;
};

TrayIconRecord& Record() {
    static TrayIconRecord record;
    return record;
}

void SetTip(TrayIconRecord& record, const QString& text) {
    record.heldTip = nullptr;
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

void MakeHeldTip(TrayIconRecord& record) {
    if (record.heldTip) SetTip(record, record.heldTip());
}

// An XEmbed tray's icon window hands its tooltip event to the icon before it
// shows its tip: the held tip is made then.
class TipRequests : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ToolTip) {
            TrayIconRecord& record = Record();
            record.embedded = true;
            MakeHeldTip(record);
        }
        return QObject::eventFilter(watched, event);
    }
};

// Qt's window for an icon in an XEmbed tray. It makes the window at least
// 22 x 22 points: 44 x 44 pixels at twice the scale, so a tray 22 pixels
// high gave the icon a slot twice as wide as high, the icon in one half.
// Its least size is made 22 pixels, as at the normal scale, and the tray
// gives it a square slot again.
const QLatin1String kIconWindowName("QSystemTrayIconSys");
constexpr int kIconWindowPixels = 22;

bool IsIconWindow(const QObject* object) {
    return object->isWidgetType() && object->objectName() == kIconWindowName;
}

void FitIconWindow(QWidget& window) {
    const int side = qCeil(kIconWindowPixels / window.devicePixelRatioF());
    if (window.minimumSize() != QSize(side, side)) window.setMinimumSize(side, side);
}

// Until a tray is there, Qt has no window for the icon; it makes one as a
// tray appears. This watches for it, and goes once it is fitted.
class IconWindowWatch : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Resize) &&
            IsIconWindow(watched)) {
            FitIconWindow(*static_cast<QWidget*>(watched));
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }
};

QPointer<IconWindowWatch>& Watch() {
    static QPointer<IconWindowWatch> watch;
    return watch;
}

void FitOrWatchIconWindow() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (IsIconWindow(window)) {
            FitIconWindow(*window);
            return;
        }
    }
    if (!Watch()) {
        Watch() = new IconWindowWatch(qApp);
        qApp->installEventFilter(Watch());
    }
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
        record.icon->installEventFilter(new TipRequests(record.icon));
        record.embedded = false;
        record.embeddedCheck = 0;
        record.icon->show();
        FitOrWatchIconWindow();
    }
    record.heldTip = nullptr;
    record.icon->setToolTip(record.tip);
    return TrayIconShown();
}

bool RemoveTrayIcon() {
    TrayIconRecord& record = Record();
    MakeHeldTip(record);
    delete Watch().data();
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

void UpdateTrayTip(const QString& text) { SetTip(Record(), text); }

// Only a tray that asks before it shows the tip can wait for it. The tip
// that shows is kept up to date as it was.
bool TrayTipCanWait() {
    TrayIconRecord& record = Record();
    if (!record.icon) return false;
    if (!record.embedded && record.embeddedCheck-- <= 0) {
        record.embeddedCheck = kEmbeddedCheckEvery;
        // Qt gives an icon that a StatusNotifier panel draws no geometry.
        record.embedded = !record.icon->geometry().isEmpty();
    }
    return record.embedded && !QToolTip::isVisible();
}

bool TrayTipCanWaitNow() {
    Record().embeddedCheck = 0;
    return TrayTipCanWait();
}

void HoldTrayTip(QString (*make)()) { Record().heldTip = make; }

bool SetTrayTip(const QString& text) {
    UpdateTrayTip(text);
    return TrayIconShown();
}

QString TrayTip() {
    TrayIconRecord& record = Record();
    MakeHeldTip(record);
    return record.tip;
}

// Qt gives an icon that the panel draws no geometry of its own; an icon in
// an XEmbed tray is a window with a place on the screen.
bool TrayClicksComeAsActivate() {
    const QSystemTrayIcon* icon = Record().icon;
    return icon != nullptr && icon->geometry().isEmpty();
}

bool TrayIconShown() {
    return Record().icon != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
}
