/*
 * Takes back what an installation put on the system: files, folders, registry keys and values, INI
 * entries and environment variables. The removing and restoring functions read the Preview flag of
 * the shared Uninstaller() state; a real run changes the system, while a preview tests what it can
 * and notes removed names in the sets behind Gone(). The outcome goes to Report with the error or
 * reason, and a refused system variable to Refuse. Later steps consult the same sets, so order
 * matters: contents must go before their folder and subkeys before their key, and ResetPreview
 * must clear the sets before another preview.
 */
#include "engine/kvEffects.h"

#include <windows.h>

#include <unordered_set>
#include <vector>

#include "engine/kvActions.h"
#include "engine/kvRestart.h"
#include "engine/kvUninstallState.h"
#include "support/kvEnvironment.h"
#include "support/kvFiles.h"
#include "support/kvFolderGuard.h"
#include "support/kvProfile.h"
#include "support/kvRegistry.h"
#include "support/kvStrings.h"
#include "support/kvVersion.h"

namespace {

constexpr DWORD kVolumeLabel = 8;
const char* const kNotFound = "not found";

// What a preview would have removed so far, by full name ignoring case.
struct TPreviewGone {
    // Files and Folders hold names made by FullName; the other three hold upper-cased text: the
    // key path, the reported target of a value, and the text built by IniTarget. A lookup must
    // build its name the same way as the insertion, or it misses.
    std::unordered_set<std::string> Files, Folders, Keys, Values, IniEntries;
};
TPreviewGone& Gone() {
    static TPreviewGone gone;
    return gone;
}

// Gives one spelling per path so that set lookups match: absolute, upper case and without a
// trailing delimiter. From the current folder C:\App, both "data\" and "c:\app\data" become
// "C:\APP\DATA". Names of three characters or fewer are not trimmed, so the root "C:\" keeps its
// backslash.
std::string FullName(const std::string& path) {
    char buffer[MAX_PATH + 1];
    char* namePart = nullptr;
    // On success the length excludes the closing null; when the buffer is too small it is the size
    // needed, which exceeds MAX_PATH. The range test on the next line therefore rejects both
    // failure (0) and overflow, and the path is then used as given.
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof buffer, buffer, &namePart);
    std::string full = length > 0 && length <= MAX_PATH ? std::string(buffer, length) : path;
    while (full.size() > 3 && (full.back() == '\\' || full.back() == '/')) full.pop_back();
    return UpperCase(full);
}

// True when path or a folder above it is among the preview's removed folders.
bool InGoneFolder(std::string name) {
    const std::unordered_set<std::string>& folders = Gone().Folders;
    if (folders.empty()) return false;
    while (true) {
        if (folders.count(name)) return true;
        const size_t cut = FindLastPathDelimiter(name);
        // A delimiter before index 3 belongs to a drive root or the start of a network name.
        // "C:\APP\SUB" is cut at 6 to "C:\APP"; the next delimiter is at 2, so the walk ends
        // there.
        if (cut == std::string::npos || cut < 3) return false;
        name.resize(cut);
    }
}

// Outside a preview the disk itself shows what has gone, so the sets are not asked. In one, an
// entry also counts as gone when only a folder above it was recorded, as RemoveTree does.
bool GoneInPreview(const std::string& path, const std::unordered_set<std::string>& set) {
    if (!Uninstaller().Preview) return false;
    const std::string name = FullName(path);
    return set.count(name) || InGoneFolder(name);
}

// The error a deletion of path would meet now, without deleting it: 0 when nothing holds it.
// The NT family asks for delete access beside every other user, as the deletion does; Windows
// 95, 98 and Me cannot delete a file that anyone holds open, so there any open refuses it.
// A folder is asked the same way: one that a program holds (as its current folder) cannot go.
DWORD DeleteProbe(const std::string& path) {
    const bool win9x = IsWin9x();
    // OPEN_EXISTING keeps the probe from creating anything, and FILE_FLAG_BACKUP_SEMANTICS is what
    // lets the NT family open a folder this way.
    HANDLE handle = CreateFileA(path.c_str(), win9x ? GENERIC_READ : DELETE,
                                win9x ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Zero means "nothing holds it" to the callers, so a failed open must not return it even
        // when no error code was set.
        return error ? error : ERROR_ACCESS_DENIED;
    }
    CloseHandle(handle);
    return 0;
}

bool RegValueThere(const std::string& keyPath, const std::string& valueName) {
    HKEY root = nullptr;
    std::string subKey;
    SplitRegPath(keyPath, root, subKey);
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    // With null pointers for type, data and size, the call only tells whether the value exists,
    // whatever its type or length.
    const LONG found = RegQueryValueExA(key, valueName.c_str(), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return found == ERROR_SUCCESS;
}

// The key's path and the value's name; a key's default value ends in a backslash.
std::string ValueTarget(const std::string& keyPath, const std::string& valueName) {
    std::string target = keyPath;
    if (target.empty() || target.back() != '\\') target += '\\';
    return target + valueName;
}

std::string IniTarget(const std::string& file, const std::string& section, const std::string& key) {
    return file + " [" + section + "] " + key;
}

const char* Scope(bool machine) { return machine ? "machine" : "user"; }

}  // namespace

void ResetPreview() { Gone() = TPreviewGone(); }

bool FileStillThere(const std::string& path) {
    const DWORD attr = GetFileAttributesA(path.c_str());
    // The failure value has all bits set, so it is tested by name before the attribute bits are
    // looked at.
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & (FILE_ATTRIBUTE_DIRECTORY | kVolumeLabel)))
        return false;
    return !GoneInPreview(path, Gone().Files);
}

bool FolderStillThere(const std::string& path) {
    return DirectoryExists(path) && !GoneInPreview(path, Gone().Folders);
}

// An error of 0 stands for success throughout. The function does not ask first whether the file is
// there; RemoveOwnFile, for one, checks with FileStillThere before calling it.
void RemoveFile(const std::string& path, TTargetKind kind, bool schedule) {
    TUninstallState& u = Uninstaller();
    DWORD error = 0;
    if (u.Preview) {
        error = DeleteProbe(path);
        // Only a file that could go now is recorded. One left for the restart stays out of the
        // set, so the preview finds its folder still occupied, as a real run would.
        if (!error) Gone().Files.insert(FullName(path));
    } else if (!DeleteFileForce(path)) {
        error = GetLastError();
        if (!error) error = ERROR_ACCESS_DENIED;
    }
    if (!error) {
        Report(TOutcome::kRemoved, kind, path);
        return;
    }
    if (!schedule) {
        Report(TOutcome::kFailed, kind, path, SystemErrorText(error));
        return;
    }
    // The preview takes the request for granted and never calls DeleteAtRestart, which would leave
    // a real pending deletion behind.
    const bool scheduled = u.Preview || DeleteAtRestart(path);
    u.RebootNeeded = true;
    Report(scheduled ? TOutcome::kScheduled : TOutcome::kFailed, kind, path,
           SystemErrorText(error));
}

void RemoveTree(const std::string& folder) {
    TUninstallState& u = Uninstaller();
    if (!FolderStillThere(folder)) {
        Report(TOutcome::kSkipped, TTargetKind::kFolder, folder, kNotFound);
        return;
    }
    if (u.Preview) {
        // The folder's own name is enough: InGoneFolder finds it from any path below, so the
        // contents need no entries of their own.
        Gone().Folders.insert(FullName(folder));
    } else if (!DeleteTree(folder, true)) {
        Report(TOutcome::kFailed, TTargetKind::kFolder, folder,
               "not everything in it could be deleted");
        return;
    }
    Report(TOutcome::kRemoved, TTargetKind::kFolder, folder);
}

// A real run leaves the emptiness test to RemoveDirectoryA, which refuses a folder with entries. A
// preview has to work it out, since the files it "removed" are still on disk.
void RemoveEmptyFolder(const std::string& folder) {
    TUninstallState& u = Uninstaller();
    if (!FolderStillThere(folder)) {
        Report(TOutcome::kSkipped, TTargetKind::kFolder, folder, kNotFound);
        return;
    }
    DWORD error = 0;
    if (u.Preview) {
        error = DeleteProbe(folder);
    }
    if (u.Preview && !error) {
        // Empty once every entry in it is among what this run removed.
        std::string base = folder;
        if (!base.empty() && base.back() != '\\' && base.back() != '/') base += '\\';
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((base + "*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            // The "continue" for "." and ".." still evaluates the loop condition, so the search
            // moves on. The first entry that remains sets the error and ends the loop.
            do {
                const std::string name = data.cFileName;
                if (name == "." || name == "..") continue;
                const std::string entry = base + name;
                const bool there = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                                       ? !GoneInPreview(entry, Gone().Folders)
                                       : !GoneInPreview(entry, Gone().Files);
                // The same code RemoveDirectoryA gives for an occupied folder, so the reporting
                // below treats both modes alike.
                if (there) error = ERROR_DIR_NOT_EMPTY;
            } while (!error && FindNextFileA(find, &data));
            FindClose(find);
        }
        // Lets the parent pass as empty later: once C:\App\Data is recorded, it no longer counts
        // as an entry of C:\App.
        if (!error) Gone().Folders.insert(FullName(folder));
    } else if (!RemoveDirectoryA(folder.c_str())) {
        error = GetLastError();
        if (!error) error = ERROR_ACCESS_DENIED;
    }
    // The comparison with ProgramFolder is made only after a failure. FullName strips the trailing
    // backslash, so one is added back, and ProgramFolder must end in one to match.
    if (!error) {
        Report(TOutcome::kRemoved, TTargetKind::kFolder, folder);
    } else if (SameText(FullName(folder) + "\\", UpperCase(u.ProgramFolder))) {
        // The uninstaller's own folder, its current one: its self-removal takes it at the end.
        Report(TOutcome::kKept, TTargetKind::kFolder, folder,
               "the uninstaller's own folder, left to its self-removal");
    } else {
        // A folder that still holds what the log did not name is the user's now.
        Report(error == ERROR_DIR_NOT_EMPTY ? TOutcome::kKept : TOutcome::kFailed,
               TTargetKind::kFolder, folder, SystemErrorText(error));
    }
}

// An empty or missing path is passed over without a report line. With schedule false, a file in
// use is reported failed and asks for no restart.
void RemoveOwnFile(const std::string& path) {
    if (path.empty() || !FileStillThere(path)) return;
    RemoveFile(path, TTargetKind::kFile, false);
}

void RemoveRegValue(const std::string& keyPath, const std::string& valueName) {
    RemoveRegValue(keyPath, valueName, TTargetKind::kRegValue, ValueTarget(keyPath, valueName));
}

void RemoveRegValue(const std::string& keyPath, const std::string& valueName, TTargetKind kind,
                    const std::string& target) {
    TUninstallState& u = Uninstaller();
    if (u.Preview) {
        // The insertion runs only when the value exists, and its "second" is false for a target
        // already recorded. A value named twice is thus removed once and then skipped, as in a
        // real run, where the second deletion finds nothing.
        if (!RegValueThere(keyPath, valueName) || !Gone().Values.insert(UpperCase(target)).second) {
            Report(TOutcome::kSkipped, kind, target, kNotFound);
            return;
        }
    } else if (!RegDeleteValue(keyPath, valueName)) {
        // Looking again after the failed deletion separates a value that is still there from one
        // that was never there.
        if (RegValueThere(keyPath, valueName)) {
            Report(TOutcome::kFailed, kind, target, "could not be deleted");
        } else {
            Report(TOutcome::kSkipped, kind, target, kNotFound);
        }
        return;
    }
    Report(TOutcome::kRemoved, kind, target);
}

void RestoreRegValue(const std::string& keyPath, const std::string& valueName, uint32_t type,
                     const std::string& data) {
    const std::string target = ValueTarget(keyPath, valueName);
    // In a preview the type is the only thing checked; a real run relies on the result of
    // RegWriteTyped, and "known" then only chooses the failure text.
    const bool known = type == kRegText || type == kRegExpandText || type == kRegBinary ||
                       type == kRegNumber || type == kRegTextList;
    const bool written =
        Uninstaller().Preview ? known : RegWriteTyped(keyPath, valueName, type, data);
    if (written) {
        // Putting the earlier data back undoes the installer's change, so it is reported as a
        // removal.
        Report(TOutcome::kRemoved, TTargetKind::kRegValue, target, "its earlier data put back");
    } else {
        Report(TOutcome::kFailed, TTargetKind::kRegValue, target,
               known ? "could not be written" : "type " + std::to_string(type) + " is unknown");
    }
}

void RemoveRegKey(const std::string& keyPath, bool recursive) {
    TUninstallState& u = Uninstaller();
    std::vector<std::string> subkeys;
    if (!RegListSubkeys(keyPath, subkeys) || (u.Preview && Gone().Keys.count(UpperCase(keyPath)))) {
        Report(TOutcome::kSkipped, TTargetKind::kRegKey, keyPath, kNotFound);
        return;
    }
    // Only subkeys hold the key back; values in it do not. The first one not already removed
    // settles it.
    if (!recursive) {
        for (const std::string& name : subkeys) {
            // If HKLM\Software\App holds only Setup, and the preview has recorded that subkey, App
            // counts as free of other keys.
            if (u.Preview && Gone().Keys.count(UpperCase(keyPath + "\\" + name))) continue;
            Report(TOutcome::kKept, TTargetKind::kRegKey, keyPath, "it holds other keys");
            return;
        }
    }
    if (u.Preview) {
        Gone().Keys.insert(UpperCase(keyPath));
    } else if (!RegDeleteKey(keyPath, recursive)) {
        Report(TOutcome::kFailed, TTargetKind::kRegKey, keyPath, "could not be deleted");
        return;
    }
    Report(TOutcome::kRemoved, TTargetKind::kRegKey, keyPath);
}

void RemoveIniEntry(const std::string& file, const std::string& section, const std::string& key) {
    TUninstallState& u = Uninstaller();
    const std::string target = IniTarget(file, section, key);
    // No text of a file holds this, so it is read only where the key is missing.
    static const std::string kMissing("\x01\x02missing\x02\x01");
    // An entry with an empty value differs from kMissing and so counts as present. The insertion
    // is reached only in a preview and only for an entry that was found; a repeat of the same
    // entry is skipped.
    if (ReadIniString(file, section, key, kMissing) == kMissing ||
        (u.Preview && !Gone().IniEntries.insert(UpperCase(target)).second)) {
        Report(TOutcome::kSkipped, TTargetKind::kIniEntry, target, kNotFound);
        return;
    }
    if (!u.Preview) DeleteIniKey(file, section, key);
    Report(TOutcome::kRemoved, TTargetKind::kIniEntry, target);
}

void RestoreIniEntry(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value) {
    const std::string target = IniTarget(file, section, key);
    if (Uninstaller().Preview || WriteIniString(file, section, key, value)) {
        Report(TOutcome::kRemoved, TTargetKind::kIniEntry, target, "its earlier value put back");
    } else {
        Report(TOutcome::kFailed, TTargetKind::kIniEntry, target, "could not be written");
    }
}

void RemoveVariable(const std::string& name, bool machine) {
    // Windows 95, 98 and Me name the running values only, so the SET line goes whatever they say.
    std::string value;
    // A false result from ReadEnvVar means the text cannot be shown in the code page, so the
    // variable does exist. The read must come before SetEnvVar, whose empty value deletes it.
    const bool there = !ReadEnvVar(name, machine, value) || !value.empty();
    const bool done = Uninstaller().Preview || SetEnvVar(name, std::string(), machine);
    if (!there) {
        Report(TOutcome::kSkipped, TTargetKind::kVariable, name, kNotFound);
    } else if (done) {
        Report(TOutcome::kRemoved, TTargetKind::kVariable, name, Scope(machine));
    } else {
        Report(TOutcome::kFailed, TTargetKind::kVariable, name,
               std::string(Scope(machine)) + ", could not be written");
    }
}

void RemoveVariableItems(const std::string& name, bool machine, const std::string& items) {
    std::string current;
    // The new value would be built from this text, so writing it back after an inexact read would
    // damage the parts meant to stay.
    if (!ReadEnvVar(name, machine, current)) {
        Report(TOutcome::kSkipped, TTargetKind::kVariable, name,
               "holds characters this system's code page cannot show; left as it is");
        return;
    }
    const std::string kept = RemoveListItems(current, items);
    // Unchanged text means there is nothing to write, and the variable is left alone.
    if (kept == current) {
        Report(TOutcome::kSkipped, TTargetKind::kVariable, name, "none of its parts is set");
        return;
    }
    // Emptied, an ordinary variable goes; Path, ComSpec or PATHEXT without a value would leave
    // the system unable to start a program.
    if (kept.empty() && IsSystemEnvVar(name)) {
        Uninstaller().Refuse("variable", name, TGuardRule::kSystemVariable);
        return;
    }
    const std::string note = std::string(Scope(machine)) + ", parts taken out: " + items;
    // When the last part is taken out, "kept" is empty and SetEnvVar deletes the variable, just as
    // RemoveVariable does.
    if (Uninstaller().Preview || SetEnvVar(name, kept, machine)) {
        Report(TOutcome::kRemoved, TTargetKind::kVariable, name, note);
    } else {
        Report(TOutcome::kFailed, TTargetKind::kVariable, name, note + ", could not be written");
    }
}
