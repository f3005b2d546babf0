/*
 * Gives the USERPROFILE folder from the environment, or an empty string when it is unset, empty or
 * too long.
 */
#include "platform/Account.h"

#include <windows.h>

namespace platform {

std::string AccountHomeFolder() {
    char folder[MAX_PATH] = {};
    const DWORD length = ::GetEnvironmentVariableA("USERPROFILE", folder, sizeof folder);
    return length > 0 && length < sizeof folder ? std::string(folder, length) : std::string();
}

}  // namespace platform
