/*
 * Gives the tests their paths, whole-file reading and writing, a way to run a program, and edited
 * or encoded log texts. Fixture, program and scratch paths all start from TestDir, which is
 * UNINSTALL_TEST_DIR when that is set and fits the buffer, and otherwise the running program's
 * folder. Failures come back as plain values, such as an empty string, false or -2, so callers
 * have to check. The two log editors work on a copy and return it unchanged when nothing matches.
 */
#include "TestEnv.h"

#include <windows.h>

#include <cstdio>

std::string TestDir() {
    char buffer[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("UNINSTALL_TEST_DIR", buffer, sizeof buffer);
    if (n > 0 && n < sizeof buffer) return buffer;
    n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    std::string path(buffer, n);
    return path.substr(0, path.find_last_of('\\'));
}

std::string FixturePath(const std::string& relative) {
    return TestDir() + "\\fixtures\\" + relative;
}

std::string ProgramPath(const std::string& name) { return TestDir() + "\\" + name; }

std::string ScratchDir() {
    static int counter = 0;
    std::string root = TestDir() + "\\scratch";
    CreateDirectoryA(root.c_str(), nullptr);
    while (true) {
        std::string dir =
            root + "\\" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
        // Creating fails on a name left by an earlier run with the same process id, so the loop
        // counts on until the folder is new.
        if (CreateDirectoryA(dir.c_str(), nullptr)) return dir + "\\";
    }
}

std::string ReadFileBytes(const std::string& path) {
    std::string bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; it also reports a
    // failed flush.
    return std::fclose(f) == 0 && ok;
}

bool FileExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool EntryExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void MakeDirs(const std::string& path) {
    // Starts past the drive's "C:\". For C:\a\b it makes C:\a, then C:\a\b; a folder that already
    // exists just makes the call fail, which is ignored.
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\')
            CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
    }
}

long RunCommand(const std::string& commandLine) {
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -2;
    // A program still running after two minutes is left running, and the code returned is then
    // STILL_ACTIVE (259).
    WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<long>(code);
}

std::string WithoutSection(std::string log, const std::string& name) {
    const size_t start = log.find("[" + name + "]");
    if (start == std::string::npos) return log;
    size_t end = log.find("\r\n[", start);
    // Keeps the next section's "[" and removes the line end before it.
    end = end == std::string::npos ? log.size() : end + 2;
    log.erase(start, end - start);
    return log;
}

std::string WithLine(std::string log, const std::string& from, const std::string& to) {
    // Only the first match is replaced, and from may be just the tail of a line.
    const size_t at = log.find(from + "\r\n");
    if (at != std::string::npos) log.replace(at, from.size(), to);
    return log;
}

std::string Utf16FileBytes(const std::wstring& text, bool littleEndian) {
    std::string bytes = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (wchar_t c : text) {
        const char low = static_cast<char>(c & 0xFF), high = static_cast<char>((c >> 8) & 0xFF);
        bytes += littleEndian ? low : high;
        bytes += littleEndian ? high : low;
    }
    return bytes;
}

std::string Utf8FileBytes(const std::wstring& text, bool withMark) {
    std::string bytes = withMark ? "\xEF\xBB\xBF" : "";
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string body(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), body.data(), n,
                            nullptr, nullptr);
    return bytes + body;
}
