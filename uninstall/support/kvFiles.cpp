#include "support/kvFiles.h"

#include <cstring>
#include <vector>

#include "support/kvFolderGuard.h"
#include "support/kvStrings.h"
#include "support/kvVersion.h"

namespace {

// The DOS volume-label attribute; a search with all attributes may report it on a drive root.
constexpr DWORD kVolumeLabelAttribute = 8;

// The characters of an ANSI text, upper-cased in the user's locale, as UTF-16 units, so that
// "?" stands for one character of a double-byte code page as well.
std::wstring Characters(std::string_view text) {
    const std::string upper = UpperCase(text);
    std::wstring wide(upper.size(), L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, upper.data(), static_cast<int>(upper.size()),
                                      wide.data(), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? n : 0);
    return wide;
}

bool OnlyWildcardsAndDots(const std::wstring& pattern, size_t from) {
    for (size_t i = from; i < pattern.size(); ++i)
        if (pattern[i] != L'*' && pattern[i] != L'?' && pattern[i] != L'.') return false;
    return true;
}

bool HasWildcards(std::string_view name) { return name.find_first_of("*?") != name.npos; }

// The pattern rules of the system's own search, applied to the long name alone: "*" stands for
// any run of characters, "?" for one character or none at the end of the name or before a dot,
// and a dot followed by nothing but wildcards also matches the end of a name without one
// ("*.*" matches "README"). A "*" right before a dot never runs past the name's last dot, so
// "*." matches only names without an extension and "*.*" still matches every name.
// Table-driven, so that a pattern of many "*" costs no more than pattern length times name
// length.
bool MatchesPattern(const std::string& patternText, const char* nameText) {
    const std::wstring pattern = Characters(patternText);
    const std::wstring name = Characters(nameText);
    const size_t p = pattern.size();
    const size_t n = name.size();
    const size_t lastDot = name.rfind(L'.');
    // matches[i][j]: pattern from i matches name from j; one row kept per pattern position.
    std::vector<char> next(n + 1, 0);
    std::vector<char> row(n + 1, 0);
    next[n] = 1;  // the empty pattern matches the empty rest
    for (size_t i = p; i-- > 0;) {
        const wchar_t c = pattern[i];
        for (size_t j = n + 1; j-- > 0;) {
            bool match = false;
            if (c == L'*') {
                const bool beforeDot = i + 1 < p && pattern[i + 1] == L'.';
                match = next[j] || (j < n && !(beforeDot && j == lastDot) && row[j + 1]);
            } else if (c == L'?') {
                match = (j < n && next[j + 1]) || ((j == n || name[j] == L'.') && next[j]);
            } else if (c == L'.') {
                match = (j < n && name[j] == L'.' && next[j + 1]) ||
                        (j == n && OnlyWildcardsAndDots(pattern, i + 1));
            } else {
                match = j < n && name[j] == c && next[j + 1];
            }
            row[j] = match ? 1 : 0;
        }
        next.swap(row);
    }
    return next[0] != 0;
}

// False for a name that holds a character no file name can have. The ANSI functions report a
// name the code page lacks with "?" for each missing character, and a best-fit conversion makes
// "/" or "\\" of look-alike characters (U+2215 DIVISION SLASH and others), so that such a name
// taken as part of a path names something else, even outside the folder. A 0x5C or 0x7C byte
// that ends a double-byte character is part of it.
bool IsWholeFileName(const char* name) {
    for (const char* c = name; *c != '\0'; ++c) {
        if (IsLeadByte(*c) && c[1] != '\0') {
            ++c;
            continue;
        }
        if (static_cast<unsigned char>(*c) < 32 || std::strchr("\\/:*?\"<>|", *c) != nullptr)
            return false;
    }
    return true;
}

// The name under which the match can be reached through the ANSI functions: its own, or for a
// converted name its 8.3 alias (made of characters the code page has); nullptr when neither.
const char* ReachableName(const WIN32_FIND_DATAA& data) {
    if (IsWholeFileName(data.cFileName)) return data.cFileName;
    if (data.cAlternateFileName[0] != '\0' && IsWholeFileName(data.cAlternateFileName))
        return data.cAlternateFileName;
    return nullptr;
}

bool Passes(const TSearchRecEx& rec) {
    const WIN32_FIND_DATAA& data = rec.FindData;
    if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) {
        return false;
    }
    const DWORD attr = data.dwFileAttributes;
    if (rec.IncludeMask != kAnyFileAttribute && (rec.IncludeMask & attr) == 0) return false;
    if ((rec.ExcludeMask & attr) != 0) return false;
    // The system matches a pattern against the 8.3 alias as well: "*.log" would find
    // "keep.logbook" through "KEEP~1.LOG".
    if (ReachableName(data) == nullptr) return false;
    return rec.Pattern.empty() || MatchesPattern(rec.Pattern, data.cFileName);
}

void TakeMatch(TSearchRecEx& rec) {
    const WIN32_FIND_DATAA& data = rec.FindData;
    FILETIME local;
    WORD dosDate = 0;
    WORD dosTime = 0;
    if (FileTimeToLocalFileTime(&data.ftLastWriteTime, &local)) {
        FileTimeToDosDateTime(&local, &dosDate, &dosTime);
    }
    rec.Time = static_cast<int32_t>((static_cast<uint32_t>(dosDate) << 16) | dosTime);
    rec.Size = data.nFileSizeLow;
    rec.Attr = data.dwFileAttributes;
    rec.Name = ReachableName(data);
    rec.FullPath = rec.Folder + rec.Name;
}

// Steps on from the current system match until one passes the masks.
DWORD SkipToMatch(TSearchRecEx& rec) {
    while (!Passes(rec)) {
        if (!FindNextFileA(rec.FindHandle, &rec.FindData)) return GetLastError();
    }
    TakeMatch(rec);
    return 0;
}

// The text up to and including the last folder separator or drive colon. The system reads "/"
// as a separator as well, so a mask written with it must not lose its last folder; a 0x5C byte
// that is the second half of a double-byte character separates nothing.
std::string FolderPart(const std::string& path) {
    const size_t separator = FindLastPathDelimiter(path);
    const size_t colon = path.rfind(':');
    size_t cut = separator;
    if (colon != std::string::npos && (cut == std::string::npos || colon > cut)) cut = colon;
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

std::string Base32(uint32_t value, size_t width) {
    static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    std::string text;
    do {
        text.insert(text.begin(), kDigits[value % 32]);
        value /= 32;
    } while (value != 0);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    return text;
}

}  // namespace

std::string UniqueFileTimeCode(const SYSTEMTIME& now) {
    static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint32_t day = now.wDay;
    for (int month = 1; month < now.wMonth; ++month) {
        day += kMonthDays[month - 1] + (month == 2 && IsLeapYear(now.wYear) ? 1 : 0);
    }
    const uint32_t year = now.wYear % 10;
    const uint32_t days = year * 365 + year / 4 + day;
    const uint32_t hundredths =
        now.wHour * 360000u + now.wMinute * 6000u + now.wSecond * 100u + now.wMilliseconds / 10u;
    return Base32(days, 3) + Base32(hundredths, 5);
}

namespace {

bool PathTaken(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The two ways of walking a tree. On the NT family the wide functions see every name as the file
// system holds it: through the ANSI ones a name the code page lacks reads as "?" and cannot be
// deleted, and a best-fit conversion turns a name that holds U+2215 (DIVISION SLASH) where "/"
// would stand, "x/../victim" in looks, into exactly that path out of the tree. Windows 95, 98
// and Me have only the ANSI functions; there a name holding a character no file name can have
// is such a converted name, and is left alone.
struct WideFiles {
    using Text = std::wstring;
    using FindData = WIN32_FIND_DATAW;
    static constexpr const wchar_t* kAll = L"\\*";
    static constexpr wchar_t kSeparator = L'\\';
    static HANDLE FindFirst(const Text& mask, FindData& data) {
        return FindFirstFileW(mask.c_str(), &data);
    }
    static bool FindNext(HANDLE find, FindData& data) { return FindNextFileW(find, &data) != 0; }
    static DWORD Attributes(const Text& path) { return GetFileAttributesW(path.c_str()); }
    static void ClearAttributes(const Text& path) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    static bool Delete(const Text& path) { return DeleteFileW(path.c_str()) != 0; }
    static bool RemoveFolder(const Text& path) { return RemoveDirectoryW(path.c_str()) != 0; }
    static bool Usable(const Text&) { return true; }
};

struct AnsiFiles {
    using Text = std::string;
    using FindData = WIN32_FIND_DATAA;
    static constexpr const char* kAll = "\\*";
    static constexpr char kSeparator = '\\';
    static HANDLE FindFirst(const Text& mask, FindData& data) {
        return FindFirstFileA(mask.c_str(), &data);
    }
    static bool FindNext(HANDLE find, FindData& data) { return FindNextFileA(find, &data) != 0; }
    static DWORD Attributes(const Text& path) { return GetFileAttributesA(path.c_str()); }
    static void ClearAttributes(const Text& path) {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    static bool Delete(const Text& path) { return DeleteFileA(path.c_str()) != 0; }
    static bool RemoveFolder(const Text& path) { return RemoveDirectoryA(path.c_str()) != 0; }
    static bool Usable(const Text& name) { return IsWholeFileName(name.c_str()); }
};

// "\\?\" lets the wide functions reach names of any length and takes every name literally; the
// path is already fully qualified and normalised.
std::wstring WidePath(const std::string& path) {
    const int n =
        MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
    if (wide.size() >= 2 && wide[0] == L'\\' && wide[1] == L'\\')
        return L"\\\\?\\UNC\\" + wide.substr(2);
    return L"\\\\?\\" + wide;
}

// Deletes below top (a folder), level by level without recursion, so that a deep tree cannot
// exhaust the stack of the thread doing it. A link or junction is an entry of its own: it is
// removed (with removeFolders) but never entered, so nothing outside the tree is reached.
template <class Api>
bool DeleteTreeWith(const typename Api::Text& top, bool removeFolders) {
    using Text = typename Api::Text;
    const DWORD topAttributes = Api::Attributes(top);
    if (topAttributes == INVALID_FILE_ATTRIBUTES || !(topAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    if (topAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return removeFolders && Api::RemoveFolder(top);

    struct Level {
        Text path;
        HANDLE find = INVALID_HANDLE_VALUE;
        bool started = false;
        bool ok = true;
    };
    std::vector<Level> levels;
    levels.push_back(Level{top});
    typename Api::FindData data;
    bool result = false;
    while (!levels.empty()) {
        Level& level = levels.back();
        bool found;
        if (!level.started) {
            level.started = true;
            level.find = Api::FindFirst(level.path + Api::kAll, data);
            found = level.find != INVALID_HANDLE_VALUE;
        } else {
            found = Api::FindNext(level.find, data);
        }
        if (found) {
            const Text name = data.cFileName;
            const DWORD attr = data.dwFileAttributes;
            if (name.empty() || name[0] == '.' || attr == kVolumeLabelAttribute) continue;
            if (!Api::Usable(name)) {
                level.ok = false;
                continue;
            }
            const Text path = level.path + Api::kSeparator + name;
            if (attr & FILE_ATTRIBUTE_REPARSE_POINT) {
                if (attr & FILE_ATTRIBUTE_DIRECTORY) {
                    if (removeFolders) level.ok = Api::RemoveFolder(path) && level.ok;
                } else {
                    level.ok = Api::Delete(path) && level.ok;
                }
            } else if (attr & FILE_ATTRIBUTE_DIRECTORY) {
                levels.push_back(Level{path});  // level is no longer valid
            } else if (!(attr & kVolumeLabelAttribute)) {
                Api::ClearAttributes(path);
                level.ok = Api::Delete(path) && level.ok;
            }
            continue;
        }
        // A listing that broke off has left entries unseen: the folder is not done.
        const DWORD code = GetLastError();
        const bool complete = code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND;
        if (level.find != INVALID_HANDLE_VALUE) FindClose(level.find);
        bool ok = level.ok && complete;
        if (ok && removeFolders) ok = Api::RemoveFolder(level.path);
        levels.pop_back();
        if (levels.empty())
            result = ok;
        else
            levels.back().ok = levels.back().ok && ok;
    }
    return result;
}

}  // namespace

DWORD FindFirstEx(const std::string& mask, DWORD includeMask, DWORD excludeMask,
                  TSearchRecEx& rec) {
    FindCloseEx(rec);
    rec.IncludeMask = includeMask == 0 ? kAnyFileAttribute : includeMask;
    rec.ExcludeMask = excludeMask;
    rec.Folder = FolderPart(mask);
    const std::string pattern = mask.substr(rec.Folder.size());
    rec.Pattern = HasWildcards(pattern) ? pattern : std::string();
    rec.FindHandle = FindFirstFileA(mask.c_str(), &rec.FindData);
    if (rec.FindHandle == INVALID_HANDLE_VALUE) return GetLastError();
    return SkipToMatch(rec);
}

DWORD FindNextEx(TSearchRecEx& rec) {
    if (rec.FindHandle == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
    if (!FindNextFileA(rec.FindHandle, &rec.FindData)) return GetLastError();
    return SkipToMatch(rec);
}

TSearchRecEx::~TSearchRecEx() { FindCloseEx(*this); }

void FindCloseEx(TSearchRecEx& rec) {
    if (rec.FindHandle != INVALID_HANDLE_VALUE) {
        FindClose(rec.FindHandle);
        rec.FindHandle = INVALID_HANDLE_VALUE;
    }
}

std::string UniqueFileName(const std::string& folder, const std::string& prefix,
                           const std::string& extension, bool shortNames) {
    const std::string dir = IncludeTrailingBackslash(folder);
    const std::string head = shortNames ? prefix.substr(0, 4) : prefix;
    for (;;) {
        SYSTEMTIME now;
        GetLocalTime(&now);
        std::string code = UniqueFileTimeCode(now);
        if (shortNames) code.erase(0, head.size());
        std::string name = head + code + extension;
        if (!PathTaken(dir + name)) return name;
        // The clock has to move on before the next try can give another name.
        Sleep(1);
    }
}

bool DirectoryExists(const std::string& path) {
    const DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(const std::string& path) {
    std::string dir = path;
    if (!dir.empty() && FindLastPathDelimiter(dir) == dir.size() - 1) dir.pop_back();
    // No folder of such a length can be made or even seen through these functions; its parents
    // would only be left behind as a chain of empty folders, one level of recursion each.
    if (dir.size() >= MAX_PATH) return false;
    if (dir.size() > 2 && !DirectoryExists(dir)) {
        // "/" separates folders for the system as well; missing its parents, the folder itself
        // could never be made.
        const size_t cut = FindLastPathDelimiter(dir);
        const std::string parent = cut == std::string::npos ? std::string() : dir.substr(0, cut);
        if (parent != dir) ForceDirectories(parent);
        CreateDirectoryA(dir.c_str(), nullptr);
    }
    return DirectoryExists(dir);
}

bool DeleteFileForce(const std::string& path) {
    if (IsDeviceName(path)) return false;
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path.c_str()) != 0;
}

bool DeleteTree(const std::string& folder, bool removeFolders) {
    // Whatever the spelling, a protected folder fails the same way as a path that names none.
    if (IsProtectedFolder(folder)) return false;
    const std::string top = NormalisedFolderPath(folder);
    if (top.empty()) return false;
    if (IsWin9x()) return DeleteTreeWith<AnsiFiles>(top, removeFolders);
    return DeleteTreeWith<WideFiles>(WidePath(top), removeFolders);
}

std::string ShortPathName(const std::string& path) {
    char buffer[MAX_PATH];
    const DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof(buffer));
    if (length == 0 || length >= sizeof(buffer)) return path;
    return std::string(buffer, length);
}

size_t QualifiedRootLength(std::string_view path) {
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') &&
        path[1] == ':' && isSeparator(path[2]))
        return 3;
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return 0;
    // A server name and a share name, both non-empty; double-byte names may hold a 0x5C byte.
    size_t i = 2;
    size_t parts = 0;
    size_t partStart = i;
    while (i <= path.size()) {
        if (i == path.size() || isSeparator(path[i])) {
            if (i == partStart) return 0;
            if (++parts == 2) return i < path.size() ? i + 1 : i;
            partStart = i + 1;
        } else if (IsLeadByte(path[i])) {
            ++i;
        }
        ++i;
    }
    return 0;
}

std::string LongPathName(const std::string& path) {
    const size_t rootLength = QualifiedRootLength(path);
    if (rootLength == 0) return path;
    std::string result = path.substr(0, rootLength);
    size_t pos = rootLength;
    while (pos < path.size()) {
        size_t end = pos;
        while (end < path.size() && path[end] != '\\' && path[end] != '/')
            end += IsLeadByte(path[end]) && end + 1 < path.size() ? 2 : 1;
        const std::string name = path.substr(pos, end - pos);
        // Only an alias made for a longer name holds a "~"; any other name is its long name
        // already, up to case, and looking each one up costs a folder search.
        if (name.find('~') == std::string::npos) {
            result += name;
        } else {
            WIN32_FIND_DATAA data;
            HANDLE find = INVALID_HANDLE_VALUE;
            // A search pattern would answer with whatever name it matches first.
            if (name.find_first_of("*?") == std::string::npos)
                find = FindFirstFileA((result + name).c_str(), &data);
            if (find == INVALID_HANDLE_VALUE) return result + path.substr(pos);
            FindClose(find);
            // A long name the ANSI functions show converted ("?", or a look-alike of "\" or
            // "/") would name something else: the alias stays, which names the file itself.
            result += IsWholeFileName(data.cFileName) ? std::string(data.cFileName) : name;
        }
        if (end < path.size()) result += '\\';
        pos = end + 1;
    }
    return result;
}

int64_t FileSizeByName(const std::string& path) {
    // A search would answer a mask with the size of whatever file it matches first.
    if (path.find_first_of("*?") != std::string::npos) return -1;
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return -1;
    FindClose(find);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string RunningProgramPath() {
    if (IsWin9x()) {
        // Windows 95, 98 and Me keep names in the code page itself: nothing is converted.
        char buffer[MAX_PATH + 1] = {};
        const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
        return length == 0 || length >= MAX_PATH ? std::string() : std::string(buffer, length);
    }
    std::wstring wide(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, wide.data(), static_cast<DWORD>(wide.size()));
        if (length == 0) return std::string();
        if (length < wide.size()) {
            wide.resize(length);
            break;
        }
        if (wide.size() >= 32768) return std::string();
        wide.resize(wide.size() * 2);
    }
    std::string path;
    if (WideToAnsiExact(wide, path)) return path;
    std::wstring shortForm(wide.size() + 1, L'\0');
    const DWORD length =
        GetShortPathNameW(wide.c_str(), shortForm.data(), static_cast<DWORD>(shortForm.size()));
    if (length == 0 || length >= shortForm.size()) return std::string();
    shortForm.resize(length);
    return WideToAnsiExact(shortForm, path) ? path : std::string();
}
