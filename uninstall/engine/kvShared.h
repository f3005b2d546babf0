// The parts of a removal that other programs may also use: files counted under "SharedDLLs",
// assemblies in the global assembly cache, self-registering COM servers and type libraries, and
// installed fonts. They run on the worker thread and work on Uninstaller() (the log, KeptShared,
// SectionLines, RebootNeeded) and report through kvRemovalUi.h.
#pragma once

#include <cstdint>
#include <string>

#include "engine/kvRemovalUi.h"

// Where the system counts the users of a shared file: one number value per file, named by its
// full path.
inline constexpr const char* kSharedDllsKey =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs\\";
// Font registrations of Windows 95, 98 and Me, and of the NT family.
inline constexpr const char* kFontsKey9x =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Fonts\\";
inline constexpr const char* kFontsKeyNt =
    "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts\\";
// The font registry key of the running family.
const char* FontsKey();

// The counter of file: its number, also when an installer stored it as text ("2") or as binary
// data; 1 when it is missing or unreadable.
uint32_t ReadSharedCounter(const std::string& file);
bool WriteSharedCounter(const std::string& file, uint32_t counter);
bool DeleteSharedCounter(const std::string& file);

// Stage 0, before anything is removed: decides which SharedFiles entries stay. KeptShared gets
// every SharedFiles line; an entry that CopyFiles also names and whose counter is 1 or less is
// taken out of it (its counter deleted) when the user agrees, so that CopyFiles deletes the
// file. A higher counter is counted down and the file stays, unasked. Yes-to-all and No-to-all
// answer the rest of the run. No progress steps.
void DecideSharedFiles();
// Stage 0: each SharedAssemblies value is handed to "gacutil.exe /ur" in the program's folder,
// hidden, and waited for; its exit code does not matter. One step per line.
void RemoveAssemblies();
// Stage 3: each RegFonts font is removed from the system, its file deleted (or scheduled for the
// next start), its registration deleted, and the change announced. One step per line.
void RemoveFonts();
// Stage 4: each RegServers file is unregistered (UnregisterFile). One step per line.
void UnregisterServers();
// Lines of RegServers and RegFonts whose file is still in KeptShared are passed over (with their
// step).

// Why the shared file path stays, as the report gives it ("shared counter 2"), after
// DecideSharedFiles.
std::string KeptSharedReason(const std::string& path);

// The question about one shared file: Yes-to-all without asking in silent mode and in a preview,
// otherwise the dialog of Uninstaller().Ui (No when there is none).
TSharedAnswer AskDeleteShared(const std::string& path);

// Unregisters a COM server (DLL: its DllUnregisterServer; program: the same export, or else a
// hidden start of the program with "/UNREGSERVER", not waited for) and the type library the file
// holds or is. True when either was done. A file that is no Win32 executable is tried only as a
// type library; one that is executable but cannot be loaded is not unregistered at all.
bool UnregisterFile(const std::string& path);
