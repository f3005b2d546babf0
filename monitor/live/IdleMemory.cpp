#include "live/IdleMemory.h"

#include <QApplication>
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

// The tray icon is always there; what counts is whether the user can see one
// of the monitor's windows, a menu or a message.
bool AnyWindowShown() {
    return Shown(&MainForm()) || (OptionsFormLoaded() && Shown(&OptionsForm())) ||
           Shown(StatsForm()) || QApplication::activePopupWidget() ||
           QApplication::activeModalWidget();
}

void TrimIfHidden() {
    if (!AnyWindowShown()) GiveBackIdleMemory();
}

}  // namespace

void TrimMemoryWhenHidden() {
    auto* settle = new QTimer(qApp);
    settle->setSingleShot(true);
    settle->setInterval(kSettleMs);
    QObject::connect(settle, &QTimer::timeout, TrimIfHidden);
    // The focus leaves the program when its last window hides or a menu
    // closes; a window shown again before the time is up keeps its pages.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, settle, [settle](QWindow* window) {
        if (window)
            settle->stop();
        else
            settle->start();
    });
    settle->start();
}
