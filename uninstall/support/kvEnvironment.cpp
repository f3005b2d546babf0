#include "support/kvEnvironment.h"

#include <windows.h>

#include <vector>

#include "kvIniFile/kvIniFile.h"
#include "support/kvFiles.h"
#include "support/kvRegistry.h"
#include "support/kvStrings.h"
#include "support/kvVersion.h"

const char* const kMachineEnvironmentKey =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const char* const kUserEnvironmentKey = "HKCU\\Environment";

namespace {

const char kRootFolder[] = "c:\\";
const char kAutoexecName[] = "autoexec.bat";

class FileHandle {
  public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { Close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }
    bool Close() {
        if (!IsOpen()) return true;
        const bool ok = CloseHandle(handle_) != 0;
        handle_ = INVALID_HANDLE_VALUE;
        return ok;
    }

  private:
    HANDLE handle_;
};

[[noreturn]] void ThrowFileError(const std::string& path) {
    const DWORD code = GetLastError();
    char text[256] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                   text, sizeof(text), nullptr);
    throw EInOutError(Trim(std::string(text)) + " (" + path + ")");
}

// The lines of a DOS text file. CR LF, LF and CR all end a line, and a Ctrl-Z ends the file the
// way it does for command.com, so nothing is ever appended behind one.
std::vector<std::string> ReadTextLines(const std::string& path) {
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) ThrowFileError(path);
    std::string content;
    char chunk[4096];
    DWORD got = 0;
    for (;;) {
        if (!ReadFile(file.Get(), chunk, sizeof(chunk), &got, nullptr)) ThrowFileError(path);
        if (got == 0) break;
        content.append(chunk, got);
    }
    const size_t eof = content.find('\x1A');
    if (eof != std::string::npos) content.resize(eof);

    std::vector<std::string> lines;
    size_t start = 0;
    while (start < content.size()) {
        const size_t end = content.find_first_of("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(content.substr(start));
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
        if (content[end] == '\r' && start < content.size() && content[start] == '\n') ++start;
    }
    return lines;
}

// The file is on disk whole before it is used: a machine that goes down while it is replaced
// must find either the old file or the new one.
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines) {
    FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsOpen()) ThrowFileError(path);
    std::string content;
    for (const std::string& line : lines) content += line + "\r\n";
    DWORD written = 0;
    if (!WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written,
                   nullptr) ||
        written != content.size() || !FlushFileBuffers(file.Get()) || !file.Close()) {
        const DWORD code = GetLastError();
        file.Close();
        DeleteFileA(path.c_str());
        SetLastError(code);
        ThrowFileError(path);
    }
}

// True when line is "SET name=..." for this name, in any case and with blanks around it;
// command.com takes any run of blanks and tabs after SET.
bool IsSetLineOf(const std::string& line, const std::string& name) {
    const std::string text = Trim(line);
    if (text.size() < 4 || !SameText(text.substr(0, 3), "SET") ||
        (text[3] != ' ' && text[3] != '\t'))
        return false;
    const std::string rest = Trim(text.substr(4));
    const size_t equals = rest.find('=');
    return equals != std::string::npos && SameText(rest.substr(0, equals), name);
}

// "autoexec.bat" runs at every start of the machine. A line break or an end-of-file mark in a
// name or value would add lines of its own (commands) or cut the file short, and an "=" in the
// name would make the SET line set another variable.
bool FitsOneSetLine(const std::string& name, const std::string& value) {
    const char kLineBreaks[] = "\r\n\x1A";
    return name.find_first_of(kLineBreaks) == std::string::npos &&
           name.find('=') == std::string::npos &&
           value.find_first_of(kLineBreaks) == std::string::npos;
}

}  // namespace

bool RewriteAutoexec(const std::string& autoexec, const std::string& name,
                     const std::string& value) {
    if (name.empty() || !FitsOneSetLine(name, value)) return false;
    const size_t cut = FindLastPathDelimiter(autoexec);
    const std::string folder =
        cut == std::string::npos ? std::string() : autoexec.substr(0, cut + 1);
    const DWORD attributes = GetFileAttributesA(autoexec.c_str());
    // A machine without the file boots without it: the uninstaller makes no boot file that the
    // log never named, and there is no SET line to take out.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;

    const std::vector<std::string> lines = ReadTextLines(autoexec);
    const std::string setLine = "SET " + name + "=" + value;
    std::vector<std::string> result;
    bool matched = false;
    for (const std::string& line : lines) {
        if (!IsSetLineOf(line, name)) {
            result.push_back(line);
            continue;
        }
        matched = true;
        if (!value.empty()) result.push_back(setLine);
    }
    if (!matched && !value.empty()) result.push_back(setLine);

    const std::string temp = folder + UniqueFileName(folder, "", ".bat", true);
    WriteTextLines(temp, result);
    // The old file steps aside rather than being deleted, so that until the new one is in its
    // place it can go back (Windows 95, 98 and Me cannot replace a file in one step).
    const std::string old = folder + UniqueFileName(folder, "", ".old", true);
    if (!MoveFileA(autoexec.c_str(), old.c_str())) {
        DeleteFileA(temp.c_str());
        return false;
    }
    if (!MoveFileA(temp.c_str(), autoexec.c_str())) {
        MoveFileA(old.c_str(), autoexec.c_str());
        DeleteFileA(temp.c_str());
        return false;
    }
    SetFileAttributesA(autoexec.c_str(), attributes);
    DeleteFileForce(old);
    return true;
}

bool ReadEnvVar(const std::string& name, bool machine, std::string& value) {
    value.clear();
    if (name.empty()) return true;
    if (IsWin9x()) {
        const DWORD size = GetEnvironmentVariableA(name.c_str(), nullptr, 0);
        if (size == 0) return true;
        value.assign(size, '\0');
        const DWORD length = GetEnvironmentVariableA(name.c_str(), value.data(), size);
        value.resize(length < size ? length : 0);
        return true;
    }
    return RegReadExactText(machine ? kMachineEnvironmentKey : kUserEnvironmentKey, name, value);
}

std::string GetEnvVar(const std::string& name, bool machine) {
    std::string value;
    ReadEnvVar(name, machine, value);
    return value;
}

bool SetEnvVar(const std::string& name, const std::string& value, bool machine) {
    if (name.empty()) return false;
    if (IsWin9x()) return RewriteAutoexec(std::string(kRootFolder) + kAutoexecName, name, value);
    const char* key = machine ? kMachineEnvironmentKey : kUserEnvironmentKey;
    if (value.empty()) return RegDeleteValue(key, name);
    // A variable such as Path holds "%SystemRoot%\\..." parts that the system expands only in
    // an expandable value; storing it as plain text would break every program started later.
    if (RegValueType(key, name) == kRegExpandText)
        return RegWriteTyped(key, name, kRegExpandText, value);
    return RegWriteText(key, name, value);
}
