#pragma once

#include <cstddef>
#include <vector>

// What the event loop waits on: a file descriptor that becomes readable on
// Linux, a waitable handle on Windows that a wait leaves as it is (a
// manual-reset event, a process).
namespace platform {

#ifdef _WIN32
using WaitHandle = void*;
#else
using WaitHandle = int;
#endif

// Waits until one of handles is ready or timeoutMs have passed (-1: no
// limit); marks the ready ones in ready (same size as handles). Returns
// false when the wait itself failed. On Windows, window messages that arrive
// meanwhile are dispatched, so a thread with windows stays responsive.
bool WaitForHandles(const std::vector<WaitHandle>& handles, int timeoutMs,
                    std::vector<bool>& ready);

}  // namespace platform
