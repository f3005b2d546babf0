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
// empty) and then itself. A batch that cannot be started leaves the program in place.
void RemoveProgram(const std::string& programFile, bool rebootNeeded,
                   TStartProcessFn startProcess = CreateProcessA);
// The lines of that batch file, in the ANSI code page (they are written in the OEM code page).
std::string SelfRemovalBatch(const std::string& programFile, const std::string& batchFile);

// How Windows is asked to end the session (ExitWindowsEx); tests put a recorder in its place.
using TExitWindowsFn = BOOL(WINAPI*)(UINT, DWORD);

// Asks Windows to restart, without forcing programs to close. On the NT family the process
// first enables its shutdown privilege; when that fails nothing is asked. True when the request
// was accepted.
bool RestartWindows(TExitWindowsFn exitWindows = ExitWindowsEx);
