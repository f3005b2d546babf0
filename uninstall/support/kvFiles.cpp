#include "support/kvFiles.h"

#include <cstring>

#include "support/kvStrings.h"

namespace {

// The DOS volume-label attribute; a search with all attributes may report it on a drive root.
constexpr DWORD kVolumeLabelAttribute = 8;

bool Passes(const TSearchRecEx& rec) {
    const WIN32_FIND_DATAA& data = rec.FindData;
    if (std::strcmp(data.cFileName, ".") == 0 || std::strcmp(data.cFileName, "..") == 0) {
        return false;
    }
    const DWORD attr = data.dwFileAttributes;
    if (rec.IncludeMask != kAnyFileAttribute && (rec.IncludeMask & attr) == 0) return false;
    return (rec.ExcludeMask & attr) == 0;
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
    rec.Name = data.cFileName;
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

std::string TimeCode() {
    static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    SYSTEMTIME now;
    GetLocalTime(&now);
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

bool PathTaken(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

DWORD FindFirstEx(const std::string& mask, DWORD includeMask, DWORD excludeMask,
                  TSearchRecEx& rec) {
    FindCloseEx(rec);
    rec.IncludeMask = includeMask == 0 ? kAnyFileAttribute : includeMask;
    rec.ExcludeMask = excludeMask;
    rec.Folder = FolderPart(mask);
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
        std::string code = TimeCode();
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
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileA(path.c_str()) != 0;
}

bool DeleteTree(const std::string& folder, bool removeFolders) {
    if (!DirectoryExists(folder)) return false;
    const std::string dir = IncludeTrailingBackslash(folder);
    bool ok = true;
    TSearchRecEx rec;
    DWORD code = FindFirstEx(dir + "*.*", kAnyFileAttribute, 0, rec);
    while (code == 0) {
        if (rec.Name[0] != '.' && rec.Attr != kVolumeLabelAttribute) {
            if (rec.Attr & FILE_ATTRIBUTE_DIRECTORY) {
                ok = DeleteTree(rec.FullPath, removeFolders) && ok;
            } else if ((rec.Attr & kVolumeLabelAttribute) == 0) {
                if (rec.Attr & FILE_ATTRIBUTE_READONLY) {
                    SetFileAttributesA(rec.FullPath.c_str(), FILE_ATTRIBUTE_ARCHIVE);
                }
                ok = DeleteFileForce(rec.FullPath) && ok;
            }
        }
        code = FindNextEx(rec);
    }
    FindCloseEx(rec);
    if (removeFolders && ok && code == kNoMoreFiles) {
        const std::string bare = ExcludeTrailingBackslash(dir);
        if (!(bare.size() == 2 && bare[1] == ':')) {
            ok = RemoveDirectoryA(bare.c_str()) != 0;
        }
    }
    return ok;
}

std::string ShortPathName(const std::string& path) {
    char buffer[MAX_PATH];
    const DWORD length = GetShortPathNameA(path.c_str(), buffer, sizeof(buffer));
    if (length == 0 || length >= sizeof(buffer)) return path;
    return std::string(buffer, length);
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
