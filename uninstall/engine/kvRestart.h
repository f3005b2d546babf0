// What has to wait for the next start of Windows: files in use, the uninstaller's own program
// file and folder, and the restart itself.
//
// The NT family keeps a list of pending file operations (MoveFileEx with
// MOVEFILE_DELAY_UNTIL_REBOOT); Windows 95, 98 and Me read the [Rename] section of
// "wininit.ini" in the Windows folder, in short (8.3) names, before anything else starts.
#pragma once

#include <windows.h>

#include <string>

// Schedules path for deletion at the next start. Nothing happens when it does not exist.
bool DeleteAtRestart(const std::string& path);
// Schedules the move of source to target (an empty target deletes source) at the next start.
// Both are taken as full paths. Nothing happens when source does not exist or either names a
// device (CON, NUL, COM1...); the result is
// whether the operation was registered. On Windows 95, 98 and Me a file error while
// "wininit.ini" is rewritten raises EInOutError, after the previous file has been put back.
bool MoveAtRestart(const std::string& source, const std::string& target);

// How a process is started (CreateProcessA); tests put a recorder in its place.
using TStartProcessFn = BOOL(WINAPI*)(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                                      BOOL, DWORD, LPVOID, LPCSTR, LPSTARTUPINFOA,
                                      LPPROCESS_INFORMATION);

// Removes the running uninstaller after a successful uninstall (Uninstaller().RebootNeeded
// decides between the two ways below).
void RemoveSelf();
// The same for programFile. Its counter under SharedDLLs above 1 is counted down and the
// program stays: another installation still uses it. Otherwise the counter goes; with
// rebootNeeded the file is deleted at the next start, else a hidden batch file in the folder
// above the program's folder waits until the program has ended, deletes it and its folder (when
// empty, and only when the folder guard does not protect it: a program left alone on the
// Desktop takes only itself along) and then itself. The command interpreter runs the batch by
// its bare name, in its folder. A batch that cannot be written exactly or started leaves the
// program in place.
void RemoveProgram(const std::string& programFile, bool rebootNeeded,
                   TStartProcessFn startProcess = CreateProcessA);
// A path as a line of that batch names it, inside double quotes: in the OEM code page, in which
// the command interpreter reads the file, exactly (its short form where the long one has
// characters the OEM code page lacks), with every "%" doubled so that the interpreter reads it
// as itself instead of expanding a variable or an argument. Inside the quotes "&", "(", ")",
// ";", ",", "=" and "^" are plain characters, and so is "!" with delayed expansion off (the
// interpreter is started with /v:off). Empty when the path cannot be named exactly.
std::string BatchPathText(const std::string& path);
// The lines of that batch file, in the OEM code page: retry the program's deletion until it
// has ended, remove its folder (when removeFolder), delete the batch (batchName, in the
// working folder). Empty when the program's path cannot be named exactly.
std::string SelfRemovalBatch(const std::string& programFile, const std::string& batchName,
                             bool removeFolder);

// How Windows is asked to end the session (ExitWindowsEx); tests put a recorder in its place.
using TExitWindowsFn = BOOL(WINAPI*)(UINT, DWORD);

// Asks Windows to restart, without forcing programs to close. On the NT family the process
// first enables its shutdown privilege; when that fails nothing is asked. True when the request
// was accepted.
bool RestartWindows(TExitWindowsFn exitWindows = ExitWindowsEx);
