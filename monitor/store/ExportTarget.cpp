#include "store/ExportTarget.h"

#include <string>

#include "platform/Files.h"

namespace {

// The files that belong to a database: SQLite's journals beside it, and the
// lock of the monitor that counts into it (startup/OneCounter.h).
struct Companion {
    const char* Suffix;
    const char* What;
};
constexpr Companion kCompanions[] = {
    {"", "the traffic database itself"},
    {"-journal", "the traffic database's journal"},
    {"-wal", "the traffic database's journal"},
    {"-shm", "the traffic database's journal"},
    {".lock", "the lock file of the traffic database"},
};

// The path with its folder resolved and its last part as given (a file that
// exists: its own resolved path); empty when the folder does not exist.
std::string ResolvedPath(const std::string& path) {
    if (path.empty()) return {};
    const std::string real = platform::CanonicalPath(path);
    if (!real.empty()) return real;
    const std::string folder = platform::CanonicalPath(platform::FolderOf(path));
    if (folder.empty()) return {};
    return (folder.back() == '/' ? folder : folder + '/') + platform::NameOf(path);
}

}  // namespace

std::string ExportTargetProblem(const std::string& target, const std::string& database) {
    const std::string& file = target;
    const std::string resolvedFile = ResolvedPath(file);
    const std::string& named = database;
    // The database as named and as it really is: its journal lies beside the
    // file SQLite opened, the lock beside the real file.
    const std::string forms[] = {named, ResolvedPath(named)};
    for (const Companion& companion : kCompanions) {
        for (const std::string& form : forms) {
            if (form.empty()) continue;
            const std::string guarded = form + companion.Suffix;
            if (platform::SameFile(file, guarded) ||
                (!resolvedFile.empty() && resolvedFile == ResolvedPath(guarded))) {
                return target + " is " + companion.What + " (" + database +
                       "); choose another file";
            }
        }
    }
    return {};
}
