/*
 * Turns the worker's step and stage counts into calls on the progress page; the counters in
 * Uninstaller() advance even when silent or without a page.
 */
#include "engine/kvRemovalUi.h"

#include <cmath>

#include "engine/kvUninstallState.h"
#include "support/kvStrings.h"

void TSilentRemovalUi::Run(HANDLE suspendedWorker) { ResumeThread(suspendedWorker); }

void SetStatus(const std::string& text) {
    TUninstallState& u = Uninstaller();
    if (!u.Silent && u.Ui) u.Ui->ShowStatus(text);
}

void SetStatusFormat(int textId, std::string_view arg) {
    TUninstallState& u = Uninstaller();
    if (u.Silent || !u.Ui) return;
    u.Ui->ShowStatus(FormatText(u.LogString(textId), arg));
}

void StepProgress() {
    TUninstallState& u = Uninstaller();
    const int32_t n = u.StepsDone;
    u.StepsDone = n + 1;
    if (u.Silent || !u.Ui || u.TotalSteps <= 0) return;
    // nearbyint rounds half to even in the default rounding mode.
    const double percent = std::nearbyint((n + 1) / u.TotalSteps * 100.0);
    // With 8 steps the first gives 12.5, shown as 12. The clamp holds if more steps arrive than
    // were counted.
    u.Ui->ShowProgress(static_cast<int32_t>(percent < 0 ? 0 : percent > 100 ? 100 : percent));
}

void NextStage() {
    TUninstallState& u = Uninstaller();
    if (!u.Silent && u.Ui) u.Ui->ShowStageDone(u.Stage);
    // Stage 6 is the last: it is marked done, and none follows.
    if (u.Stage >= 6) return;
    ++u.Stage;
    if (!u.Silent && u.Ui) u.Ui->ShowStageRunning(u.Stage);
}
