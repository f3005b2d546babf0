/*
 * Undoes an installation by replaying its log section by section. The section functions follow one
 * pattern: load their lines into the shared uninstall state, parse each line, show it in the
 * status text, then remove or restore what it names and advance the progress. Deletion and writing
 * are left to the removal helpers, while the choices are made here: what is refused, what is kept,
 * what is restored instead of deleted, and in which order nested items go. Several loops walk the
 * shared line list directly, so nothing they call may load another section meanwhile. The list and
 * name functions at the top serve the environment variables and the derived file names.
 */
#include "engine/kvActions.h"

#include <shellapi.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/kvEffects.h"
#include "engine/kvInstallLog.h"
#include "engine/kvRemoval.h"
#include "engine/kvRemovalUi.h"
#include "engine/kvReport.h"
#include "engine/kvShared.h"
#include "engine/kvUninstallState.h"
#include "support/kvEnvironment.h"
#include "support/kvFiles.h"
#include "support/kvFolderGuard.h"
#include "support/kvProcess.h"
#include "support/kvProfile.h"
#include "support/kvRegistry.h"
#include "support/kvStrings.h"
#include "support/kvVersion.h"

namespace {

constexpr DWORD kVolumeLabel = 8;

// Maps the log's window number to a show command. 1 has no case of its own and, like any unlisted
// number, gives a normal window, so an odd value in a log never hides a program.
int ShowCommandOf(int32_t window) {
    switch (window) {
        case 0:
            return SW_HIDE;
        case 2:
            return SW_SHOWMAXIMIZED;
        case 3:
            return SW_SHOWMINNOACTIVE;
        default:
            return SW_SHOWNORMAL;
    }
}

// Runs one program of PreRunApp or RunApp; false when its failure ends the removal. A preview
// runs none.
bool RunProgram(const TProgramFields& fields) {
    TUninstallState& u = Uninstaller();
    if (u.Preview) {
        Report(TOutcome::kSkipped, TTargetKind::kProgram, fields.Program, "not run in a preview");
        return true;
    }
    const int show = ShowCommandOf(fields.Window);
    // Only exactly 1 waits for the program to end; every other value takes the launch below, where
    // no exit code is ever known.
    if (fields.Wait == 1) {
        const int code =
            RunAndWait(u.MainWindow, fields.Program, fields.Parameters, show, fields.Folder);
        // With FailOnExitCode 0 the removal goes on whatever happens, even after -1, which is
        // still reported as a failure below. With FailOnExitCode 1, an exit code of 5 makes this
        // false and RunProgramList stops there.
        const bool succeeded = fields.FailOnExitCode == 0 || code == 0;
        if (code == -1) {
            Report(TOutcome::kFailed, TTargetKind::kProgram, fields.Program,
                   "could not be started");
        } else if (!succeeded) {
            Report(TOutcome::kFailed, TTargetKind::kProgram, fields.Program,
                   "exit code " + std::to_string(code));
        } else {
            Report(TOutcome::kRan, TTargetKind::kProgram, fields.Program,
                   "exit code " + std::to_string(code));
        }
        return succeeded;
    }
    // FailOnExitCode has no say from here on: a program that is turned down or cannot be launched
    // ends the removal.
    if (!ShellTakesNames(fields.Program, fields.Folder)) return false;
    const HINSTANCE started =
        ShellExecuteA(u.MainWindow, nullptr, fields.Program.c_str(),
                      fields.Parameters.empty() ? nullptr : fields.Parameters.c_str(),
                      fields.Folder.empty() ? nullptr : fields.Folder.c_str(), show);
    // ShellExecuteA returns a number dressed as a handle: above 32 means launched, anything else
    // is an error code. A result of 2, for example, is reported with the system's text for a file
    // that was not found.
    const INT_PTR result = reinterpret_cast<INT_PTR>(started);
    if (result > 32) {
        Report(TOutcome::kRan, TTargetKind::kProgram, fields.Program, "started, not waited for");
        return true;
    }
    Report(TOutcome::kFailed, TTargetKind::kProgram, fields.Program,
           "could not be started: " + SystemErrorText(static_cast<DWORD>(result)));
    return false;
}

// The path keys of a section's lines, sorted ignoring case: walked backwards, an entry comes
// before every entry it is a prefix of, so nested keys and folders go before their parents.
TStrings SortedPathKeys(const TStrings& lines) {
    TStrings keys;
    keys.reserve(lines.size());
    // Repeated lines stay in the result, so it has as many entries as the section has lines and
    // the callers' one step per entry still adds up to the section's share of the progress.
    for (const std::string& line : lines) keys.push_back(PathKey(line));
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        return CompareText(a, b) < 0;
    });
    return keys;
}

// A key that is equal for two texts exactly when they are the same name ignoring case.
std::string NameKey(std::string_view s) {
    // The leading letter keeps the two kinds of key apart, so an upper-cased ASCII name cannot
    // collide with a sort key. "Bin" and "BIN" both give "ABIN".
    return IsPlainAscii(s) ? "A" + AsciiUpper(s) : "L" + SortKey(s);
}

std::vector<std::string> SplitList(std::string_view list) {
    std::vector<std::string> parts;
    size_t start = 0;
    // The comparison includes the end of the list, so a trailing ";" or an empty list gives one
    // last empty part, which is dropped. "a;;b" is cut at 0, 2 and 3, giving "a", nothing and "b";
    // the start then becomes 5, past the size of 4, and the loop ends.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        std::string part = Trim(list.substr(start, end - start));
        if (!part.empty()) parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

}  // namespace

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const size_t delimiter = FindLastPathDelimiter(path);
    const size_t dot = path.rfind('.');
    const size_t colon = path.rfind(':');
    // A dot counts only inside the file name, after the last delimiter and any colon. With ".gid",
    // "C:\v1.2\readme.hlp" becomes "C:\v1.2\readme.gid", but "C:\v1.2\readme" becomes
    // "C:\v1.2\readme.gid" by appending, as its only dot belongs to the folder. ext is added as it
    // stands, so it must bring its own dot.
    const bool hasExt = dot != std::string_view::npos &&
                        (delimiter == std::string_view::npos || dot > delimiter) &&
                        (colon == std::string_view::npos || dot > colon);
    std::string result(hasExt ? path.substr(0, dot) : path);
    result += ext;
    return result;
}

std::string NormaliseList(std::string_view list) {
    std::unordered_set<std::string> seen;
    std::string result;
    for (const std::string& part : SplitList(list)) {
        const std::string written = NameKey(part);
        const std::string shortForm = NameKey(ShortPathName(part));
        // Each kept part leaves both its spellings in the set, so a later part is a repeat if
        // either of its own is there. If the short name of "C:\Program Files" is "C:\PROGRA~1",
        // whichever of the two comes first is kept as written and the other is dropped. The order
        // of the remaining parts does not change.
        if (seen.count(written) || seen.count(shortForm)) continue;
        seen.insert(written);
        seen.insert(shortForm);
        if (!result.empty()) result += ';';
        result += part;
    }
    return result;
}

std::string RemoveListItems(std::string_view list, std::string_view items) {
    std::unordered_set<std::string> drop;
    // Between the two lists only the written names are compared, not the short forms. Taking "b"
    // out of "A;B;a;C" gives "A;C": the second "a" already falls to NormaliseList, so repeats and
    // empty parts vanish from the result even when no item matches.
    for (const std::string& item : SplitList(NormaliseList(items))) drop.insert(NameKey(item));
    std::string result;
    for (const std::string& part : SplitList(NormaliseList(list))) {
        if (drop.count(NameKey(part))) continue;
        if (!result.empty()) result += ';';
        result += part;
    }
    return result;
}

bool IsSystemEnvVar(std::string_view name) {
    static const char* const kSystem[] = {
        "Path",
        "PATHEXT",
        "ComSpec",
        "SystemRoot",
        "SystemDrive",
        "windir",
        "winbootdir",
        "TEMP",
        "TMP",
        "OS",
        "PROMPT",
        "USERPROFILE",
        "ALLUSERSPROFILE",
        "APPDATA",
        "LOCALAPPDATA",
        "HOMEDRIVE",
        "HOMEPATH",
        "HOMESHARE",
        "USERNAME",
        "USERDOMAIN",
        "COMPUTERNAME",
        "LOGONSERVER",
        "ProgramFiles",
        "CommonProgramFiles",
        "ProgramData",
        "PUBLIC",
        "NUMBER_OF_PROCESSORS",
        "PROCESSOR_ARCHITECTURE",
        "PROCESSOR_IDENTIFIER",
        "PROCESSOR_LEVEL",
        "PROCESSOR_REVISION",
        "PSModulePath",
        "DriverData",
        "CMDCMDLINE",
        "BLASTER",
        "CONFIG",
        "DIRCMD",
    };
    // The name is trimmed first, so blanks around it in a log line cannot slip a system variable
    // past the list. The whole name must match: "Path" is found, "MyPath" is not.
    const std::string trimmed = Trim(name);
    for (const char* system : kSystem) {
        if (SameText(trimmed, system)) return true;
    }
    return false;
}

// Collects the files a name or mask stands for, then removes them one by one. Refused names and
// masks leave before the "not found" report, so they are reported once, as refusals.
void DeleteFiles(const std::string& mask, bool reportMissing) {
    TUninstallState& u = Uninstaller();
    std::vector<std::string> files;
    const size_t delimiter = FindLastPathDelimiter(mask);
    // Wildcards are looked for in the file name only; a "*" or "?" in the folder part does not
    // turn the text into a mask.
    const size_t nameStart = delimiter == std::string::npos ? 0 : delimiter + 1;
    if (mask.find_first_of("*?", nameStart) == std::string::npos) {
        // A device opens wherever it is named; the system never lets it go, and scheduling it
        // would only ask for a restart.
        if (IsDeviceName(mask)) {
            u.Refuse("file", mask, TGuardRule::kDeviceName);
            return;
        }
        // A name without wildcards matches that one file: asking for its attributes answers
        // what a search would, at a third of the calls (most CopyFiles lines are such names).
        if (FileStillThere(mask)) files.push_back(mask);
    } else {
        // A mask takes whatever matches, the system's files too: it is searched only where a
        // tree could be deleted.
        const TGuardRule refusal = MaskRefusal(mask);
        if (refusal != TGuardRule::kAllowed) {
            u.Refuse("file mask", mask, refusal);
            return;
        }
        // The matches are collected first: deleting while the search runs may skip entries.
        TSearchRecEx rec;
        // The search calls return 0 for a match, and any other value ends the loop. The continue
        // statements below still move on to the next match, because the advance stands in the loop
        // header.
        for (DWORD found =
                 FindFirstEx(mask, kAnyFileAttribute, FILE_ATTRIBUTE_DIRECTORY | kVolumeLabel, rec);
             found == 0; found = FindNextEx(rec)) {
            if (IsDeviceName(rec.Name)) {
                u.Refuse("file", rec.FullPath, TGuardRule::kDeviceName);
                continue;
            }
            // A preview leaves the disk as it is, so the search can also return files that an
            // earlier line would have removed; FileStillThere decides whether such a file is
            // listed again.
            if (u.Preview && !FileStillThere(rec.FullPath)) continue;
            files.push_back(rec.FullPath);
        }
        FindCloseEx(rec);
    }
    if (files.empty() && reportMissing)
        Report(TOutcome::kSkipped, TTargetKind::kFile, mask, "not found");
    for (const std::string& file : files) {
        SetStatusFormat(kStatusFile, file);
        RemoveFile(file, TTargetKind::kFile);
    }
}

bool RunProgramList(const char* section) {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(section);
    for (const std::string& line : u.SectionLines) {
        const TProgramFields fields = ParseProgramFields(LineValue(line));
        SetStatus(fields.Status);
        // The programs after a failed one are not started, and the failed one takes no progress
        // step.
        if (!RunProgram(fields)) return false;
        StepProgress();
    }
    return true;
}

void RemoveShortcuts() {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(LogSection::Shortcuts);
    for (const std::string& line : u.SectionLines) {
        const std::string path = PathKey(line);
        SetStatusFormat(kStatusShortcut, path);
        // An empty name would become the bare ".lnk" of the working folder.
        if (!Trim(path).empty()) {
            const std::string link = ChangeFileExt(path, ".lnk");
            const std::string pif = ChangeFileExt(path, ".pif");
            // Both forms are looked up before either is deleted, because the "not found" report
            // below depends on what was there at the start. It is made once, under the ".lnk"
            // name, and only when neither form exists.
            const bool linkThere = FileStillThere(link);
            const bool pifThere = FileStillThere(pif);
            if (linkThere) RemoveFile(link, TTargetKind::kShortcut, false);
            if (pifThere) RemoveFile(pif, TTargetKind::kShortcut, false);
            if (!linkThere && !pifThere)
                Report(TOutcome::kSkipped, TTargetKind::kShortcut, link, "not found");
        }
        // Taken for a blank line too, so that the progress still reaches its end.
        StepProgress();
    }
}

void RemoveRegistryValues() {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(LogSection::AddReg);
    for (const std::string& line : u.SectionLines) {
        const TAddRegEntry entry = ParseAddRegLine(line);
        SetStatusFormat(kStatusRegValue, entry.NamePart);
        // Tested first, because an invalid line has no key path and value name that the two
        // branches below could use.
        if (!entry.Valid) {
            Report(TOutcome::kSkipped, TTargetKind::kRegValue, entry.NamePart,
                   "names no key and value");
        } else if (entry.Value.Type != 0) {
            // A type other than 0 means that the line carries a value to put back, with its data.
            // With type 0 there is nothing to restore, and the value is deleted.
            RestoreRegValue(entry.Path.KeyPath, entry.Path.ValueName,
                            static_cast<uint32_t>(entry.Value.Type), entry.Value.Data);
        } else {
            RemoveRegValue(entry.Path.KeyPath, entry.Path.ValueName);
        }
        StepProgress();
    }
}

void RemoveCreatedKeys() {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(LogSection::CreateKeys);
    const TStrings keys = SortedPathKeys(u.SectionLines);
    // Backwards, so that children go first: "Software\X\Y" is tried before "Software\X", which
    // could otherwise still hold a subkey when its turn comes.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        SetStatusFormat(kStatusRegKey, *key);
        RemoveRegKey(*key);
        StepProgress();
    }
}

void RemoveIniEntries() {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(LogSection::AddIni);
    // Without lines no profile file was touched, so the write-back at the end is skipped as well.
    if (u.SectionLines.empty()) return;
    for (const std::string& line : u.SectionLines) {
        const TAddIniEntry entry = ParseAddIniLine(line);
        SetStatusFormat(kStatusIni, entry.File);
        // Without a key the profile functions would take the whole section.
        if (Trim(entry.Key).empty() || entry.File.empty()) {
            Report(TOutcome::kSkipped, TTargetKind::kIniEntry,
                   entry.File + " [" + entry.Section + "] " + entry.Key, "names no file and key");
        } else if (!entry.Value.empty()) {
            // A value in the line is what the entry should hold again; an empty one means that the
            // entry itself goes.
            RestoreIniEntry(entry.File, entry.Section, entry.Key, entry.Value);
        } else {
            RemoveIniEntry(entry.File, entry.Section, entry.Key);
        }
        StepProgress();
    }
    // A preview changed nothing in the cache: there is nothing to write back.
    FlushIniFiles();
}

void RemoveEnvVars() {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(LogSection::EnvVars);
    // Leaving here also avoids the restart request or the broadcast below when the log names no
    // variables.
    if (u.SectionLines.empty()) return;
    for (const std::string& line : u.SectionLines) {
        const TEnvVarEntry entry = ParseEnvVarLine(line);
        SetStatusFormat(kStatusEnvVar, entry.Name);
        // Normalised before the test, so a list of nothing but blanks and ";" counts as no items.
        // The line then stands for the whole variable and must pass the IsSystemEnvVar check
        // before anything is deleted.
        const std::string items = NormaliseList(entry.Items);
        if (entry.Name.empty()) {
            Report(TOutcome::kSkipped, TTargetKind::kVariable, line, "names no variable");
        } else if (!items.empty()) {
            // A system variable is allowed in this branch, since only the listed items are to be
            // taken out: an installer's folder can leave Path while the rest stays.
            RemoveVariableItems(entry.Name, entry.Machine, items);
        } else if (IsSystemEnvVar(entry.Name)) {
            u.Refuse("variable", entry.Name, TGuardRule::kSystemVariable);
        } else {
            RemoveVariable(entry.Name, entry.Machine);
        }
        StepProgress();
    }
    if (IsWin9x()) {
        u.RebootNeeded = true;
    } else if (!u.Preview) {
        // Sent once after all lines, so that running programs such as the shell reread the
        // environment. The timeout of 5000 milliseconds and SMTO_ABORTIFHUNG keep a window that
        // does not answer from holding up the removal for good.
        DWORD_PTR result = 0;
        SendMessageTimeoutA(HWND_BROADCAST, WM_SETTINGCHANGE, 0,
                            reinterpret_cast<LPARAM>("Environment"), SMTO_ABORTIFHUNG, 5000,
                            &result);
    }
}

void RemoveDataFiles() {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(LogSection::DataFiles);
    for (const std::string& line : u.SectionLines) {
        // A line may be a mask that matches many files, yet it counts as one step; the refusals
        // and reports come from DeleteFiles.
        DeleteFiles(PathKey(line));
        StepProgress();
    }
}

void RemoveCopiedFiles() {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(LogSection::CopyFiles);
    for (const std::string& line : u.SectionLines) {
        const std::string path = PathKey(line);
        // A kept help file keeps its ".gid" and ".fts" as well, since they are only dealt with in
        // the other branch.
        if (u.IsKeptShared(path)) {
            Report(TOutcome::kKept, TTargetKind::kFile, path, KeptSharedReason(path));
        } else {
            DeleteFiles(path);
            const size_t delimiter = FindLastPathDelimiter(path);
            const size_t dot = path.rfind('.');
            // The dot must lie in the file name, as in ChangeFileExt. For "C:\App\Guide.HLP" this
            // also tries "C:\App\Guide.gid" and "C:\App\Guide.fts". The help viewer makes these
            // only when they are needed, so their absence is not reported.
            if (dot != std::string::npos && (delimiter == std::string::npos || dot > delimiter) &&
                SameText(std::string_view(path).substr(dot), ".hlp")) {
                DeleteFiles(ChangeFileExt(path, ".gid"), false);
                DeleteFiles(ChangeFileExt(path, ".fts"), false);
            }
        }
        StepProgress();
    }
}

void RemoveDataFolders() {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(LogSection::DataFolders);
    for (const std::string& line : u.SectionLines) {
        const std::string folder = PathKey(line);
        SetStatusFormat(kStatusFolder, folder);
        if (!Trim(folder).empty()) {
            // Asked before anything is touched, because RemoveTree takes the folder with its
            // contents. A blank line never gets this far, but still takes its step.
            const TGuardRule refusal = FolderRefusal(folder);
            if (refusal == TGuardRule::kAllowed)
                RemoveTree(folder);
            else
                u.Refuse("folder", folder, refusal);
        }
        StepProgress();
    }
}

void RemoveCreatedDirs() {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(LogSection::CreateDirs);
    if (u.SectionLines.empty()) return;
    // This has to come before the first folder is tried, as a folder that still holds the log is
    // not empty and would stay. The section's lines are already loaded at this point. When the
    // section has none, the early return above leaves the log in place here.
    RemoveOwnFile(u.LogFile);
    const TStrings folders = SortedPathKeys(u.SectionLines);
    // Deepest first, as with the registry keys: "C:\App\Bin" has to be gone before "C:\App" can be
    // empty.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        SetStatusFormat(kStatusFolder, *folder);
        // Only empty folders go here, but an empty Favorites or Music folder of the user's is
        // still the user's: a created-folder line may not name one.
        const TGuardRule refusal = FolderRefusal(*folder);
        if (refusal == TGuardRule::kAllowed)
            RemoveEmptyFolder(*folder);
        else
            u.Refuse("created folder", *folder, refusal);
        StepProgress();
    }
}
