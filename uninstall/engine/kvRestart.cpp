#include "engine/kvRestart.h"

#include <cstdio>
#include <vector>

#include "engine/kvShared.h"
#include "engine/kvUninstallState.h"
#include "kvIniFile/kvIniFile.h"
#include "support/kvFiles.h"
#include "support/kvFolderGuard.h"
#include "support/kvRegistry.h"
#include "support/kvStrings.h"
#include "support/kvVersion.h"

namespace {

constexpr const char* kRunOnceKey = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

std::string FullPathName(const std::string& path) {
    if (path.empty()) return path;
    char buffer[MAX_PATH];
    char* namePart = nullptr;
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof(buffer), buffer, &namePart);
    if (length == 0 || length >= sizeof(buffer)) return path;
    return std::string(buffer, length);
}

bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string FileNamePart(const std::string& path) {
    const size_t slash = FindLastPathDelimiter(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderPart(const std::string& path) {
    const size_t slash = FindLastPathDelimiter(path);
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string WindowsFolder() {
    char buffer[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(buffer, sizeof(buffer));
    if (length == 0 || length >= sizeof(buffer)) return std::string();
    return IncludeTrailingBackslash(std::string(buffer, length));
}

bool ScheduleOnNt(const std::string& source, const std::string& target) {
    if (target.empty()) {
        return MoveFileExA(source.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
    }
    // Whatever holds the target's name now goes first, so that the move finds it free.
    MoveFileExA(target.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    return MoveFileExA(source.c_str(), target.c_str(),
                       MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING) != FALSE;
}

// The [Rename] lines for one operation. wininit.ini runs before long names exist, so it names
// everything in 8.3 form; a target whose long name differs gets it back through RunOnce.
std::vector<std::string> WininitEntry(const std::string& source, const std::string& target) {
    const std::string shortSource = ShortPathName(source);
    if (target.empty()) return {"NUL=" + shortSource};

    std::string shortTarget;
    if (PathExists(target)) {
        shortTarget = ShortPathName(target);
    } else {
        // A short name exists only for an existing file: make one for the moment.
        const HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            shortTarget = ShortPathName(target);
            DeleteFileA(target.c_str());
        } else {
            shortTarget = target;
        }
    }
    if (!SameText(shortTarget, target)) {
        RegWriteText(kRunOnceKey, "Rename " + shortTarget,
                     "command.com /c ren " + shortTarget + " \"" + FileNamePart(target) + "\"");
    }
    return {"NUL=" + shortTarget, shortTarget + "=" + shortSource};
}

// Lines of a text file, without their line ends (CR LF, LF or CR).
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines) {
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    std::string content;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), in)) > 0) content.append(chunk, got);
    const bool ok = std::ferror(in) == 0;
    std::fclose(in);
    if (!ok) return false;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find_first_of("\r\n", start);
        if (end == std::string::npos) end = content.size();
        lines.push_back(content.substr(start, end - start));
        if (end < content.size() && content[end] == '\r') ++end;
        if (end < content.size() && content[end] == '\n') ++end;
        start = end;
    }
    return true;
}

// The new wininit.ini: the old lines, trimmed, with the entry inside the first [Rename]
// section, before the empty line or the next section that ends it; without such a section a new
// one at the end.
std::string WininitText(const std::vector<std::string>& oldLines,
                        const std::vector<std::string>& entry) {
    std::string text;
    auto writeLine = [&text](const std::string& line) { text += line + "\r\n"; };
    auto writeEntry = [&] {
        for (const std::string& line : entry) writeLine(line);
    };
    bool inRename = false;
    bool written = false;
    for (const std::string& raw : oldLines) {
        const std::string line = Trim(raw);
        const bool endsSection = line.empty() || line.front() == '[';
        if (inRename && !written && endsSection) {
            writeEntry();
            written = true;
        }
        writeLine(line);
        if (!written && SameText(line, "[Rename]")) inRename = true;
    }
    if (inRename && !written) {
        writeEntry();
        written = true;
    }
    if (!written) {
        writeLine("[Rename]");
        writeEntry();
    }
    return text;
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written;
}

std::string IoErrorText(const std::string& path) {
    return "I/O error " + IntToStr(GetLastError()) + ": " + path;
}

bool ScheduleOn9x(const std::string& source, const std::string& target) {
    const std::string folder = WindowsFolder();
    const std::string ini = folder + "wininit.ini";
    const std::string bak = folder + "wininit.bak";

    DeleteFileForce(bak);
    const bool hadIni = PathExists(ini);
    if (hadIni && !MoveFileA(ini.c_str(), bak.c_str())) throw EInOutError(IoErrorText(ini));

    std::vector<std::string> oldLines;
    const std::vector<std::string> entry = WininitEntry(source, target);
    // The old file is put back on any failure, so that no pending operation of another program
    // is lost with it.
    auto restore = [&] {
        DeleteFileForce(ini);
        if (hadIni) MoveFileA(bak.c_str(), ini.c_str());
    };
    if (hadIni && !ReadTextLines(bak, oldLines)) {
        const std::string error = IoErrorText(bak);
        restore();
        throw EInOutError(error);
    }
    if (!WriteWholeFile(ini, WininitText(oldLines, entry))) {
        const std::string error = IoErrorText(ini);
        restore();
        throw EInOutError(error);
    }
    if (hadIni) DeleteFileForce(bak);
    return true;
}

// The shutdown privilege of the process token, through functions bound at run time (Windows
// 95, 98 and Me have no tokens).
bool EnableShutdownPrivilege() {
    using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
    using LookupPrivilegeValueFn = BOOL(WINAPI*)(LPCSTR, LPCSTR, PLUID);
    using AdjustTokenPrivilegesFn =
        BOOL(WINAPI*)(HANDLE, BOOL, PTOKEN_PRIVILEGES, DWORD, PTOKEN_PRIVILEGES, PDWORD);
    HMODULE advapi = LoadLibraryA("advapi32.dll");
    if (advapi == nullptr) return false;
    auto bind = [advapi](const char* name) {
        return reinterpret_cast<void*>(GetProcAddress(advapi, name));
    };
    auto openProcessToken = reinterpret_cast<OpenProcessTokenFn>(bind("OpenProcessToken"));
    auto lookupPrivilegeValue =
        reinterpret_cast<LookupPrivilegeValueFn>(bind("LookupPrivilegeValueA"));
    auto adjustTokenPrivileges =
        reinterpret_cast<AdjustTokenPrivilegesFn>(bind("AdjustTokenPrivileges"));
    bool enabled = false;
    HANDLE token = nullptr;
    if (openProcessToken && lookupPrivilegeValue && adjustTokenPrivileges &&
        openProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (lookupPrivilegeValue(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
            SetLastError(ERROR_SUCCESS);
            // Success with ERROR_NOT_ALL_ASSIGNED means the token lacks the privilege.
            enabled = adjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                      GetLastError() == ERROR_SUCCESS;
        }
        CloseHandle(token);
    }
    FreeLibrary(advapi);
    return enabled;
}

// The command interpreter that runs the batch: cmd.exe of the system folder on the NT family,
// the one ComSpec names (command.com) on Windows 95, 98 and Me.
std::string CommandInterpreter() {
    if (!IsWin9x()) {
        char buffer[MAX_PATH];
        const UINT length = GetSystemDirectoryA(buffer, sizeof(buffer));
        if (length == 0 || length >= sizeof(buffer)) return std::string();
        return IncludeTrailingBackslash(std::string(buffer, length)) + "cmd.exe";
    }
    char buffer[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA("ComSpec", buffer, sizeof(buffer));
    if (length > 0 && length < sizeof(buffer)) return std::string(buffer, length);
    return WindowsFolder() + "COMMAND.COM";
}

}  // namespace

bool DeleteAtRestart(const std::string& path) { return MoveAtRestart(path, std::string()); }

bool MoveAtRestart(const std::string& source, const std::string& target) {
    const std::string fullSource = FullPathName(source);
    const std::string fullTarget = FullPathName(target);
    // A device is no file: "\\.\con" scheduled would only ask for a restart.
    if (IsDeviceName(source) || IsDeviceName(target)) return false;
    if (fullSource.empty() || !PathExists(fullSource)) return false;
    return IsWin9x() ? ScheduleOn9x(fullSource, fullTarget) : ScheduleOnNt(fullSource, fullTarget);
}

std::string BatchPathText(const std::string& path) {
    if (path.empty()) return std::string();
    std::string oem;
    if (!WideToCodePageExact(CP_OEMCP, AnsiToWide(path), oem)) {
        const std::string shortForm = ShortPathName(path);
        if (shortForm == path || !WideToCodePageExact(CP_OEMCP, AnsiToWide(shortForm), oem))
            return std::string();
    }
    std::string text;
    for (const char c : oem) {
        // A line break or a quote would end the name early; no file name holds one.
        if (static_cast<unsigned char>(c) < 32 || c == '"') return std::string();
        text += c;
        if (c == '%') text += '%';
    }
    return text;
}

std::string SelfRemovalBatch(const std::string& programFile, const std::string& batchName,
                             bool removeFolder) {
    const std::string program = BatchPathText(programFile);
    if (program.empty()) return std::string();
    std::string text = ":try\r\n";
    text += "del \"" + program + "\"\r\n";
    text += "if exist \"" + program + "\" goto try\r\n";
    const std::string folder = removeFolder ? BatchPathText(FolderPart(programFile)) : "";
    if (!folder.empty()) text += "rd \"" + folder + "\"\r\n";
    text += "del \"" + batchName + "\"\r\n";
    return text;
}

void RemoveProgram(const std::string& programFile, bool rebootNeeded,
                   TStartProcessFn startProcess) {
    if (programFile.empty()) return;
    const uint32_t counter = ReadSharedCounter(programFile);
    if (counter > 1) {
        WriteSharedCounter(programFile, counter - 1);
        return;
    }
    DeleteSharedCounter(programFile);
    if (rebootNeeded) {
        DeleteAtRestart(programFile);
        return;
    }

    const std::string folder = FolderPart(programFile);
    const std::string parent = IncludeTrailingBackslash(FolderPart(folder));
    const std::string interpreter = CommandInterpreter();
    if (folder.empty() || parent.empty() || interpreter.empty()) return;
    // A program left alone on the Desktop or in a profile takes only itself along: the folder
    // is the user's or the system's, empty or not.
    const bool removeFolder = !IsProtectedFolder(folder);
    const std::string batchName = UniqueFileName(parent, std::string(), ".bat", true);
    const std::string text = SelfRemovalBatch(programFile, batchName, removeFolder);
    if (text.empty()) return;
    const std::string batch = parent + batchName;
    if (!WriteWholeFile(batch, text)) return;

    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process{};
    // The interpreter would expand "%" in its own command line as well, so the batch is named
    // there by its bare name (letters and digits), in its folder as the working folder.
    const size_t cut = FindLastPathDelimiter(interpreter);
    std::string commandLine = interpreter.substr(cut == std::string::npos ? 0 : cut + 1);
    if (!IsWin9x()) commandLine += " /d /v:off";
    commandLine += " /c .\\" + batchName;
    if (startProcess(interpreter.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                     IDLE_PRIORITY_CLASS, nullptr, parent.c_str(), &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        // Nothing will delete the batch: it goes now, and the program stays.
        DeleteFileA(batch.c_str());
    }
}

void RemoveSelf() { RemoveProgram(RunningProgramPath(), Uninstaller().RebootNeeded); }

bool RestartWindows(TExitWindowsFn exitWindows) {
    if (!IsWin9x() && !EnableShutdownPrivilege()) return false;
    return exitWindows(EWX_REBOOT, 0) != FALSE;
}
