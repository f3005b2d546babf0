// wine-test: both-families
// The folders a tree deletion refuses, in the spellings a log may use, read from the prefix's
// own system and shell folders. The _9x copy runs them with the Windows 98 version too, where
// the long names come from the file system's search alone.
#include "support/kvFolderGuard.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>

#include "UtilsTestSupport.h"
#include "support/kvFiles.h"

using utils_test::Exists;
using utils_test::ImportsFrom;
using utils_test::ScratchFolder;

namespace {

// Asks the shell for the folder behind a CSIDL number. The shell allocates the item list, so it is
// freed here once the path is read. A folder that cannot be resolved comes back as an empty
// string, because the buffer starts empty.
std::string ShellFolder(int csidl) {
    LPITEMIDLIST item = nullptr;
    char path[MAX_PATH] = "";
    if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, csidl, &item)) && item != nullptr) {
        SHGetPathFromIDListA(item, path);
        CoTaskMemFree(item);
    }
    return path;
}

// The callers cut this path at fixed places: with "C:\Windows", substr(0, 2) gives "C:" and
// substr(3) gives "Windows". They also add "\inf" and the like themselves, so they count on a
// result without a trailing separator.
std::string WindowsFolder() {
    char path[MAX_PATH] = "";
    GetWindowsDirectoryA(path, sizeof path);
    return path;
}

std::string SystemFolder() {
    char path[MAX_PATH] = "";
    GetSystemDirectoryA(path, sizeof path);
    return path;
}

// This call takes the size first and the buffer second, the other way round from the two above.
// Its result ends in a backslash, so callers append a name directly, as in TempFolder() +
// "Bytewell Setup".
std::string TempFolder() {
    char path[MAX_PATH] = "";
    GetTempPathA(sizeof path, path);
    return path;
}

std::string Parent(const std::string& path) { return path.substr(0, path.find_last_of('\\')); }

// The conversion happens in place with an explicit length, so it needs no terminator and works on
// the by-value copy. It follows the ANSI rules of the system, not the C locale, which matters for
// profile names outside ASCII.
std::string Lower(std::string text) {
    CharLowerBuffA(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// A shell folder the system names only in the registry (Downloads has no number of its own).
std::string NamedShellFolder(const char* value) {
    HKEY key;
    char path[MAX_PATH] = "";
    // Goes in as the room in the buffer, in bytes, and comes back as the size of the data.
    DWORD size = sizeof path;
    if (RegOpenKeyExA(HKEY_CURRENT_USER,
                      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_READ, &key) == ERROR_SUCCESS) {
        // The result is not looked at: if the value is missing, path keeps its initial empty
        // string, and the first test below checks for exactly that.
        RegQueryValueExA(key, value, nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size);
        RegCloseKey(key);
    }
    return path;
}

// One row of a table: the guard sees only the path, while what serves to name the row in a failure
// message.
struct Spelling {
    std::string what;
    std::string path;
};

// One expected answer covers the whole table, so refused and allowed paths go in separate calls.
// EXPECT lets the remaining rows run after a mismatch, and the quotes in the message make trailing
// blanks and empty paths visible.
void ExpectAll(const std::vector<Spelling>& cases, bool refused) {
    for (const Spelling& c : cases) {
        EXPECT_EQ(IsProtectedFolder(c.path), refused) << c.what << ": \"" << c.path << "\"";
    }
}

}  // namespace

// These are expectations, not assertions, so a single run names each folder in the list that this
// prefix fails to give.
TEST(FolderGuard, TheSystemFoldersItReadsAreThePrefixs) {
    // Every case below is built from these; an empty one would make its cases mean nothing.
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON, CSIDL_PROFILE,
                      CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_APPDATA, CSIDL_LOCAL_APPDATA,
                      CSIDL_COMMON_APPDATA, CSIDL_STARTMENU, CSIDL_FONTS})
        EXPECT_FALSE(ShellFolder(csidl).empty()) << "shell folder " << csidl;
    EXPECT_FALSE(NamedShellFolder("{374DE290-123F-4565-9164-39C4925E467B}").empty());
}

// Roots must be recognised by the form of the path after it is resolved. The test creates no App
// folder, no drive Q: and no share, so "C:\App\.." has to come out as "C:\" without help from
// anything set up here.
TEST(FolderGuard, DriveAndShareRootsInEverySpelling) {
    const std::string drive = WindowsFolder().substr(0, 2);  // "C:"
    ExpectAll(
        {
            {"bare drive", drive},
            {"drive root", drive + "\\"},
            {"drive root, lower case and slash", Lower(drive) + "/"},
            {"drive root, doubled separator", drive + "\\\\"},
            {"root of the current drive", "\\"},
            {"folder and back", drive + "\\App\\.."},
            {"folder and back, trailing separator", drive + "\\App\\..\\"},
            {"dot", drive + "\\."},
            {"long-path form", "\\\\?\\" + drive + "\\"},
            {"device form", "\\\\.\\" + drive + "\\"},
            {"another drive", "Q:\\"},
            {"share root", "\\\\server\\share"},
            {"share root, trailing separator", "\\\\server\\share\\"},
            {"share root with slashes", "//server/share/"},
            {"share root, long-path form", "\\\\?\\UNC\\server\\share"},
            {"share root reached back", "\\\\server\\share\\App\\.."},
            {"server alone", "\\\\server"},
        },
        true);
}

// A relative path, "C:App" and "\App" depend on the current folder or drive of the process, so the
// same log line could mean different trees at different times. Volume and device paths name no
// folder the guard could compare, and a pattern may match several. The empty path is refused as
// well, which is why other tests check that their inputs are not empty.
TEST(FolderGuard, PathsThatNameNoFixedFolderAreRefused) {
    const std::string drive = WindowsFolder().substr(0, 2);
    ExpectAll(
        {
            {"empty", ""},
            {"relative", "App"},
            {"relative with folders", "App\\Data"},
            {"drive-relative", drive + "App"},
            {"rooted without a drive", "\\App"},
            {"volume path", "\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\"},
            {"physical drive", "\\\\.\\PhysicalDrive0"},
            {"pattern", drive + "\\*"},
            {"pattern in a folder", ScratchDir() + "a?c"},
        },
        true);
}

// Two ideas are mixed in this table. One folder may be written in many ways, and each spelling
// must be seen as that folder. A folder that merely holds a protected one must be refused too,
// since deleting the profile root or the parent of AppData would take the protected folder along.
TEST(FolderGuard, SystemProfileAndShellFoldersAndTheirHolders) {
    const std::string windows = WindowsFolder();
    const std::string programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    const std::string profile = ShellFolder(CSIDL_PROFILE);
    const std::string appData = ShellFolder(CSIDL_APPDATA);
    // The short form shares little text with the long one, typically "PROGRA~1" for "Program
    // Files", so a plain comparison of strings would not match them.
    const std::string shortProgramFiles = ShortPathName(programFiles);
    ExpectAll(
        {
            {"Windows", windows},
            {"Windows, upper case",
             [&] {
                 // The conversion writes into its buffer, so it gets a copy: the rows after this
                 // one still need windows in its original spelling.
                 std::string upper = windows;
                 CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
                 return upper;
             }()},
            {"Windows, trailing separator", windows + "\\"},
            {"Windows, trailing dot", windows + "."},
            {"Windows, trailing blank", windows + " "},
            {"Windows through its system folder", windows + "\\system32\\.."},
            {"Windows with slashes",
             [&] {
                 // Again a copy, with each backslash replaced, so that "C:\Windows" is tried as
                 // "C:/Windows".
                 std::string slashed = windows;
                 std::replace(slashed.begin(), slashed.end(), '\\', '/');
                 return slashed;
             }()},
            {"Windows, long-path form", "\\\\?\\" + windows},
            {"system folder", SystemFolder()},
            {"Program Files", programFiles},
            {"Program Files, 8.3 name", shortProgramFiles},
            {"Common Files", ShellFolder(CSIDL_PROGRAM_FILES_COMMON)},
            {"profile root", Parent(profile)},
            {"profile", profile},
            {"profile, lower case", Lower(profile)},
            {"Desktop", ShellFolder(CSIDL_DESKTOPDIRECTORY)},
            {"Documents", ShellFolder(CSIDL_PERSONAL)},
            {"AppData", appData},
            {"the folder holding AppData", Parent(appData)},
            {"Local AppData", ShellFolder(CSIDL_LOCAL_APPDATA)},
            {"common AppData", ShellFolder(CSIDL_COMMON_APPDATA)},
            {"Start Menu", ShellFolder(CSIDL_STARTMENU)},
            {"Programs of the Start Menu", ShellFolder(CSIDL_PROGRAMS)},
            {"Fonts", ShellFolder(CSIDL_FONTS)},
            {"Downloads", NamedShellFolder("{374DE290-123F-4565-9164-39C4925E467B}")},
            {"temporary folder", TempFolder()},
        },
        true);
}

// The subkeys of ProfileList are named by the security identifiers of users. This one is written
// by the environment below and is meant to match no real account.
const char kOtherProfileKey[] =
    "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-0-0-0-1999";

// A sibling of the current profile. No test creates this folder, so it is the registry entry, not
// anything on the disk, that tells the guard about it.
std::string OtherProfile() { return Parent(ShellFolder(CSIDL_PROFILE)) + "\\Other User"; }

// A profile only the system's list knows of, listed before the first test: the guard reads the
// list once per process.
class OtherProfileListed : public ::testing::Environment {
  public:
    // Google Test calls this after main has started the run and before any test body. Creating the
    // key needs write access to HKEY_LOCAL_MACHINE; if that fails, the assertion reports it here
    // instead of leaving a puzzling failure in the profile test.
    void SetUp() override {
        HKEY entry;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kOtherProfileKey, 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &entry, nullptr),
                  ERROR_SUCCESS);
        const std::string other = OtherProfile();
        // For string types the size must count the terminating null, hence the + 1. The expandable
        // type means that the guard has to accept REG_EXPAND_SZ for a profile path, even when the
        // text holds no variable.
        RegSetValueExA(entry, "ProfileImagePath", 0, REG_EXPAND_SZ,
                       reinterpret_cast<const BYTE*>(other.c_str()),
                       static_cast<DWORD>(other.size() + 1));
        RegCloseKey(entry);
    }
};
// The variable exists for its initialiser: the registration has to happen during static
// initialisation, before the run starts. Google Test takes ownership of the object and deletes it,
// so it must not be deleted here.
const auto* const kOtherProfileListed = ::testing::AddGlobalTestEnvironment(new OtherProfileListed);

TEST(FolderGuard, EveryListedProfileIsRefused) {
    HKEY list;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                            KEY_READ, &list),
              ERROR_SUCCESS);
    char publicProfile[MAX_PATH] = "";
    DWORD size = sizeof publicProfile;
    RegQueryValueExA(list, "Public", nullptr, nullptr, reinterpret_cast<BYTE*>(publicProfile),
                     &size);
    RegCloseKey(list);
    // An empty path is refused for being empty, so without this assertion the first row would pass
    // even if the public profile had not been read.
    ASSERT_NE(publicProfile[0], '\0');
    ExpectAll({{"the public profile", publicProfile},
               {"another user's profile", OtherProfile()},
               {"the same, trailing separator", OtherProfile() + "\\"}},
              true);
    // What lies inside a profile is the user's to keep or not; the log decides.
    ExpectAll({{"a folder in another user's profile", OtherProfile() + "\\Bytewell"}}, false);
}

// The counterpart to the refusals: a guard that refused too much would leave products behind. The
// siblings show that whole folder names count, not leading text: "C:\Windows2" begins with
// "C:\Windows" but is a different folder.
TEST(FolderGuard, FoldersInsideOrBesideProtectedOnesAreAllowed) {
    const std::string windows = WindowsFolder();
    const std::string programFiles = ShellFolder(CSIDL_PROGRAM_FILES);
    ScratchFolder dir;
    ExpectAll(
        {
            {"a scratch folder", dir.Path()},
            {"a scratch folder, trailing separator", dir.Path() + "\\"},
            {"a product folder in Program Files", programFiles + "\\Bytewell"},
            {"the same in 8.3 spelling", ShortPathName(programFiles) + "\\Bytewell"},
            {"a data folder in AppData", ShellFolder(CSIDL_APPDATA) + "\\Bytewell"},
            {"a folder on the Desktop", ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\Old Shortcuts"},
            {"a folder in the temporary folder", TempFolder() + "Bytewell Setup"},
            {"a sibling named like Windows", windows + "2"},
            {"a sibling named like Program Files", programFiles + " Archive"},
            {"a folder on a share", "\\\\server\\share\\Bytewell"},
            {"long-path form of a product folder", "\\\\?\\" + programFiles + "\\Bytewell"},
        },
        false);
}

// The result is the form that the comparisons can work with: long names, "." and ".." resolved,
// the long-path prefix gone and no trailing separator. An empty result means that the input was
// not a full path.
TEST(FolderGuard, NormalisedPathIsFullAndLong) {
    ScratchFolder dir;
    const std::string longName = dir / "A long folder name";
    // The folder has to exist before the next line, because the file system can give a short name
    // only for something that is there.
    CreateDirectoryA(longName.c_str(), nullptr);
    const std::string shortName = ShortPathName(longName);
    EXPECT_EQ(NormalisedFolderPath(shortName), longName);
    EXPECT_EQ(NormalisedFolderPath(longName + "\\..\\A long folder name\\"), longName);
    EXPECT_EQ(NormalisedFolderPath("\\\\?\\" + longName), longName);
    // A part that does not exist has no long name to look up, so it is kept as written and only
    // the closing separator goes.
    EXPECT_EQ(NormalisedFolderPath(longName + "\\missing\\"), longName + "\\missing");
    EXPECT_EQ(NormalisedFolderPath("\\\\?\\UNC\\server\\share\\x"), "\\\\server\\share\\x");
    EXPECT_EQ(NormalisedFolderPath("relative"), "");
}

// The refusal holds where the deletion happens: nothing of a protected folder goes, whatever
// the flag.
TEST(FolderGuard, TreeDeletionOfProtectedFoldersTouchesNothing) {
    // This works on the real Desktop of the prefix, with a marker file standing for the user's
    // data. Should the guard fail, the contents of that Desktop are truly deleted, so run it only
    // in a prefix that can be thrown away.
    const std::string desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    const std::string marker = desktop + "\\guard-marker.txt";
    ASSERT_TRUE(WriteFileBytes(marker, "stay"));
    // The spellings cover a trailing separator, a dot, the folder above and the 8.3 name, so
    // DeleteTree must decide on the resolved path and not on the text it receives.
    for (const std::string& folder :
         {desktop, desktop + "\\", desktop + "\\.", Parent(desktop), ShortPathName(desktop)}) {
        for (bool removeFolders : {false, true}) {
            EXPECT_FALSE(DeleteTree(folder, removeFolders)) << folder;
            // The marker is checked after each call, not once at the end, so that the message
            // names the spelling and flag that removed it.
            EXPECT_TRUE(Exists(marker)) << folder << " removeFolders " << removeFolders;
        }
    }
    DeleteFileA(marker.c_str());
}

// A junction or link on the way leads elsewhere than the path reads: the fixture
// "links\to-windows" is a link to the Windows folder.
TEST(FolderGuard, AFolderReachedThroughALinkIsComparedByItsRealPath) {
    const std::string link = FixturePath("links\\to-windows");
    // For a missing path the attributes come back as INVALID_FILE_ATTRIBUTES, with all bits set,
    // which satisfies this test too. The following assertion is therefore needed to show that the
    // link exists and leads where it should.
    ASSERT_TRUE(GetFileAttributesA(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) << link;
    ASSERT_TRUE(Exists(link + "\\system32")) << "the link does not lead to the Windows folder";
    // By its text the link is an ordinary folder among the fixtures, which the guard would allow.
    // The refusal can only come from following it to the Windows folder.
    ExpectAll({{"the link itself", link},
               {"the system folder through it", link + "\\system32"},
               {"through it and back", link + "\\system32\\.."}},
              true);
    EXPECT_FALSE(DeleteTree(link, true));
    EXPECT_FALSE(DeleteTree(link + "\\system32", false));
    EXPECT_TRUE(Exists(link + "\\system32"));
}

// The length goes in as the size of the buffer, and comes back as the number of characters without
// the terminator, which is what the string constructor needs.
std::string ComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD length = sizeof name;
    GetComputerNameA(name, &length);
    return std::string(name, length);
}

// Unlike Spelling, a row here states the exact rule, so a path refused for the wrong reason fails
// as well.
struct RuleCase {
    std::string what;
    std::string path;
    TGuardRule rule;
};

// The streamed text is evaluated only when the comparison fails, so the second call of
// FolderRefusal costs nothing in a passing run. It shows the reason the guard really gave; for an
// allowed path that reason is empty.
void ExpectRules(const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
        EXPECT_EQ(FolderRefusal(c.path), c.rule) << c.what << ": \"" << c.path << "\" refused as \""
                                                 << GuardRuleText(FolderRefusal(c.path)) << "\"";
    }
}

// What the system keeps inside its own folder is not a product's tree, even where no system
// folder of its own is named.
TEST(FolderGuard, EveryFolderInsideTheWindowsFolderIsRefused) {
    const std::string windows = WindowsFolder();
    const std::string tree = windows + "\\Tarnwick Tree";
    // The result is ignored because a folder left by an interrupted run serves just as well; the
    // write that follows proves that the folder is usable. It must exist for its 8.3 name and for
    // the deletion attempts below.
    CreateDirectoryA(tree.c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(tree + "\\keep.dat", "stay"));
    // The Windows folder itself answers with kSystemFolder and what lies below it with
    // kInsideWindows, so an exact match has to win over the containing folder. The missing folder
    // shows that the rule does not depend on the path existing.
    ExpectRules({
        {"drivers", SystemFolder() + "\\drivers", TGuardRule::kInsideWindows},
        {"inf", windows + "\\inf", TGuardRule::kInsideWindows},
        {"inf, lower case", Lower(windows) + "\\inf", TGuardRule::kInsideWindows},
        {"inf, long-path form", "\\\\?\\" + windows + "\\inf", TGuardRule::kInsideWindows},
        {"inf with slashes and a trailing dot", Lower(windows) + "/inf.",
         TGuardRule::kInsideWindows},
        {"a folder of a product inside it", tree, TGuardRule::kInsideWindows},
        {"the same in its 8.3 spelling", ShortPathName(tree), TGuardRule::kInsideWindows},
        {"a missing folder inside it", windows + "\\Missing\\Deeper", TGuardRule::kInsideWindows},
        {"the Windows folder itself", windows, TGuardRule::kSystemFolder},
        {"a sibling named like it", windows + "2", TGuardRule::kAllowed},
    });
    for (bool removeFolders : {false, true}) {
        EXPECT_FALSE(DeleteTree(tree, removeFolders));
        EXPECT_TRUE(Exists(tree + "\\keep.dat"));
    }
    // The file goes first, because RemoveDirectoryA removes only an empty folder.
    DeleteFileA((tree + "\\keep.dat").c_str());
    RemoveDirectoryA(tree.c_str());
}

// The forms in which a path of this computer can come back as a network path: an
// administrative share (C$, ADMIN$) through any name of the computer. Wine turns them into the
// local path by itself; Windows leaves them in UNC form, so the function that decides is tested
// with a table.
TEST(FolderGuard, SharesOfThisComputerAreMadeLocal) {
    const std::string windows = WindowsFolder();
    const std::string name = ComputerName();
    ASSERT_FALSE(name.empty());
    // An empty local means a share of this computer for which no local path is worked out. A path
    // that is returned unchanged is either local already or belongs to another computer.
    struct Case {
        std::string path;
        std::string local;
    };
    const Case cases[] = {
        {"\\\\localhost\\C$\\Windows", "C:\\Windows"},
        {"\\\\LOCALHOST\\c$", "C:\\"},
        {"\\\\localhost\\d$\\Data\\x", "D:\\Data\\x"},
        {"\\\\127.0.0.1\\c$\\App", "C:\\App"},
        {"\\\\127.1\\c$\\App", "C:\\App"},
        {"\\\\127.8.9.10\\C$\\App", "C:\\App"},
        {"\\\\" + name + "\\c$\\App", "C:\\App"},
        {"\\\\" + Lower(name) + "\\C$\\App", "C:\\App"},
        {"\\\\0--1.ipv6-literal.net\\c$\\App", "C:\\App"},
        {"\\\\localhost\\ADMIN$", windows},
        {"\\\\localhost\\admin$\\system32", windows + "\\system32"},
        {"\\\\localhost\\Users\\Public", ""},
        {"\\\\127.0.0.1\\cd$\\x", ""},
        {"\\\\localhost", ""},
        {"\\\\server\\c$\\Windows", "\\\\server\\c$\\Windows"},
        {"\\\\128.0.0.1\\c$\\Windows", "\\\\128.0.0.1\\c$\\Windows"},
        {"\\\\127.0.0.1x\\c$\\Windows", "\\\\127.0.0.1x\\c$\\Windows"},
        {"\\\\localhostx\\c$\\Windows", "\\\\localhostx\\c$\\Windows"},
        {"C:\\App", "C:\\App"},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalPathOfShare(c.path), c.local) << c.path;

    // The same forms now pass through the whole guard. substr(3) drops "C:\", so "C:\Windows"
    // becomes "\\localhost\C$\Windows"; these rows therefore need a Windows folder on drive C. An
    // ordinary share of this computer is refused, because its local folder is not known and might
    // be a protected one.
    ExpectRules({
        {"Windows through C$", "\\\\localhost\\C$\\" + windows.substr(3),
         TGuardRule::kSystemFolder},
        {"the same, long-path form", "\\\\?\\UNC\\localhost\\c$\\" + windows.substr(3),
         TGuardRule::kSystemFolder},
        {"the same with slashes", "//127.0.0.1/c$/" + windows.substr(3), TGuardRule::kSystemFolder},
        {"the same by the computer's name", "\\\\" + name + "\\c$\\" + windows.substr(3),
         TGuardRule::kSystemFolder},
        {"inf through ADMIN$", "\\\\localhost\\ADMIN$\\inf", TGuardRule::kInsideWindows},
        {"the drive through C$", "\\\\localhost\\c$", TGuardRule::kRoot},
        {"the drive through C$ and back", "\\\\localhost\\c$\\App\\..", TGuardRule::kRoot},
        {"another share of this computer", "\\\\localhost\\Users",
         TGuardRule::kShareOfThisComputer},
        {"a product folder through C$", "\\\\localhost\\c$\\Tarnwick\\App", TGuardRule::kAllowed},
        {"an administrative share of another computer", "\\\\server\\c$\\App",
         TGuardRule::kAllowed},
    });
    EXPECT_EQ(NormalisedFolderPath("\\\\?\\UNC\\localhost\\c$\\Tarnwick\\App"),
              "C:\\Tarnwick\\App");
}

// A mask is judged by the folder it searches: "C:\Windows\*.ini" gets the same rule as
// "C:\Windows". Wildcards are accepted only in the last part, so "d?ta\*.txt" is refused, as it
// could reach into several folders. Without a wildcard there is no search, and the answer is
// kAllowed.
TEST(FolderGuard, MasksAreSearchedOnlyWhereATreeCouldGo) {
    const std::string windows = WindowsFolder();
    const std::string drive = windows.substr(0, 2);
    ScratchFolder dir;
    struct Case {
        std::string what;
        std::string mask;
        TGuardRule rule;
    };
    const Case cases[] = {
        {"ini files of the Windows folder", windows + "\\*.ini", TGuardRule::kSystemFolder},
        {"the same through C$", "\\\\localhost\\c$\\" + windows.substr(3) + "\\*.ini",
         TGuardRule::kSystemFolder},
        {"drivers", SystemFolder() + "\\drivers\\*.sys", TGuardRule::kInsideWindows},
        {"the drive root", drive + "\\*", TGuardRule::kRoot},
        {"the drive root with a slash", drive + "/*.*", TGuardRule::kRoot},
        {"the drive's current folder", drive + "*.txt", TGuardRule::kNotFullPath},
        {"the current folder", "*.txt", TGuardRule::kNotFullPath},
        {"the Desktop", ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\*.lnk", TGuardRule::kSystemFolder},
        {"a wildcard in a folder name", dir.Path() + "\\d?ta\\*.txt", TGuardRule::kWildcards},
        {"a product folder", dir.Path() + "\\*.txt", TGuardRule::kAllowed},
        {"one question mark", dir.Path() + "\\a?.txt", TGuardRule::kAllowed},
        // Files named one by one are no masks, wherever they are.
        {"a file of the Windows folder", windows + "\\win.ini", TGuardRule::kAllowed},
        {"a file of the root", drive + "\\tarnwick.txt", TGuardRule::kAllowed},
        {"a file of the current folder", "readme.txt", TGuardRule::kAllowed},
    };
    for (const Case& c : cases) EXPECT_EQ(MaskRefusal(c.mask), c.rule) << c.what << ": " << c.mask;
}

// Windows reserves these names in any folder and with any extension, so the last part of the path
// decides, cut at its first dot: "LPT9.tar.gz" is LPT9. Case, blanks before the dot and a closing
// colon do not matter.
TEST(FolderGuard, DeviceNamesInAnyFolderAndForm) {
    for (const char* name :
         {"CON", "con", "PRN", "Aux", "NUL", "nul.txt", "C:\\App\\con", "C:\\App\\CON.txt",
          "C:\\App\\data\\aux.txt", "C:/App/lpt1", "COM1", "com9.log", "LPT9.tar.gz", "nul ",
          "con  .txt", "NUL:", "C:nul", "\\\\.\\CON", "\\\\?\\C:\\App\\prn"})
        EXPECT_TRUE(IsDeviceName(name)) << name;
    // Near misses: the ports run from 1 to 9, so COM0 and COM10 are ordinary names, and so is a
    // longer word that starts or ends like a device. A device name in the middle of the path does
    // not count either.
    for (const char* name : {"", "C:\\App\\", "CONSOLE", "con1", "COM0", "COM10", "LPT", "nula",
                             "C:\\con\\file.txt", "C:\\App\\my con.txt", "xnul.txt", "auxiliary"})
        EXPECT_FALSE(IsDeviceName(name)) << name;
    EXPECT_EQ(FolderRefusal("C:\\Tarnwick\\aux"), TGuardRule::kDeviceName);
}

TEST(FolderGuard, EveryRuleHasAReasonToPrint) {
    EXPECT_STREQ(GuardRuleText(TGuardRule::kAllowed), "");
    // Walks the enumeration by number, so the rules must stay contiguous with kNotFullPath first
    // and kSystemVariable last. A rule added behind the last one needs this bound moved, or its
    // text goes unchecked.
    for (int rule = static_cast<int>(TGuardRule::kNotFullPath);
         rule <= static_cast<int>(TGuardRule::kSystemVariable); ++rule) {
        const std::string text = GuardRuleText(static_cast<TGuardRule>(rule));
        EXPECT_FALSE(text.empty()) << rule;
        // The bare word "refused" does not count as a reason; each rule needs wording of its own.
        EXPECT_NE(text, "refused") << rule;
    }
}

// Windows 95 and NT 4 lack these; importing one keeps the program from starting there.
TEST(FolderGuard, ImportsOnlyFunctionsTheFirstSystemsHave) {
    const std::vector<std::string> kernel = ImportsFrom("kernel32.dll");
    // A function from this list may still be used if it is looked up at run time with
    // GetProcAddress, since it then does not appear among the imports.
    for (const char* newer : {"GetLongPathNameA", "GetLongPathNameW", "GetFinalPathNameByHandleA",
                              "GetFinalPathNameByHandleW", "GetSystemWow64DirectoryA",
                              "GetSystemWindowsDirectoryA", "GetFileSizeEx"})
        EXPECT_EQ(std::count(kernel.begin(), kernel.end(), newer), 0) << newer;
    const std::vector<std::string> shell = ImportsFrom("shell32.dll");
    // For the shell library the test works the other way round, with a list of permitted names: a
    // new import fails here until someone has checked it against the oldest systems and added it.
    for (const std::string& name : shell)
        EXPECT_TRUE(name == "SHGetSpecialFolderLocation" || name == "SHGetPathFromIDListA" ||
                    name == "SHGetMalloc" || name == "SHBrowseForFolderA" ||
                    name == "ShellExecuteA" || name == "ShellExecuteExA")
            << name;
}
