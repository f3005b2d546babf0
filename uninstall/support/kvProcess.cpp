#include "support/kvProcess.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "support/kvStrings.h"

namespace {

// The longest command line the system starts, in characters.
constexpr size_t kMaxCommandLine = 32767;

// The extension of the last name of path: a dot in a folder's name is none. A second byte of a
// double-byte character may be 0x5C; it separates no folders.
std::string LowerExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return std::string();
    const size_t separator = FindLastPathDelimiter(path);
    if (separator != std::string::npos && separator > dot) return std::string();
    const size_t colon = path.rfind(':');
    if (colon != std::string::npos && colon > dot) return std::string();
    return LowerCase(path.substr(dot));
}

bool IsRunnable(const std::string& program) {
    static const char* const kRunnable[] = {".exe", ".com", ".bat", ".pif", ".lnk"};
    const std::string ext = LowerExtension(program);
    const DWORD attr = GetFileAttributesA(program.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_DIRECTORY)) return false;
    return std::any_of(std::begin(kRunnable), std::end(kRunnable),
                       [&](const char* known) { return ext == known; });
}

HANDLE StartThroughShell(HWND owner, const std::string& program, const std::string& parameters,
                         int showCommand, const std::string& folder) {
    if (!ShellTakesNames(program, folder)) return nullptr;
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof(info);
    // No error boxes from the shell: a silent run must never stop on one, and the caller learns
    // of the failure from the result.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.hwnd = owner;
    info.lpFile = program.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.lpDirectory = folder.empty() ? nullptr : folder.c_str();
    info.nShow = showCommand;
    if (!ShellExecuteExA(&info)) return nullptr;
    return info.hProcess;
}

HANDLE StartProcess(const std::string& program, const std::string& parameters, int showCommand,
                    const std::string& folder) {
    std::string commandLine = Trim("\"" + program + "\" " + parameters);
    if (commandLine.size() >= kMaxCommandLine) return nullptr;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showCommand);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// A shortcut is no program the system can start; what it points to is. Its target, arguments
// and working folder, or false when the shortcut cannot be read (also when the calling thread
// has not initialised COM).
struct ShortcutTarget {
    std::string program;
    std::string arguments;
    std::string folder;
};

bool ResolveShortcut(const std::string& path, ShortcutTarget& target) {
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
        return false;
    }
    bool ok = false;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        const std::wstring widePath = AnsiToWide(path);
        if (!widePath.empty() && SUCCEEDED(file->Load(widePath.c_str(), STGM_READ))) {
            // Each text gets a zeroed buffer of its own with its last byte kept: a shell that
            // cuts a long text need not end it with a zero. Arguments may be as long as a whole
            // command line.
            std::vector<char> path(MAX_PATH + 1, '\0');
            if (SUCCEEDED(link->GetPath(path.data(), MAX_PATH, nullptr, 0)) && path[0] != '\0') {
                target.program = path.data();
                std::vector<char> arguments(kMaxCommandLine + 1, '\0');
                link->GetArguments(arguments.data(), static_cast<int>(kMaxCommandLine));
                target.arguments = arguments.data();
                std::vector<char> folder(MAX_PATH + 1, '\0');
                link->GetWorkingDirectory(folder.data(), MAX_PATH);
                target.folder = folder.data();
                ok = true;
            }
        }
        file->Release();
    }
    link->Release();
    return ok;
}

}  // namespace

bool ShellTakesNames(const std::string& file, const std::string& folder) {
    return file.size() < MAX_PATH && folder.size() < MAX_PATH;
}

int RunAndWait(HWND owner, const std::string& program, const std::string& parameters,
               int showCommand, const std::string& folder) {
    const std::string file = ExtractQuotedStr(Trim(program), '"');
    const std::string workFolder = Trim(ExtractQuotedStr(Trim(folder), '"'));
    if (LowerExtension(file) == ".lnk" && IsRunnable(file)) {
        ShortcutTarget target;
        // A shortcut to a shortcut could lead in a circle; the shell makes none such.
        if (!ResolveShortcut(file, target) || LowerExtension(target.program) == ".lnk") return -1;
        return RunAndWait(owner, target.program, Trim(target.arguments + " " + parameters),
                          showCommand, workFolder.empty() ? target.folder : workFolder);
    }
    const HANDLE process =
        IsRunnable(file) ? StartProcess(file, parameters, showCommand, workFolder)
                         : StartThroughShell(owner, file, parameters, showCommand, workFolder);
    if (process == nullptr) return -1;
    while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) ServiceMessages();
    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process, &exitCode)) exitCode = 0;
    CloseHandle(process);
    return static_cast<int>(exitCode);
}

void ServiceMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    Sleep(1);
}
