#include "live/Forms.h"

#include <QPointer>
#include <QString>
#include <vector>

#include "live/FrmMain.h"
#include "options/FrmOptions.h"
#include "startup/Trace.h"

namespace {

// The loaded forms in the order they were loaded; unloading follows it.
struct LoadedForms {
    QPointer<FrmMain> main;
    QPointer<FrmOptions> options;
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

bool MainFormLoaded() { return !Loaded().main.isNull(); }

bool OptionsFormLoaded() { return !Loaded().options.isNull(); }

void UnloadAllForms() {
    LoadedForms& forms = Loaded();
    std::vector<QPointer<QWidget>> order;
    order.swap(forms.order);
    forms.main.clear();
    forms.options.clear();
    for (const QPointer<QWidget>& form : order) {
        if (!form) continue;
        WriteTrace(QStringLiteral(": Unloading ") + QLatin1String(form->metaObject()->className()));
        form->hide();
        // The form may be unloaded from one of its own handlers (a menu item,
        // the caption bar), so it is destroyed once that handler has returned.
        form->deleteLater();
        WriteTrace(QStringLiteral(": Unloaded."));
    }
}
