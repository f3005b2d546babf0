/*
 * Takes the group's and others' permissions off a file, returning an error text or an empty
 * string.
 */
#include "platform/PrivateFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/ErrorText.h"

namespace platform {

std::string KeepPrivate(const std::string& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return errno == ENOENT ? std::string() : ErrorText(errno);
    // Another user's file is left as it is, without an error. For an own file, 0644 becomes 0600.
    if (status.st_uid != ::geteuid() || (status.st_mode & 077) == 0) return {};
    if (::chmod(file.c_str(), status.st_mode & 07700) != 0) return ErrorText(errno);
    return {};
}

}  // namespace platform
