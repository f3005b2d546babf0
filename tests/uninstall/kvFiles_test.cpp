// wine-test: both-families
// Short names and file searches are the file system's and may differ by
// family, so the _9x copy runs every case with the Windows 98 version too.
#include "support/kvFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "UtilsTestSupport.h"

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
