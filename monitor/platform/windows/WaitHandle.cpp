/*
 * Waits until a handle is set, a window message arrives or the time runs out, dispatches waiting
 * messages and then records the state of each handle.
 */
#include "platform/WaitHandle.h"

#include <windows.h>

namespace platform {

// ready is filled by index, so it must already have as many entries as handles. A timeout also
// returns true, with the entries showing what is set.
bool WaitForHandles(const std::vector<WaitHandle>& handles, int timeoutMs,
                    std::vector<bool>& ready) {
    // The message queue takes one of the 64 places, which leaves 63 for handles.
    if (handles.size() >= MAXIMUM_WAIT_OBJECTS) return false;
    const DWORD count = static_cast<DWORD>(handles.size());
    const DWORD timeout = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    const DWORD got = ::MsgWaitForMultipleObjects(
        count, count ? reinterpret_cast<const HANDLE*>(handles.data()) : nullptr, FALSE, timeout,
        QS_ALLINPUT);
    if (got == WAIT_FAILED) return false;
    if (got == WAIT_OBJECT_0 + count) {
        MSG message;
        while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
    }
    // Every handle that is set now, not only the first one the wait named.
    for (DWORD i = 0; i < count; ++i)
        ready[i] = ::WaitForSingleObject(static_cast<HANDLE>(handles[i]), 0) == WAIT_OBJECT_0;
    return true;
}

}  // namespace platform
