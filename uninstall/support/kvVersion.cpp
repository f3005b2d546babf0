/*
 * Tells the Windows families apart by the platform identifier from GetVersionExA; a failed query
 * counts as the NT family.
 */
#include "support/kvVersion.h"

#include <windows.h>

namespace {

bool QueryWin9x() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info)) return false;
    return info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS;
}

}  // namespace

bool IsWin9x() {
    static const bool win9x = QueryWin9x();
    return win9x;
}
