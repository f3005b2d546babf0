/*
 * Undoes what an installation shares with other programs or has registered with the system:
 * counters under SharedDLLs, assemblies, fonts, servers and type libraries. DecideSharedFiles must
 * run first: it cuts the KeptShared list of the uninstaller state down to the files that stay and
 * notes reasons, which the font and server steps then look up before they touch a file. Those
 * steps and the assembly step load their log section into the state's one SectionLines list, then
 * report and count progress line by line. In a preview the counters keep their values, and neither
 * gacutil.exe nor a server's own code is run.
 */
#include "engine/kvShared.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/kvEffects.h"
#include "engine/kvInstallLog.h"
#include "engine/kvReport.h"
#include "engine/kvRestart.h"
#include "engine/kvUninstallState.h"
#include "kvIniFile/kvIniFile.h"
#include "support/kvFiles.h"
#include "support/kvFolderGuard.h"
#include "support/kvProcess.h"
#include "support/kvRegistry.h"
#include "support/kvStrings.h"
#include "support/kvVersion.h"

namespace {

// Closes a file handle opened here.
class FileHandle {
  public:
    // Takes over the handle. INVALID_HANDLE_VALUE, which CreateFileA returns on failure, is
    // accepted and stands for "not open".
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    // A copy would close the same handle a second time.
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HANDLE Get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_;
};

// A library loaded with its own folder first in the search and without the system's
// critical-error boxes (a file on a missing floppy must not stop the removal with a question).
class Library {
  public:
    explicit Library(const std::string& path) {
        // The error mode belongs to the whole process, so the old one is put back as soon as the
        // load is over, whether it succeeded or not.
        const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        module_ = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        SetErrorMode(oldMode);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    explicit operator bool() const { return module_ != nullptr; }
    // Ask only after the library has tested as loaded. The address is good only as long as this
    // object lives, since the destructor unloads the module.
    FARPROC Export(const char* name) const { return GetProcAddress(module_, name); }

  private:
    HMODULE module_ = nullptr;
};

// ReadFile also succeeds when the file ends early, so the byte count is compared too: a file of 10
// bytes fails the read of a 64-byte header.
bool ReadExactly(HANDLE file, void* buffer, DWORD size) {
    DWORD got = 0;
    return ReadFile(file, buffer, size, &got, nullptr) && got == size;
}

// A Win32 image: an "MZ" header whose offset at byte 60 points, inside the file, at "PE\0\0".
bool IsPortableExecutable(const std::string& path, bool& opened) {
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    // Lets the caller tell a file that cannot be opened, where it gives up, from one that is
    // merely no image, which may still be a type library.
    opened = static_cast<bool>(file);
    if (!file) return false;
    unsigned char header[64];
    if (!ReadExactly(file.Get(), header, sizeof(header))) return false;
    if (header[0] != 'M' || header[1] != 'Z') return false;
    uint32_t offset;
    std::memcpy(&offset, header + 60, sizeof(offset));
    DWORD sizeHigh = 0;
    const DWORD sizeLow = GetFileSize(file.Get(), &sizeHigh);
    // The offset comes from the file and may be anything. In a file of 200 bytes an offset of 200
    // is refused here, while 199 passes and fails at the signature read. From 4 GB on (sizeHigh
    // not 0) a 32-bit offset always lies inside the file.
    if (offset == 0 || (sizeHigh == 0 && offset >= sizeLow)) return false;
    if (SetFilePointer(file.Get(), static_cast<LONG>(offset), nullptr, FILE_BEGIN) ==
        INVALID_SET_FILE_POINTER)
        return false;
    unsigned char signature[4];
    // Four bytes are compared with memcmp because the signature ends in two zero bytes, at which a
    // string comparison would stop.
    return ReadExactly(file.Get(), signature, sizeof(signature)) &&
           std::memcmp(signature, "PE\0\0", 4) == 0;
}

// The last dot counts only behind the last path delimiter: "C:\tools.exe\server" has no extension
// here, "C:\tools\server.exe" has ".exe".
bool HasExeExtension(const std::string& path) {
    const size_t slash = FindLastPathDelimiter(path);
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return SameText(path.substr(dot), ".exe");
}

// Tries the exported DllUnregisterServer inside this process first and, when that brings no
// success, starts an .exe with its unregister switch. For the second way true means only that the
// program was started: its end is not awaited and its exit code is not read.
bool UnregisterServer(const std::string& path) {
    bool done = false;
    {
        // The inner block unloads the file from this process before the same file may be started
        // as a program below.
        Library library(path);
        using UnregisterFn = HRESULT(STDAPICALLTYPE*)();
        if (library) {
            if (auto unregister = reinterpret_cast<UnregisterFn>(
                    reinterpret_cast<void*>(library.Export("DllUnregisterServer")))) {
                done = SUCCEEDED(unregister());
            }
        }
    }
    if (!done && HasExeExtension(path)) {
        // Quoted, so that a path with blanks cannot start another program named by its start
        // ("C:\Program.exe" for "C:\Program Files\...").
        std::string commandLine = "\"" + path + "\" /UNREGSERVER";
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION process{};
        if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &process)) {
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            done = true;
        }
    }
    return done;
}

// UnRegisterTypeLib came with later versions of the automation library, and LoadTypeLibEx (which
// can load without registering) likewise: both are bound at run time.
struct TypeLibFunctions {
    using UnRegisterTypeLibFn = HRESULT(STDAPICALLTYPE*)(REFGUID, WORD, WORD, LCID, SYSKIND);
    using LoadTypeLibExFn = HRESULT(STDAPICALLTYPE*)(LPCOLESTR, REGKIND, ITypeLib**);
    UnRegisterTypeLibFn unregister = nullptr;
    LoadTypeLibExFn loadEx = nullptr;
};

// Bound on the first call and kept for the rest of the run. oleaut32.dll is not freed, because the
// stored pointers lead into it. A function that is not found stays null, and that result is kept
// as well.
const TypeLibFunctions& TypeLib() {
    static const TypeLibFunctions fns = [] {
        TypeLibFunctions f;
        if (HMODULE oleaut = LoadLibraryA("oleaut32.dll")) {
            f.unregister = reinterpret_cast<TypeLibFunctions::UnRegisterTypeLibFn>(
                reinterpret_cast<void*>(GetProcAddress(oleaut, "UnRegisterTypeLib")));
            f.loadEx = reinterpret_cast<TypeLibFunctions::LoadTypeLibExFn>(
                reinterpret_cast<void*>(GetProcAddress(oleaut, "LoadTypeLibEx")));
        }
        return f;
    }();
    return fns;
}

// The registration is removed by identity, not by path, so the library is loaded first to read its
// GUID, version, language and system kind. A file that holds no type library fails at the load and
// gives false.
bool UnregisterTypeLibrary(const std::string& path) {
    const TypeLibFunctions& fns = TypeLib();
    if (fns.unregister == nullptr) return false;
    // With -1 as the length the terminating null is counted and converted too: "C:\a.tlb" needs 9
    // characters, not 8. A result of 0 means the conversion failed.
    const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (length <= 0) return false;
    std::vector<wchar_t> widePath(length);
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath.data(), length);

    ITypeLib* library = nullptr;
    // REGKIND_NONE keeps the load from registering the very library that is about to be
    // unregistered.
    const HRESULT loaded = fns.loadEx != nullptr
                               ? fns.loadEx(widePath.data(), REGKIND_NONE, &library)
                               : LoadTypeLib(widePath.data(), &library);
    if (FAILED(loaded) || library == nullptr) return false;
    bool done = false;
    TLIBATTR* attributes = nullptr;
    if (SUCCEEDED(library->GetLibAttr(&attributes)) && attributes != nullptr) {
        done = SUCCEEDED(fns.unregister(attributes->guid, attributes->wMajorVerNum,
                                        attributes->wMinorVerNum, attributes->lcid,
                                        attributes->syskind));
        // The attributes belong to the library object and have to go back to it before it is
        // released.
        library->ReleaseTLibAttr(attributes);
    }
    library->Release();
    return done;
}

}  // namespace

const char* FontsKey() { return IsWin9x() ? kFontsKey9x : kFontsKeyNt; }

uint32_t ReadSharedCounter(const std::string& file) {
    return RegReadCounter(kSharedDllsKey, file, 1);
}

bool WriteSharedCounter(const std::string& file, uint32_t counter) {
    return RegWriteNumber(kSharedDllsKey, file, counter);
}

bool DeleteSharedCounter(const std::string& file) { return RegDeleteValue(kSharedDllsKey, file); }

namespace {

// Why each shared file that stays stays, by upper-case name, for the report's lines of the
// sections that name it.
std::unordered_map<std::string, std::string>& KeptReasons() {
    // Filled by DecideSharedFiles and read by later sections, so it has to outlive the call. Each
    // new decision run empties it first.
    static std::unordered_map<std::string, std::string> reasons;
    return reasons;
}

// The name a shared file is known by, however a line spells it.
std::string SharedFileName(const std::string& path) {
    // When no normalised form can be had, the path as given serves as the name, so that such files
    // do not all meet under one empty key.
    const std::string normalised = NormalisedFolderPath(path);
    return UpperCase(normalised.empty() ? path : normalised);
}

}  // namespace

// The plain "shared" is for files that stay without a noted reason, such as those
// DecideSharedFiles keeps because CopyFiles does not name them.
std::string KeptSharedReason(const std::string& path) {
    const auto found = KeptReasons().find(SharedFileName(path));
    return found == KeptReasons().end() ? "shared" : found->second;
}

TSharedAnswer AskDeleteShared(const std::string& path) {
    TUninstallState& u = Uninstaller();
    // This test comes before the one for a missing Ui, so a silent run without one gets Yes to all
    // and not No. As a "to all" answer it is also remembered by the caller.
    if (u.Silent || u.Preview) return kAnswerYesToAll;
    // Nobody to ask: the file stays, as when the question is closed.
    if (u.Ui == nullptr) return kAnswerNo;
    return u.Ui->AskDeleteShared(path);
}

// KeptShared starts as every line of the SharedFiles section and ends as the lines whose files
// stay. A file stays when CopyFiles does not name it, when its counter is above 1, or when the
// answer is not a Yes.
void DecideSharedFiles() {
    TUninstallState& u = Uninstaller();
    u.KeptShared.clear();
    KeptReasons().clear();
    if (u.Log) u.KeptShared = LogSectionLines(*u.Log, LogSection::SharedFiles);
    // Needed here as well as at the end: with an empty list the function returns on the next line.
    u.KeptSharedChanged();
    if (u.KeptShared.empty()) return;
    u.LoadSectionLines(LogSection::CopyFiles);
    TLineNameIndex copied(u.SectionLines);

    // Entries that are let go are dropped in one pass at the end rather than erased one by one,
    // which would cost a move of the rest of the list for each.
    TStrings kept;
    kept.reserve(u.KeptShared.size());
    bool remembered = false;
    TSharedAnswer answer = kAnswerNo;
    // A file listed twice (in any spelling: other case, 8.3 names, "..") is one reference of
    // this installation: counted down once, decided once, and every line of it follows.
    std::unordered_map<std::string, bool> decided;  // long full name -> the file stays
    for (const std::string& entry : u.KeptShared) {
        const std::string key = PathKey(entry);
        SetStatusFormat(kStatusShared, key);
        // A file this installation's CopyFiles section does not name is kept without a question,
        // and its counter is left as it is.
        if (copied.IndexOfName(key) < 0) {
            kept.push_back(entry);
            continue;
        }
        const std::string file = SharedFileName(key);
        const auto earlier = decided.find(file);
        if (earlier != decided.end()) {
            if (earlier->second) kept.push_back(entry);
            continue;
        }
        const uint32_t counter = ReadSharedCounter(key);
        // A counter of 3 becomes 2 and the file stays, with "shared counter 2" as the reason. At 1
        // or 0 no other installation is counted, so the question below decides. A preview reports
        // the same numbers but does not write them.
        if (counter > 1) {
            if (!u.Preview) WriteSharedCounter(key, counter - 1);
            Report(TOutcome::kKept, TTargetKind::kSharedCounter, key,
                   "counted down from " + std::to_string(counter) + " to " +
                       std::to_string(counter - 1));
            KeptReasons()[file] = "shared counter " + std::to_string(counter - 1);
            kept.push_back(entry);
            decided.emplace(file, true);
            continue;
        }
        // Asked again for each file until a "to all" answer comes. With Yes for the first file and
        // No to all for the second, the first goes, and the second and all later ones that get
        // this far stay unasked.
        if (!remembered) {
            answer = AskDeleteShared(key);
            remembered = answer == kAnswerYesToAll || answer == kAnswerNoToAll;
        }
        // Only the two Yes answers let a file go; whatever else comes back keeps it.
        const bool stays = answer != kAnswerYes && answer != kAnswerYesToAll;
        if (stays) {
            Report(TOutcome::kKept, TTargetKind::kSharedCounter, key,
                   "counter " + std::to_string(counter) + ", the answer was No");
            KeptReasons()[file] = "shared, the answer was No";
            kept.push_back(entry);
        } else {
            // Only the counter goes here. The file itself is left to the CopyFiles step, which
            // runs later and no longer finds it among the kept ones.
            if (!u.Preview) DeleteSharedCounter(key);
            Report(TOutcome::kRemoved, TTargetKind::kSharedCounter, key);
        }
        decided.emplace(file, stays);
    }
    u.KeptShared.swap(kept);
    u.KeptSharedChanged();
}

// Runs gacutil.exe from the program folder once for each line and waits for it. A failure is
// reported and the loop goes on to the next assembly.
void RemoveAssemblies() {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(LogSection::SharedAssemblies);
    const std::string gacutil = u.ProgramFolder + "gacutil.exe";
    for (const std::string& line : u.SectionLines) {
        const std::string value = LineValue(line);
        SetStatusFormat(kStatusAssembly, Field(SplitFieldList(value), 0));
        if (u.Preview) {
            Report(TOutcome::kSkipped, TTargetKind::kAssembly, value, "not run in a preview");
        } else {
            const int code = RunAndWait(nullptr, gacutil, "/ur " + value, SW_HIDE, std::string());
            if (code == 0) {
                Report(TOutcome::kRemoved, TTargetKind::kAssembly, value);
            } else {
                // RunAndWait's -1 is read as "not started"; any other code but 0 is reported as
                // gacutil's own exit code.
                Report(TOutcome::kFailed, TTargetKind::kAssembly, value,
                       code == -1 ? "gacutil.exe could not be started"
                                  : "gacutil.exe exit code " + std::to_string(code));
            }
        }
        StepProgress();
    }
}

// A line's name is the font's name and its value the font file. A font whose file is kept as
// shared keeps its registration too.
void RemoveFonts() {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(LogSection::RegFonts);
    const char* fontsKey = FontsKey();
    for (const std::string& line : u.SectionLines) {
        const std::string file = LineValue(line);
        const std::string fontName = LineName(line);
        if (u.IsKeptShared(file)) {
            Report(TOutcome::kKept, TTargetKind::kFont, fontName, KeptSharedReason(file));
        } else {
            SetStatusFormat(kStatusFont, fontName);
            const bool device = IsDeviceName(file);
            // A device name rules out only the steps on the file; the font's registry value is
            // still removed.
            if (device) u.Refuse("font file", file, TGuardRule::kDeviceName);
            // Windows has to let go of the font before its file is deleted, since a loaded font
            // can hold the file in use.
            if (!device && !u.Preview) RemoveFontResourceA(file.c_str());
            if (!device && FileStillThere(file)) RemoveFile(file, TTargetKind::kFile);
            RemoveRegValue(fontsKey, fontName, TTargetKind::kFont, fontName);
            if (!u.Preview) {
                // A window that takes no messages must not stop the removal: it misses the news.
                DWORD_PTR result = 0;
                SendMessageTimeoutA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000,
                                    &result);
            }
        }
        StepProgress();
    }
}

// Has to run while the files still exist, since unregistering loads or starts the server itself.
// The test for a missing file stands before the one for a preview, so a preview also reports such
// a server as "not found".
void UnregisterServers() {
    TUninstallState& u = Uninstaller();
    u.LoadSectionLines(LogSection::RegServers);
    for (const std::string& line : u.SectionLines) {
        const std::string key = PathKey(line);
        if (u.IsKeptShared(key)) {
            Report(TOutcome::kKept, TTargetKind::kServer, key, KeptSharedReason(key));
        } else {
            SetStatusFormat(kStatusServer, key);
            if (IsDeviceName(key)) {
                u.Refuse("server", key, TGuardRule::kDeviceName);
            } else if (!FileStillThere(key)) {
                Report(TOutcome::kSkipped, TTargetKind::kServer, key, "not found");
            } else if (u.Preview) {
                // Unregistering runs the server's own code.
                Report(TOutcome::kSkipped, TTargetKind::kServer, key, "not run in a preview");
            } else if (UnregisterFile(key)) {
                Report(TOutcome::kRemoved, TTargetKind::kServer, key);
            } else {
                Report(TOutcome::kFailed, TTargetKind::kServer, key, "could not be unregistered");
            }
        }
        StepProgress();
    }
}

// True when the server or the type library was unregistered. A file that is no image, such as a
// .tlb, goes straight to the type library. An image that cannot be loaded, or a server that fails
// to unregister, ends the attempt before the type library is tried.
bool UnregisterFile(const std::string& path) {
    // Opening a device reads the console or a port, which may wait for ever.
    if (IsDeviceName(path)) return false;
    bool opened = false;
    const bool executable = IsPortableExecutable(path, opened);
    if (!opened) return false;
    bool serverDone = false;
    if (executable) {
        bool selfRegistering;
        {
            // Loaded only to look for the export, and unloaded at the end of the block, before
            // UnregisterServer loads or starts the file again.
            Library library(path);
            if (!library) return false;
            selfRegistering = library.Export("DllRegisterServer") != nullptr;
        }
        // A DLL without DllRegisterServer is no failure: it skips this step and may still carry a
        // type library. An .exe is tried even without the export, because it can be unregistered
        // through its command line.
        if (selfRegistering || HasExeExtension(path)) {
            serverDone = UnregisterServer(path);
            if (!serverDone) return false;
        }
    }
    const bool typeLibDone = UnregisterTypeLibrary(path);
    return serverDone || typeLibDone;
}
