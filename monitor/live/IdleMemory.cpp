#include "live/IdleMemory.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "live/Forms.h"
#include "live/FrmMain.h"
#include "options/FrmOptions.h"
#include "startup/StartUp.h"
#include "stats/FrmStats.h"

namespace {

// Long enough for a hidden window's last paint and a closing menu's fade.
constexpr int kSettleMs = 3000;

bool Shown(const QWidget* widget) { return widget && widget->isVisible(); }

void TrimIfHidden() {
    if (!AnyWindowShown()) GiveBackIdleMemory();
}

// Starts the settling time whenever one of the program's windows hides (the
// monitor to the tray, a dialog, a menu, a tooltip).
class WindowHidden : public QObject {
  public:
    explicit WindowHidden(QTimer* settle) : QObject(settle), settle_(settle) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            settle_->start();
        return false;
    }

  private:
    QTimer* settle_;
};

}  // namespace

// The tray icon is always there; what counts is whether the user can see one
// of the monitor's windows, a menu or a message.
bool AnyWindowShown() {
    return Shown(&MainForm()) || (OptionsFormLoaded() && Shown(&OptionsForm())) ||
           Shown(StatsForm()) || QApplication::activePopupWidget() ||
           QApplication::activeModalWidget();
}

void TrimMemoryWhenHidden() {
    auto* settle = new QTimer(qApp);
    settle->setSingleShot(true);
    settle->setInterval(kSettleMs);
    QObject::connect(settle, &QTimer::timeout, TrimIfHidden);
    // Whatever is shown when the time is up keeps the pages it uses.
    qApp->installEventFilter(new WindowHidden(settle));
    // The focus also leaves the program when its last window goes, for
    // windows that another program hid or closed.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, settle, [settle](QWindow* window) {
        if (!window) settle->start();
    });
    settle->start();
}
