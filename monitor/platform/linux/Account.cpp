/*
 * Looks up the home folder of the process's real user in the account database, without consulting
 * HOME; the result is empty when the lookup fails.
 */
#include "platform/Account.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace platform {

std::string AccountHomeFolder() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->pw_dir)
        return {};
    // The text lies in buffer, so it is copied out before that goes.
    return found->pw_dir;
}

}  // namespace platform
