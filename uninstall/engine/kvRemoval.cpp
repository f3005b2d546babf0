#include "engine/kvRemoval.h"

#include <objbase.h>
#include <windows.h>

#include <exception>

#include "engine/kvEffects.h"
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
bool g_RemovalDied = false;

// Worker exit codes.
constexpr DWORD kWorkerSucceeded = 0;
constexpr DWORD kWorkerFailed = 1;
constexpr DWORD kWorkerDied = 2;

// The worker's own account of how it ended, written as its very last act: a thread that ends
// any other way (an exception no frame handles, a library that ends the thread, a stack that
// overflowed) leaves Done false, whatever its exit code says.
struct TWorkerEnd {
    volatile LONG Done = 0;
    DWORD Result = kWorkerFailed;
    DWORD ThreadId = 0;
    volatile LONG Exception = 0;  // the code of the exception that ended it, or 0
};
TWorkerEnd g_WorkerEnd;
LPTOP_LEVEL_EXCEPTION_FILTER g_PreviousFilter = nullptr;

// Called for an exception that no frame of its thread handles. The worker's thread alone is
// ended here, with the failure noted: without this the system would end the whole process, or
// under Wine the thread with an exit code that may read as success. Other threads get the
// behaviour they had. Runs on whatever stack is left, so it does as little as it can.
LONG WINAPI EndWorkerOnException(EXCEPTION_POINTERS* info) {
    if (g_WorkerEnd.ThreadId != 0 && GetCurrentThreadId() == g_WorkerEnd.ThreadId) {
        const DWORD code = info && info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 1;
        InterlockedExchange(&g_WorkerEnd.Exception, static_cast<LONG>(code ? code : 1));
        ExitThread(kWorkerDied);
    }
    return g_PreviousFilter ? g_PreviousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

std::string HexCode(DWORD code) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(8, '0');
    for (int i = 7; i >= 0; --i, code >>= 4) text[i] = kDigits[code & 15];
    return text;
}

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
        ResetPreview();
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
    g_WorkerEnd.Result = result;
    InterlockedExchange(&g_WorkerEnd.Done, 1);
    return result;
}

}  // namespace

const std::string& RemovalError() { return g_RemovalError; }
bool RemovalDied() { return g_RemovalDied; }

bool RunRemoval() {
    TUninstallState& u = Uninstaller();
    TSilentRemovalUi silent;
    if (!u.Ui) u.Ui = &silent;
    g_RemovalError.clear();
    g_RemovalDied = false;
    DWORD code = kWorkerFailed;
    g_WorkerEnd.Done = 0;
    g_WorkerEnd.Result = kWorkerFailed;
    g_WorkerEnd.Exception = 0;
    DWORD threadId = 0;
    HANDLE worker = CreateThread(nullptr, 0, RemovalWorker, nullptr, CREATE_SUSPENDED, &threadId);
    if (worker) {
        g_WorkerEnd.ThreadId = threadId;
        g_PreviousFilter = SetUnhandledExceptionFilter(EndWorkerOnException);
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
        SetUnhandledExceptionFilter(g_PreviousFilter);
        g_PreviousFilter = nullptr;
        g_WorkerEnd.ThreadId = 0;
        if (!g_WorkerEnd.Done) {
            // Whatever the thread's exit code reads, the removal did not run to its end.
            g_RemovalDied = true;
            const DWORD exception = static_cast<DWORD>(g_WorkerEnd.Exception);
            g_RemovalError = "The removal stopped abnormally" +
                             (exception ? " (exception " + HexCode(exception) + ")" : "") +
                             ". The installation's entry and its log are kept.";
            code = kWorkerDied;
        } else if (g_WorkerEnd.Result != code) {
            code = kWorkerFailed;
        }
    }
    if (u.Ui == &silent) u.Ui = nullptr;
    if (code != kWorkerSucceeded) return false;
    // An empty key would be the whole of the current user's registry.
    if (!u.UninstallKey.empty()) RemoveRegKey(u.UninstallKey, true);
    RemoveOwnFile(u.LogFile);
    // The entry, not the log, names this file: it goes only when it is a file of no protected
    // folder.
    if (!u.SilentSettingsFile.empty()) {
        const TGuardRule refusal = FileRefusal(u.SilentSettingsFile);
        if (refusal == TGuardRule::kAllowed)
            RemoveOwnFile(u.SilentSettingsFile);
        else
            u.Refuse("settings file", u.SilentSettingsFile, refusal);
    }
    return true;
}
