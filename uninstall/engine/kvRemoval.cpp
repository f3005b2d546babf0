#include "engine/kvRemoval.h"

#include <objbase.h>
#include <windows.h>

#include <exception>

#include "engine/kvInstallLog.h"
#include "engine/kvRemovalUi.h"
#include "engine/kvSections.h"
#include "engine/kvUninstallState.h"
#include "support/kvFiles.h"
#include "support/kvFolderGuard.h"
#include "support/kvProcess.h"
#include "support/kvRegistry.h"

namespace {

std::string g_RemovalError;

// Worker exit codes.
constexpr DWORD kWorkerSucceeded = 0;
constexpr DWORD kWorkerFailed = 1;

double CountTotalSteps() {
    TUninstallState& u = Uninstaller();
    if (!u.Log) return 0.0;
    double total = 0;
    for (const TLogSectionRow& section : RemovalSections()) {
        if (!section.Counted || (section.DataOnly && !u.RemoveData)) continue;
        total += static_cast<double>(LogSectionLines(*u.Log, section.Name).size());
    }
    return total;
}

DWORD RemovalBody() {
    TUninstallState& u = Uninstaller();
    int32_t stage = 0;
    for (const TLogSectionRow& section : RemovalSections()) {
        for (; stage < section.Stage; ++stage) NextStage();
        if (section.DataOnly && !u.RemoveData) continue;
        if (!section.Undo(section.Name)) return kWorkerFailed;
    }
    for (; stage < kStageCount; ++stage) NextStage();
    return kWorkerSucceeded;
}

DWORD WINAPI RemovalWorker(void*) {
    TUninstallState& u = Uninstaller();
    const HRESULT com = CoInitialize(nullptr);
    DWORD result = kWorkerFailed;
    // No exception may leave the thread: it would end the process instead of the removal.
    try {
        u.Stage = 0;
        u.StepsDone = 0;
        u.TotalSteps = CountTotalSteps();
        if (!u.Silent && u.Ui) {
            u.Ui->ShowProgress(0);
            u.Ui->ShowStageRunning(0);
        }
        result = RemovalBody();
    } catch (const std::exception& e) {
        g_RemovalError = e.what();
        if (g_RemovalError.empty()) g_RemovalError = "Error";
        result = kWorkerFailed;
    } catch (...) {
        g_RemovalError = "Error";
        result = kWorkerFailed;
    }
    if (SUCCEEDED(com)) CoUninitialize();
    try {
        if (u.Ui) u.Ui->Finished();
    } catch (...) {
        result = kWorkerFailed;
    }
    return result;
}

}  // namespace

const std::string& RemovalError() { return g_RemovalError; }

bool RunRemoval() {
    TUninstallState& u = Uninstaller();
    TSilentRemovalUi silent;
    if (!u.Ui) u.Ui = &silent;
    g_RemovalError.clear();
    DWORD code = kWorkerFailed;
    HANDLE worker = CreateThread(nullptr, 0, RemovalWorker, nullptr, CREATE_SUSPENDED, nullptr);
    if (worker) {
        u.Ui->Run(worker);
        // The worker may show the shared-file question owned by a page of this thread, so this
        // thread keeps its messages flowing until the worker has ended.
        // Waiting in the system rather than polling leaves the worker's own calls the whole
        // machine (under Wine every poll is a round trip to the server the worker needs too).
        while (MsgWaitForMultipleObjects(1, &worker, FALSE, INFINITE, QS_ALLINPUT) ==
               WAIT_OBJECT_0 + 1)
            ServiceMessages();
        WaitForSingleObject(worker, INFINITE);
        if (!GetExitCodeThread(worker, &code)) code = kWorkerFailed;
        CloseHandle(worker);
    }
    if (u.Ui == &silent) u.Ui = nullptr;
    if (code != kWorkerSucceeded) return false;
    // An empty key would be the whole of the current user's registry.
    if (!u.UninstallKey.empty()) RegDeleteKey(u.UninstallKey, true);
    if (!u.LogFile.empty()) DeleteFileForce(u.LogFile);
    // The entry, not the log, names this file: it goes only when it is a file of no protected
    // folder.
    if (!u.SilentSettingsFile.empty()) {
        const TGuardRule refusal = FileRefusal(u.SilentSettingsFile);
        if (refusal == TGuardRule::kAllowed)
            DeleteFileForce(u.SilentSettingsFile);
        else
            u.Refuse("settings file", u.SilentSettingsFile, refusal);
    }
    return true;
}
