// wine-test: both-families
// Short names and file searches are the file system's and may differ by
// family, so the _9x copy runs every case with the Windows 98 version too.
#include "support/kvFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "UtilsTestSupport.h"
#include "support/kvStrings.h"

using utils_test::Exists;
using utils_test::ScratchFolder;

namespace {

uint32_t FromBase32(const std::string& digits) {
    uint32_t value = 0;
    for (char c : digits) {
        const uint32_t digit = c <= '9' ? c - '0' : c - 'A' + 10;
        value = value * 32 + digit;
    }
    return value;
}

bool IsBase32(const std::string& digits) {
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'V'); });
}

// The day within the decade as the uninstaller counts it, from the calendar itself: days since
// 1 January of the year plus one, plus the days of the earlier years of the decade.
uint32_t DecadeDay(const SYSTEMTIME& now) {
    SYSTEMTIME jan1{};
    jan1.wYear = now.wYear;
    jan1.wMonth = 1;
    jan1.wDay = 1;
    SYSTEMTIME today{};
    today.wYear = now.wYear;
    today.wMonth = now.wMonth;
    today.wDay = now.wDay;
    FILETIME a, b;
    SystemTimeToFileTime(&jan1, &a);
    SystemTimeToFileTime(&today, &b);
    const uint64_t ticks = ((uint64_t(b.dwHighDateTime) << 32) | b.dwLowDateTime) -
                           ((uint64_t(a.dwHighDateTime) << 32) | a.dwLowDateTime);
    const uint32_t dayOfYear = static_cast<uint32_t>(ticks / (24ull * 3600 * 10000000)) + 1;
    const uint32_t y = now.wYear % 10;
    return y * 365 + y / 4 + dayOfYear;
}

uint32_t Hundredths(const SYSTEMTIME& t) {
    return t.wHour * 360000u + t.wMinute * 6000u + t.wSecond * 100u + t.wMilliseconds / 10u;
}

}  // namespace

TEST(UniqueFileName, LongNameIsPrefixPlusDayAndTimeCode) {
    ScratchFolder dir;
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    const std::string name = UniqueFileName(dir.Path(), "kvtemp", ".tmp", false);
    GetLocalTime(&after);
    if (before.wDay != after.wDay) GTEST_SKIP() << "midnight passed during the call";

    ASSERT_EQ(name.size(), 6u + 8u + 4u) << name;
    EXPECT_EQ(name.substr(0, 6), "kvtemp");
    EXPECT_EQ(name.substr(14), ".tmp");
    const std::string code = name.substr(6, 8);
    ASSERT_TRUE(IsBase32(code)) << code;
    EXPECT_EQ(FromBase32(code.substr(0, 3)), DecadeDay(before));
    const uint32_t t = FromBase32(code.substr(3));
    EXPECT_GE(t, Hundredths(before));
    EXPECT_LE(t, Hundredths(after));
}

// Dates where a day is easily lost or gained: the leap day, the day after it, a year divisible
// by 100 that is no leap year, and the years ending in 0 and 9 around the decade's turn.
TEST(UniqueFileName, TimeCodeCountsTheDayOfTheDecade) {
    struct Case {
        WORD year, month, day, hour, minute, second, milliseconds;
        const char* code;
    };
    const Case cases[] = {
        {2024, 2, 29, 0, 0, 0, 0, "1FH00000"},      // day 60 of the fifth year (1 leap day before)
        {2024, 3, 1, 12, 30, 15, 250, "1FI49C0L"},  // day 61
        {2023, 3, 1, 0, 0, 0, 0, "14300000"},       // day 60 of a common year
        {2100, 3, 1, 0, 0, 0, 0, "01S00000"},       // 2100 is no leap year: day 60
        {2000, 12, 31, 0, 0, 0, 0, "0BE00000"},     // 2000 is one: day 366
        {2030, 12, 31, 23, 59, 59, 999, "0BD87LFV"},  // the last hundredth of a year ending in 0
        {2029, 12, 31, 0, 0, 1, 0, "3I400034"},       // the decade's last day
    };
    for (const Case& c : cases) {
        SYSTEMTIME when{};
        when.wYear = c.year;
        when.wMonth = c.month;
        when.wDay = c.day;
        when.wHour = c.hour;
        when.wMinute = c.minute;
        when.wSecond = c.second;
        when.wMilliseconds = c.milliseconds;
        EXPECT_EQ(UniqueFileTimeCode(when), c.code) << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(UniqueFileName, ShortNamesKeepEightCharactersBeforeTheExtension) {
    struct Case {
        const char* prefix;
        const char* keptPrefix;
    };
    const Case cases[] = {{"", ""}, {"ab", "ab"}, {"abcd", "abcd"}, {"abcdefgh", "abcd"}};
    ScratchFolder dir;
    for (const Case& c : cases) {
        SYSTEMTIME before;
        GetLocalTime(&before);
        const std::string name = UniqueFileName(dir.Path() + "\\", c.prefix, ".bat", true);
        const std::string kept = c.keptPrefix;
        ASSERT_EQ(name.size(), 8u + 4u) << name;
        EXPECT_EQ(name.substr(0, kept.size()), kept) << name;
        EXPECT_EQ(name.substr(8), ".bat") << name;
        const std::string tail = name.substr(kept.size(), 8 - kept.size());
        EXPECT_TRUE(IsBase32(tail)) << name;
        // What survives of the code is its end, the fastest-moving hundredths digits; with an
        // empty prefix the whole code is there, day first.
        if (kept.empty()) {
            EXPECT_EQ(FromBase32(tail.substr(0, 3)), DecadeDay(before)) << name;
        }
    }
}

TEST(UniqueFileName, NextCallAvoidsANameJustCreated) {
    ScratchFolder dir;
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        const std::string name = UniqueFileName(dir.Path(), "", ".tmp", true);
        ASSERT_FALSE(Exists(dir / name)) << name;
        WriteFileBytes(dir / name, "x");
        EXPECT_TRUE(names.insert(name).second) << name << " returned twice";
    }
    // A folder of the same name blocks a name as well.
    const std::string folderName = UniqueFileName(dir.Path(), "d", "", false);
    CreateDirectoryA((dir / folderName).c_str(), nullptr);
    EXPECT_NE(UniqueFileName(dir.Path(), "d", "", false), folderName);
}

class FindEx : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFileBytes(dir / "plain.txt", "12345");
        WriteFileBytes(dir / "locked.txt", "");
        WriteFileBytes(dir / "secret.txt", "");
        SetFileAttributesA((dir / "locked.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        SetFileAttributesA((dir / "secret.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
        CreateDirectoryA((dir / "sub").c_str(), nullptr);
    }

    std::set<std::string> Names(DWORD include, DWORD exclude) {
        std::set<std::string> names;
        TSearchRecEx rec;
        DWORD code = FindFirstEx(dir.Path() + "\\*.*", include, exclude, rec);
        while (code == 0) {
            names.insert(rec.Name);
            EXPECT_EQ(rec.FullPath, dir / rec.Name);
            code = FindNextEx(rec);
        }
        FindCloseEx(rec);
        EXPECT_EQ(code, kNoMoreFiles);
        return names;
    }

    ScratchFolder dir;
};

TEST_F(FindEx, IncludeAndExcludeMasksFilterByAttribute) {
    using NameSet = std::set<std::string>;
    struct Case {
        DWORD include;
        DWORD exclude;
        NameSet expected;
    };
    const Case cases[] = {
        {0, 0, NameSet{"plain.txt", "locked.txt", "secret.txt", "sub"}},
        {kAnyFileAttribute, 0, NameSet{"plain.txt", "locked.txt", "secret.txt", "sub"}},
        {FILE_ATTRIBUTE_DIRECTORY, 0, NameSet{"sub"}},
        {0, FILE_ATTRIBUTE_DIRECTORY, NameSet{"plain.txt", "locked.txt", "secret.txt"}},
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, 0, NameSet{"locked.txt", "secret.txt"}},
        {0, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY, NameSet{"plain.txt", "locked.txt"}},
        {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY, NameSet{}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Names(c.include, c.exclude), c.expected)
            << "include " << c.include << " exclude " << c.exclude;
    }
}

TEST_F(FindEx, MatchCarriesSizeAttributesAndLocalDosTime) {
    // 17 May 2024 13:45:30 local time.
    SYSTEMTIME local{};
    local.wYear = 2024;
    local.wMonth = 5;
    local.wDay = 17;
    local.wHour = 13;
    local.wMinute = 45;
    local.wSecond = 30;
    FILETIME localFile, utc;
    SystemTimeToFileTime(&local, &localFile);
    LocalFileTimeToFileTime(&localFile, &utc);
    HANDLE file = CreateFileA((dir / "plain.txt").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetFileTime(file, nullptr, nullptr, &utc);
    CloseHandle(file);

    TSearchRecEx rec;
    ASSERT_EQ(FindFirstEx(dir / "plain.*", 0, 0, rec), 0u);
    EXPECT_EQ(rec.Name, "plain.txt");
    EXPECT_EQ(rec.Size, 5u);
    EXPECT_EQ(rec.Attr & FILE_ATTRIBUTE_DIRECTORY, 0u);
    const uint32_t dosDate = ((2024 - 1980) << 9) | (5 << 5) | 17;
    const uint32_t dosTime = (13 << 11) | (45 << 5) | (30 / 2);
    EXPECT_EQ(static_cast<uint32_t>(rec.Time), (dosDate << 16) | dosTime);
    EXPECT_EQ(FindNextEx(rec), kNoMoreFiles);
    FindCloseEx(rec);
}

// The system takes "/" as a folder separator too; the full path of a match must name the file
// found, not one beside the drive's current folder.
TEST_F(FindEx, FullPathKeepsTheFolderOfTheMask) {
    for (const std::string separator : {"\\", "/"}) {
        TSearchRecEx rec;
        ASSERT_EQ(FindFirstEx(dir.Path() + separator + "plain.*", 0, 0, rec), 0u) << separator;
        EXPECT_EQ(rec.Folder, dir.Path() + separator);
        EXPECT_EQ(rec.FullPath, dir.Path() + separator + "plain.txt");
        EXPECT_TRUE(Exists(rec.FullPath)) << rec.FullPath;
        FindCloseEx(rec);
    }
}

// A caller that leaves its loop early does not keep the folder open: an open search would stop
// the folder from being removed.
TEST(FindExRecord, ClosesItsSearchWhenItGoes) {
    ScratchFolder dir;
    const std::string held = dir / "held";
    CreateDirectoryA(held.c_str(), nullptr);
    WriteFileBytes(held + "\\a.txt", "a");
    {
        TSearchRecEx rec;
        ASSERT_EQ(FindFirstEx(held + "\\*.*", 0, 0, rec), 0u);
        EXPECT_EQ(rec.Name, "a.txt");
    }
    ASSERT_TRUE(DeleteFileA((held + "\\a.txt").c_str()));
    EXPECT_TRUE(RemoveDirectoryA(held.c_str()));
}

TEST_F(FindEx, FailuresGiveTheSystemCode) {
    TSearchRecEx rec;
    EXPECT_EQ(FindFirstEx(dir / "*.none", 0, 0, rec), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    FindCloseEx(rec);
    EXPECT_EQ(FindFirstEx(dir / "missing\\*.*", 0, 0, rec),
              static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    FindCloseEx(rec);
    // Only "." and ".." in an empty folder: the search ends at once.
    EXPECT_EQ(FindFirstEx(dir / "sub\\*.*", 0, 0, rec), kNoMoreFiles);
    FindCloseEx(rec);
}

TEST(Folders, ForceDirectoriesCreatesEveryMissingLevel) {
    ScratchFolder dir;
    const std::string deep = dir / "one\\two\\three";
    EXPECT_FALSE(DirectoryExists(dir / "one"));
    EXPECT_TRUE(ForceDirectories(deep + "\\"));
    EXPECT_TRUE(DirectoryExists(deep));
    EXPECT_TRUE(ForceDirectories(deep));
    EXPECT_TRUE(DirectoryExists(dir.Path()));
    EXPECT_FALSE(DirectoryExists(dir / "one\\missing"));
    // "/" separates folders as well.
    EXPECT_TRUE(ForceDirectories(dir / "slash/two\\three/"));
    EXPECT_TRUE(DirectoryExists(dir / "slash\\two\\three"));

    // A path far too long for the file system, as a damaged log may name one, fails plainly.
    std::string endless = dir.Path();
    while (endless.size() < 32000) endless += "\\a";
    EXPECT_FALSE(ForceDirectories(endless));
    EXPECT_FALSE(DirectoryExists(dir / "a"));

    // A file in the way cannot become a folder.
    WriteFileBytes(dir / "file", "");
    EXPECT_FALSE(ForceDirectories(dir / "file\\below"));
    EXPECT_FALSE(DirectoryExists(dir / "file"));
}

TEST(Files, DeleteFileForceRemovesReadOnlyFiles) {
    ScratchFolder dir;
    const std::string path = dir / "readonly.txt";
    WriteFileBytes(path, "data");
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    ASSERT_FALSE(DeleteFileA(path.c_str())) << "read-only file went without help";
    EXPECT_TRUE(DeleteFileForce(path));
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(DeleteFileForce(path));
}

class Tree : public ::testing::Test {
  protected:
    void SetUp() override {
        root = dir / "app";
        CreateDirectoryA(root.c_str(), nullptr);
        CreateDirectoryA((root + "\\bin").c_str(), nullptr);
        CreateDirectoryA((root + "\\bin\\plugins").c_str(), nullptr);
        WriteFileBytes(root + "\\readme.txt", "r");
        WriteFileBytes(root + "\\bin\\app.exe", "x");
        WriteFileBytes(root + "\\bin\\plugins\\p.dll", "p");
        SetFileAttributesA((root + "\\bin\\app.exe").c_str(),
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
    }

    ScratchFolder dir;
    std::string root;
};

TEST_F(Tree, DeleteTreeKeepsFoldersUnlessAsked) {
    EXPECT_TRUE(DeleteTree(root, false));
    EXPECT_TRUE(DirectoryExists(root + "\\bin\\plugins"));
    EXPECT_FALSE(Exists(root + "\\readme.txt"));
    EXPECT_FALSE(Exists(root + "\\bin\\app.exe"));
    EXPECT_FALSE(Exists(root + "\\bin\\plugins\\p.dll"));

    EXPECT_TRUE(DeleteTree(root + "\\", true));
    EXPECT_FALSE(Exists(root));
    EXPECT_TRUE(DirectoryExists(dir.Path()));
    EXPECT_FALSE(DeleteTree(root, true));
}

TEST_F(Tree, DeleteTreeRemovesEverythingWhenAsked) {
    EXPECT_TRUE(DeleteTree(root, true));
    EXPECT_FALSE(Exists(root));
}

TEST_F(Tree, DotFilesStayAndKeepTheirFolders) {
    WriteFileBytes(root + "\\bin\\.keep", "k");
    CreateDirectoryA((root + "\\.cache").c_str(), nullptr);
    WriteFileBytes(root + "\\.cache\\data", "d");

    EXPECT_TRUE(DeleteTree(root, false));
    EXPECT_TRUE(Exists(root + "\\bin\\.keep"));
    EXPECT_TRUE(Exists(root + "\\.cache\\data"));

    EXPECT_FALSE(DeleteTree(root, true));
    EXPECT_TRUE(Exists(root + "\\bin\\.keep"));
    EXPECT_TRUE(Exists(root + "\\.cache\\data"));
    EXPECT_FALSE(Exists(root + "\\readme.txt"));
    // The folder without dot entries went, the ones holding them stayed.
    EXPECT_FALSE(Exists(root + "\\bin\\plugins"));
    EXPECT_TRUE(DirectoryExists(root + "\\bin"));
}

TEST_F(Tree, DeleteTreeOfAFileIsRefused) {
    EXPECT_FALSE(DeleteTree(root + "\\readme.txt", true));
    EXPECT_TRUE(Exists(root + "\\readme.txt"));
}

TEST(Files, ShortPathNameAndFileSize) {
    ScratchFolder dir;
    const std::string longName = dir / "A rather long file name.text";
    WriteFileBytes(longName, std::string(1234, 'z'));

    const std::string shortName = ShortPathName(longName);
    const std::string leaf = shortName.substr(shortName.find_last_of('\\') + 1);
    EXPECT_LE(leaf.size(), 12u) << shortName;
    EXPECT_EQ(leaf.find(' '), std::string::npos) << shortName;
    EXPECT_EQ(FileSizeByName(shortName), 1234);
    EXPECT_EQ(ShortPathName(dir / "missing file.txt"), dir / "missing file.txt");

    EXPECT_EQ(FileSizeByName(longName), 1234);
    WriteFileBytes(dir / "empty", "");
    EXPECT_EQ(FileSizeByName(dir / "empty"), 0);
    EXPECT_EQ(FileSizeByName(dir / "missing"), -1);
    EXPECT_EQ(FileSizeByName(dir.Path()), -1);
    // A mask names no file, even where a file matches it.
    EXPECT_EQ(FileSizeByName(dir / "A rather*"), -1);
    EXPECT_EQ(FileSizeByName(dir / "A rather long file name.tex?"), -1);
}

namespace {

std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    wide.resize(MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                    wide.data(), static_cast<int>(wide.size())));
    return wide;
}

bool ExistsW(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WriteFileW(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, "x", 1, &written, nullptr);
    CloseHandle(file);
    return true;
}

}  // namespace

// A folder whose name holds U+2215 (DIVISION SLASH) reads as "x/../../../victim" through the
// ANSI functions; taken as a path from the data folder it leads to a folder beside the tree.
TEST(TreeNames, ANameThatReadsAsAPathStaysInTheTree) {
    ScratchFolder dir;
    const std::string data = dir / "a\\b\\data";
    ASSERT_TRUE(ForceDirectories(data));
    ASSERT_TRUE(ForceDirectories(dir / "a\\victim"));
    ASSERT_TRUE(WriteFileBytes(dir / "a\\victim\\precious.txt", "keep"));
    const std::wstring tricky = Wide(data) + L"\\x\u2215..\u2215..\u2215..\u2215victim";
    ASSERT_TRUE(CreateDirectoryW(tricky.c_str(), nullptr));
    ASSERT_TRUE(WriteFileW(tricky + L"\\inner.txt"));
    ASSERT_TRUE(WriteFileBytes(data + "\\plain.txt", "p"));

    const bool result = DeleteTree(data, true);
    EXPECT_TRUE(Exists(dir / "a\\victim\\precious.txt"));
    EXPECT_FALSE(Exists(data + "\\plain.txt"));
    if (IsWin9x()) {
        // No wide functions: the converted name is no name of the tree and stays.
        EXPECT_FALSE(result);
        EXPECT_TRUE(ExistsW(tricky + L"\\inner.txt"));
    } else {
        EXPECT_TRUE(result);
        EXPECT_FALSE(Exists(data));
    }
}

// Names the ANSI code page cannot hold read as "?" there, a name no file has.
TEST(TreeNames, NamesOutsideTheCodePageAreDeletedWhereTheSystemCanNameThem) {
    ScratchFolder dir;
    const std::string data = dir / "data";
    ASSERT_TRUE(ForceDirectories(data));
    const std::wstring japanese = Wide(data) + L"\\\u65e5\u672c.txt";
    const std::wstring cyrillic = Wide(data) + L"\\\u0416\u0443\u043a";
    ASSERT_TRUE(WriteFileW(japanese));
    ASSERT_TRUE(CreateDirectoryW(cyrillic.c_str(), nullptr));
    ASSERT_TRUE(WriteFileW(cyrillic + L"\\\u0451.txt"));

    const bool result = DeleteTree(data, true);
    if (IsWin9x()) {
        EXPECT_FALSE(result);
        EXPECT_TRUE(ExistsW(japanese));
        EXPECT_TRUE(ExistsW(cyrillic + L"\\\u0451.txt"));
    } else {
        EXPECT_TRUE(result);
        EXPECT_FALSE(Exists(data));
    }
}

// The fixture folder "links\tree" holds "linked", a link to "links\target" made on the host (Wine
// cannot make Windows links): a link entry (attribute 0x400) is never entered.
TEST(TreeLinks, ALinkInsideTheTreeIsNeverEntered) {
    const std::string tree = FixturePath("links\\tree");
    const std::string target = FixturePath("links\\target\\keep.txt");
    const DWORD linkAttributes = GetFileAttributesA((tree + "\\linked").c_str());
    ASSERT_NE(linkAttributes, INVALID_FILE_ATTRIBUTES) << "the fixture's link is missing";
    ASSERT_TRUE(linkAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        << "the checkout made no link: " << linkAttributes;
    ASSERT_TRUE(Exists(target));

    // Named itself, the link is not entered either.
    EXPECT_FALSE(DeleteTree(tree + "\\linked", false));
    EXPECT_TRUE(Exists(target));

    EXPECT_TRUE(DeleteTree(tree, false));
    EXPECT_FALSE(Exists(tree + "\\data.txt"));
    EXPECT_TRUE(Exists(target));
    DeleteTree(tree, true);
    EXPECT_TRUE(Exists(target));
}

// A tree deeper than any ANSI path can reach is removed whole.
TEST(TreeNames, DeepTreesBeyondTheAnsiLengthGo) {
    if (IsWin9x()) GTEST_SKIP() << "the ANSI functions cannot make such a tree";
    ScratchFolder dir;
    const std::string data = dir / "deep";
    ASSERT_TRUE(ForceDirectories(data));
    std::wstring path = L"\\\\?\\" + Wide(data);
    for (int level = 0; level < 40; ++level) {
        path += L"\\level-" + std::to_wstring(level);
        ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << level;
    }
    ASSERT_GT(path.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(WriteFileW(path + L"\\bottom.txt"));
    EXPECT_TRUE(DeleteTree(data, true));
    EXPECT_FALSE(Exists(data));
}

// The system also matches a pattern against a file's 8.3 alias: "*.log" finds "keep.logbook"
// through "KEEP~1.LOG".
TEST(FindExPattern, MatchesTheLongNameOnly) {
    ScratchFolder dir;
    for (const char* name : {"keep.logbook", "setup.log", "README", "a.b.c", "data.lox", "x.log2"})
        WriteFileBytes(dir / name, "");
    const std::string alias = ShortPathName(dir / "keep.logbook");
    ASSERT_NE(alias, dir / "keep.logbook") << "the file system gave no 8.3 alias";

    struct Case {
        const char* pattern;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {"*.log", {"setup.log"}},
        {"*.LOG", {"setup.log"}},
        {"*.lo?", {"setup.log", "data.lox"}},
        {"*.*", {"keep.logbook", "setup.log", "README", "a.b.c", "data.lox", "x.log2"}},
        {"*", {"keep.logbook", "setup.log", "README", "a.b.c", "data.lox", "x.log2"}},
        {"keep.*", {"keep.logbook"}},
        {"README.*", {"README"}},
        {"*.c", {"a.b.c"}},
        // "*." stands for the names without an extension.
        {"*.", {"README"}},
        {"READ*.", {"README"}},
        {"a*.", {}},
        {"a.b.*", {"a.b.c"}},
        {"?????.log", {"setup.log"}},
        {"*log*", {"keep.logbook", "setup.log", "x.log2"}},
    };
    for (const Case& c : cases) {
        std::set<std::string> names;
        TSearchRecEx rec;
        DWORD code = FindFirstEx(dir / c.pattern, 0, FILE_ATTRIBUTE_DIRECTORY, rec);
        while (code == 0) {
            names.insert(rec.Name);
            code = FindNextEx(rec);
        }
        // The system's own search may already have found nothing.
        if (c.expected.empty() && code == ERROR_FILE_NOT_FOUND) code = kNoMoreFiles;
        EXPECT_EQ(code, kNoMoreFiles) << c.pattern;
        EXPECT_EQ(names, c.expected) << c.pattern;
    }
    // A name without wildcards is the log naming that very file, alias or not.
    TSearchRecEx rec;
    ASSERT_EQ(FindFirstEx(alias, 0, 0, rec), 0u);
    EXPECT_EQ(rec.Name, "keep.logbook");
}

// The same names met by a search for a mask (DeleteFiles): a converted name must not become a
// path outside the folder, and a name the code page lacks is reached through its 8.3 alias.
TEST(FindExPattern, ConvertedNamesAreReturnedByTheirAlias) {
    ScratchFolder dir;
    const std::string data = dir / "a\\data";
    ASSERT_TRUE(ForceDirectories(data));
    ASSERT_TRUE(WriteFileBytes(dir / "victim.log", "keep"));
    ASSERT_TRUE(WriteFileW(Wide(data) + L"\\x\u2215..\u2215..\u2215victim.log"));
    ASSERT_TRUE(WriteFileW(Wide(data) + L"\\\u65e5\u672c.log"));
    ASSERT_TRUE(WriteFileBytes(data + "\\plain.log", "p"));

    std::vector<std::string> found;
    TSearchRecEx rec;
    DWORD code = FindFirstEx(data + "\\*.log", 0, FILE_ATTRIBUTE_DIRECTORY, rec);
    while (code == 0) {
        EXPECT_EQ(rec.FullPath, data + "\\" + rec.Name);
        EXPECT_EQ(rec.Name.find_first_of("\\/:?"), std::string::npos) << rec.Name;
        found.push_back(rec.FullPath);
        code = FindNextEx(rec);
    }
    FindCloseEx(rec);
    EXPECT_EQ(code, kNoMoreFiles);
    EXPECT_EQ(found.size(), 3u);
    for (const std::string& path : found) EXPECT_TRUE(DeleteFileForce(path)) << path;
    EXPECT_TRUE(Exists(dir / "victim.log"));
    EXPECT_TRUE(DeleteTree(data, true)) << "something was left in the folder";
}

// An alias whose long name the ANSI functions can only show converted stays the alias: the long
// name "x∕..∕victim.log" would read as a path to another file.
TEST(LongPathName, AConvertedLongNameKeepsItsAlias) {
    ScratchFolder dir;
    ASSERT_TRUE(WriteFileBytes(dir / "victim.log", "keep"));
    ASSERT_TRUE(ForceDirectories(dir / "x"));
    const std::wstring wide = Wide(dir / "x") + L"\\y\u2215..\u2215..\u2215victim.log";
    ASSERT_TRUE(WriteFileW(wide));
    wchar_t shortWide[MAX_PATH] = L"";
    ASSERT_GT(GetShortPathNameW(wide.c_str(), shortWide, MAX_PATH), 0u);
    std::string alias;
    ASSERT_TRUE(WideToAnsiExact(shortWide, alias));
    ASSERT_NE(alias.find('~'), std::string::npos) << alias;
    const std::string name = alias.substr(alias.rfind('\\') + 1);
    EXPECT_EQ(LongPathName(alias), dir / ("x\\" + name));
    // A long name the code page holds comes back as it is.
    ASSERT_TRUE(WriteFileBytes(dir / "x\\a long name.log", "x"));
    EXPECT_EQ(LongPathName(ShortPathName(dir / "x\\a long name.log")), dir / "x\\a long name.log");
}
