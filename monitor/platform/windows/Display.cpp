#include "platform/Display.h"

#include <windows.h>

namespace platform {

bool DisplayReachable(std::string* why) {
    // A service or a scheduled task without a logged-on session runs on a
    // window station nobody sees.
    HWINSTA station = ::GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (station && ::GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed) &&
        (flags.dwFlags & WSF_VISIBLE) == 0) {
        if (why) *why = "the program runs on a window station without a desktop";
        return false;
    }
    if (::GetSystemMetrics(SM_CXSCREEN) <= 0 || ::GetSystemMetrics(SM_CYSCREEN) <= 0) {
        if (why) *why = "the desktop has no screen";
        return false;
    }
    return true;
}

}  // namespace platform
