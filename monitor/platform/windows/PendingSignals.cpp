#include "platform/PendingSignals.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

// Set by the console's handler thread, read by the loop's thread.
HANDLE g_pendingEvent = nullptr;
HANDLE g_doneEvent = nullptr;
volatile LONG g_ending = 0;
volatile LONG g_taken = 0;

// Windows ends the process as soon as this returns for the closing console,
// the log-off and the shut-down; it gives the loop that long to save.
constexpr DWORD kEndingWaitMs = 10000;

BOOL WINAPI OnConsoleEvent(DWORD type) {
    if (::InterlockedCompareExchange(&g_taken, 0, 0) == 0) return FALSE;
    ::InterlockedExchange(&g_ending, 1);
    ::SetEvent(g_pendingEvent);
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT)
        ::WaitForSingleObject(g_doneEvent, kEndingWaitMs);
    return TRUE;
}

bool MakeEvents() {
    if (g_pendingEvent) return true;
    const std::string name = EndingEventName(::GetCurrentProcessId());
    g_pendingEvent = ::CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    g_doneEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    return g_pendingEvent && g_doneEvent;
}

}  // namespace

std::string EndingEventName(unsigned long processId) {
    return "Bytewell-end-" + std::to_string(processId);
}

bool TakeEndingSignals() {
    if (!MakeEvents()) return false;
    if (::InterlockedExchange(&g_taken, 1) == 1) return true;
    ::ResetEvent(g_doneEvent);
    if (!::SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
        ::InterlockedExchange(&g_taken, 0);
        return false;
    }
    return true;
}

void GiveBackEndingSignals() {
    if (::InterlockedExchange(&g_taken, 0) == 0) return;
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
}

// Windows has no request of this kind; a second start finds the running
// monitor's window itself.
bool TakeShowRequests() { return MakeEvents(); }

WaitHandle PendingSignalsHandle() { return g_pendingEvent; }

PendingSignals TakePendingSignals() {
    PendingSignals pending;
    if (!g_pendingEvent) return pending;
    // Set by the console's handler or through its name from outside: either
    // way a request to end, the only kind Windows brings.
    const bool set = ::WaitForSingleObject(g_pendingEvent, 0) == WAIT_OBJECT_0;
    ::ResetEvent(g_pendingEvent);
    pending.Ending = (::InterlockedExchange(&g_ending, 0) != 0) || set;
    return pending;
}

void DiscardPendingSignals() { TakePendingSignals(); }

void EndingDone() {
    if (g_doneEvent) ::SetEvent(g_doneEvent);
}

}  // namespace platform
