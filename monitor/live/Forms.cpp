#include "live/Forms.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QString>
#include <algorithm>
#include <vector>

#include "live/FrmMain.h"
#include "options/FrmOptions.h"
#include "platform/gui/ScreenFit.h"
#include "startup/Trace.h"
#include "stats/FrmStats.h"

namespace {

// The loaded forms in the order they were loaded; unloading follows it.
struct LoadedForms {
    QPointer<FrmMain> main;
    QPointer<FrmOptions> options;
    QPointer<FrmStats> stats;
    std::vector<QPointer<QWidget>> order;
};

LoadedForms& Loaded() {
    static LoadedForms forms;
    return forms;
}

}  // namespace

// Defined with the shutdown: a newly loaded monitor window starts a new run.
void ResetShutDownForNewRun();

FrmMain& MainForm() {
    LoadedForms& forms = Loaded();
    if (!forms.main) {
        forms.main = new FrmMain();
        forms.order.emplace_back(forms.main.data());
        ResetShutDownForNewRun();
    }
    return *forms.main;
}

FrmOptions& OptionsForm() {
    LoadedForms& forms = Loaded();
    if (!forms.options) {
        forms.options = new FrmOptions();
        forms.order.emplace_back(forms.options.data());
    }
    return *forms.options;
}

FrmStats* StatsForm() { return Loaded().stats.data(); }

namespace {

// Beside the monitor window when it is shown (to its left, or to its right
// when there is no room), else in the top right-hand corner of the screen,
// where the tray usually is; always on the screen.
void PlaceBesideMonitor(FrmStats& stats) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QSize size = stats.frameGeometry().size();
    constexpr int kGap = 8;
    QPoint at(available.right() - size.width() - kGap, available.top() + kGap);
    FrmMain* monitor = Loaded().main.data();
    if (monitor && monitor->isVisible()) {
        const QRect beside = monitor->frameGeometry();
        at = QPoint(beside.left() - size.width() - kGap, beside.top());
        if (at.x() < available.left()) at.setX(beside.right() + kGap);
    }
    at.setX(std::clamp(at.x(), available.left(),
                       std::max(available.left(), available.right() - size.width())));
    at.setY(std::clamp(at.y(), available.top(),
                       std::max(available.top(), available.bottom() - size.height())));
    stats.move(at);
}

}  // namespace

FrmStats& ShowStatsForm() {
    LoadedForms& forms = Loaded();
    if (!forms.stats) {
        forms.stats = new FrmStats();
        forms.order.emplace_back(forms.stats.data());
        FitToAvailableArea(*forms.stats);
        PlaceBesideMonitor(*forms.stats);
    }
    FrmStats& stats = *forms.stats;
    stats.show();
    stats.raise();
    stats.activateWindow();
    return stats;
}

bool MainFormLoaded() { return !Loaded().main.isNull(); }

bool OptionsFormLoaded() { return !Loaded().options.isNull(); }

void UnloadAllForms() {
    LoadedForms& forms = Loaded();
    std::vector<QPointer<QWidget>> order;
    order.swap(forms.order);
    forms.main.clear();
    forms.options.clear();
    forms.stats.clear();
    for (const QPointer<QWidget>& form : order) {
        if (!form) continue;
        WriteTrace(std::string(": Unloading ") + form->metaObject()->className());
        form->hide();
        // The form may be unloaded from one of its own handlers (a menu item,
        // the caption bar), so it is destroyed once that handler has returned.
        form->deleteLater();
        WriteTrace(": Unloaded.");
    }
}
