#include "platform/BootId.h"

#include <windows.h>

#include <cstdio>

namespace platform {
namespace {

// Milliseconds since the system started: GetTickCount64 where the system
// has it (Vista on), otherwise GetTickCount, which wraps after 49.7 days
// (the identity then changes, as after a new start).
unsigned long long MillisecondsSinceStart() {
    using TickCount64 = ULONGLONG(WINAPI*)();
    static const auto tickCount64 = reinterpret_cast<TickCount64>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "GetTickCount64")));
    return tickCount64 ? tickCount64() : ::GetTickCount();
}

}  // namespace

std::string BootIdentity() {
    static char id[32] = {};
    static bool read = false;
    if (!read) {
        read = true;
        FILETIME now{};
        ::GetSystemTimeAsFileTime(&now);
        const unsigned long long nowMs =
            ((static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime) /
            10000;
        // The start in seconds since 1601 (UTC), to ten seconds: the two
        // clocks' readings stray by a tick's length between programs.
        const unsigned long long startTens = (nowMs - MillisecondsSinceStart() + 5000) / 10000;
        std::snprintf(id, sizeof id, "started %llu0", startTens);
    }
    return id;
}

}  // namespace platform
