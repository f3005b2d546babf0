#include "support/kvProfile.h"

#include <windows.h>

#include <map>
#include <memory>

#include "kvIniFile/kvIniFile.h"
#include "support/kvFiles.h"
#include "support/kvStrings.h"

namespace {

// Keyed by the upper-cased full long file name, so that "win.ini", "C:\WINDOWS\Win.ini" and an
// 8.3 spelling share one object: two writable objects on one file would lock each other out.
std::map<std::string, std::unique_ptr<TkvIniFile>>& Cache() {
    static std::map<std::string, std::unique_ptr<TkvIniFile>> cache;
    return cache;
}

// The same rule as TkvIniFile's, so that the cache key names the file the object opens. In a
// double-byte code page a 0x5C byte may be the second half of a character, which is no folder.
bool HasFolder(const std::string& fileName) {
    return fileName.find(':') != std::string::npos ||
           FindLastPathDelimiter(fileName) != std::string::npos;
}

// An empty name stays empty: TkvIniFile keeps such an object empty and never writes it.
std::string FullFileName(const std::string& fileName) {
    if (fileName.empty()) return fileName;
    std::string name = fileName;
    if (!HasFolder(name)) {
        char windows[MAX_PATH + 1];
        const UINT n = GetWindowsDirectoryA(windows, sizeof windows);
        if (n > 0 && n < sizeof windows)
            name = IncludeTrailingBackslash(std::string(windows, n)) + name;
    }
    char full[MAX_PATH + 1];
    char* filePart = nullptr;
    const DWORD n = GetFullPathNameA(name.c_str(), sizeof full, full, &filePart);
    if (n > 0 && n < sizeof full) name.assign(full, n);
    // "C:\PROGRA~1\App\SETTIN~1.INI" is the same file as its long name: two writable objects
    // on it would lock each other out.
    return LongPathName(name);
}

TkvIniFile& Lookup(const std::string& fileName, bool readOnly) {
    const std::string fullName = FullFileName(fileName);
    auto& cache = Cache();
    const std::string key = UpperCase(fullName);
    auto it = cache.find(key);
    if (it != cache.end()) {
        if (readOnly || !it->second->ReadOnly()) return *it->second;
        // The read-only object holds no changes and no handle; it is simply replaced.
        cache.erase(it);
    }
    // Created before insertion: when the file cannot be opened the exception leaves the cache
    // without an entry for it.
    auto file = std::make_unique<TkvIniFile>(fullName, readOnly);
    TkvIniFile& result = *file;
    cache.emplace(key, std::move(file));
    return result;
}

}  // namespace

std::string ReadIniString(const std::string& fileName, const std::string& section,
                          const std::string& key, const std::string& defaultValue) {
    return Lookup(fileName, true).ReadString(section, key, defaultValue);
}

int32_t ReadIniInteger(const std::string& fileName, const std::string& section,
                       const std::string& key, int32_t defaultValue) {
    return StrToIntDef(ReadIniString(fileName, section, key, std::to_string(defaultValue)),
                       defaultValue);
}

bool ReadIniBool(const std::string& fileName, const std::string& section, const std::string& key,
                 bool defaultValue) {
    return ReadIniString(fileName, section, key, defaultValue ? "1" : "0") == "1";
}

void ReadIniSection(const std::string& fileName, const std::string& section, TStrings& keys) {
    Lookup(fileName, true).ReadSection(section, keys);
}

void ReadIniSectionValues(const std::string& fileName, const std::string& section,
                          TStrings& lines) {
    Lookup(fileName, true).ReadSectionValues(section, lines);
}

int CountIniSectionValues(const std::string& fileName, const std::string& section) {
    TStrings lines;
    ReadIniSectionValues(fileName, section, lines);
    return static_cast<int>(lines.size());
}

bool WriteIniString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value) {
    Lookup(fileName, false).WriteString(section, key, value);
    return true;
}

void DeleteIniKey(const std::string& fileName, const std::string& section, const std::string& key) {
    Lookup(fileName, false).DeleteKey(section, key);
}

void FlushIniFiles() { Cache().clear(); }
