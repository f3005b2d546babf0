// wine-test: both-families
// The NT family keeps lasting environment variables in the registry, per machine or per user;
// Windows 95, 98 and Me keep them as SET lines in "c:\autoexec.bat". The _9x copy of this
// program runs with the Windows 98 version, so the real file in its prefix is edited.
#include "support/kvEnvironment.h"

#include <gtest/gtest.h>

#include <set>

#include "UtilsTestSupport.h"
#include "kvIniFile/kvIniFile.h"
#include "support/kvVersion.h"

using utils_test::Exists;

namespace {

struct Scope {
    bool machine;
    HKEY root;
    const char* subKey;
};

const Scope kScopes[] = {
    {true, HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"},
    {false, HKEY_CURRENT_USER, "Environment"},
};

// The stored value read straight from the registry: its type and text, or type 0 when missing.
std::pair<DWORD, std::string> Stored(const Scope& scope, const char* name) {
    HKEY key;
    if (RegOpenKeyExA(scope.root, scope.subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    char data[512] = "";
    DWORD size = sizeof(data);
    DWORD type = 0;
    const LONG rc =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return {};
    return {type, std::string(data)};
}

// Runs only in the NT copy of this program.
class EnvironmentNt : public ::testing::Test {
  protected:
    void SetUp() override {
        if (utils_test::BuiltFor9x()) GTEST_SKIP() << "the NT family's behaviour";
        ASSERT_EQ(utils_test::Platform(), static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
        ASSERT_FALSE(IsWin9x());
    }
};

}  // namespace

TEST_F(EnvironmentNt, SetReadAndRemoveInBothScopes) {
    const std::string autoexecBefore = ReadFileBytes("c:\\autoexec.bat");
    for (const Scope& scope : kScopes) {
        SCOPED_TRACE(scope.machine ? "machine" : "user");
        const char* name = "BW_UC_TEST_HOME";
        EXPECT_TRUE(SetEnvVar(name, "c:\\Program Files\\Bytewell", scope.machine));
        EXPECT_EQ(Stored(scope, name), std::make_pair(static_cast<DWORD>(REG_SZ),
                                                      std::string("c:\\Program Files\\Bytewell")));
        // Names are case-insensitive, like the registry's.
        EXPECT_EQ(GetEnvVar("bw_uc_test_home", scope.machine), "c:\\Program Files\\Bytewell");
        EXPECT_EQ(GetEnvVar(name, !scope.machine), "");

        EXPECT_TRUE(SetEnvVar(name, "second", scope.machine));
        EXPECT_EQ(GetEnvVar(name, scope.machine), "second");

        EXPECT_TRUE(SetEnvVar(name, "", scope.machine));
        EXPECT_EQ(Stored(scope, name).first, 0u);
        EXPECT_EQ(GetEnvVar(name, scope.machine), "");
        // Nothing left to remove.
        EXPECT_FALSE(SetEnvVar(name, "", scope.machine));
    }
    // The process's own environment and autoexec.bat are not the NT family's business.
    EXPECT_EQ(GetEnvironmentVariableA("BW_UC_TEST_HOME", nullptr, 0), 0u);
    EXPECT_EQ(ReadFileBytes("c:\\autoexec.bat"), autoexecBefore);
}

TEST_F(EnvironmentNt, ReadsValuesOthersStored) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Environment", &key), ERROR_SUCCESS);
    const char expandable[] = "%SystemRoot%\\bw";
    RegSetValueExA(key, "BW_UC_EXPAND", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(expandable),
                   sizeof(expandable));
    RegCloseKey(key);
    EXPECT_EQ(GetEnvVar("BW_UC_EXPAND", false), expandable);
    EXPECT_TRUE(SetEnvVar("BW_UC_EXPAND", "", false));
    EXPECT_EQ(GetEnvVar("BW_UC_EXPAND", false), "");
}

// Taking a folder out of a variable such as Path must not turn "%SystemRoot%\\system32" in it
// into literal text: a variable stored expandable stays expandable.
TEST_F(EnvironmentNt, ExpandableVariableStaysExpandable) {
    for (const Scope& scope : kScopes) {
        SCOPED_TRACE(scope.machine ? "machine" : "user");
        const char* name = "BW_UC_PATH";
        HKEY key;
        ASSERT_EQ(RegCreateKeyA(scope.root, scope.subKey, &key), ERROR_SUCCESS);
        const char before[] = "%SystemRoot%\\system32;c:\\Bytewell";
        RegSetValueExA(key, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(before),
                       sizeof(before));
        RegCloseKey(key);

        EXPECT_TRUE(SetEnvVar(name, "%SystemRoot%\\system32", scope.machine));
        EXPECT_EQ(Stored(scope, name), std::make_pair(static_cast<DWORD>(REG_EXPAND_SZ),
                                                      std::string("%SystemRoot%\\system32")));
        EXPECT_TRUE(SetEnvVar(name, "", scope.machine));
        EXPECT_EQ(Stored(scope, name).first, 0u);
    }
}

TEST_F(EnvironmentNt, EmptyNameIsRefused) {
    EXPECT_EQ(GetEnvVar("", true), "");
    EXPECT_EQ(GetEnvVar("", false), "");
    EXPECT_FALSE(SetEnvVar("", "value", false));
    EXPECT_FALSE(SetEnvVar("", "", true));
}

namespace {

const char kAutoexec[] = "c:\\autoexec.bat";

std::set<std::string> BatchFilesInRoot() {
    std::set<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA("c:\\*.bat", &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = data.cFileName;
        CharLowerBuffA(name.data(), static_cast<DWORD>(name.size()));
        names.insert(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Puts the fixture in place of the prefix's "autoexec.bat" and brings the old one back after.
class Autoexec9x : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!utils_test::BuiltFor9x()) GTEST_SKIP() << "the Windows 95/98/Me behaviour";
        ASSERT_EQ(utils_test::Platform(), static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS))
            << "this copy must run with the Windows 98 version set in the prefix";
        ASSERT_TRUE(IsWin9x());

        hadAutoexec_ = Exists(kAutoexec);
        if (hadAutoexec_) saved_ = ReadFileBytes(kAutoexec);
        fixture_ = ReadFileBytes(FixturePath("utils\\autoexec.bat"));
        ASSERT_FALSE(fixture_.empty()) << FixturePath("utils\\autoexec.bat");
        WriteFileBytes(kAutoexec, fixture_);
        // The fixture ends with a DOS end-of-file mark, which no rewrite keeps.
        lines_ = utils_test::Lines(fixture_);
        ASSERT_EQ(lines_.back(), "\x1A");
        lines_.pop_back();
        batchesBefore_ = BatchFilesInRoot();
    }

    void TearDown() override {
        EXPECT_EQ(BatchFilesInRoot(), batchesBefore_) << "a temporary file was left in c:\\";
        if (hadAutoexec_) {
            WriteFileBytes(kAutoexec, saved_);
        } else {
            DeleteFileA(kAutoexec);
        }
    }

    std::string fixture_;
    std::vector<std::string> lines_;  // the fixture's lines, without the end-of-file mark
    std::set<std::string> batchesBefore_;

  private:
    bool hadAutoexec_ = false;
    std::string saved_;
};

}  // namespace

TEST_F(Autoexec9x, ReplacesAddsAndRemovesSetLines) {
    // The fixture sets Bw_Home in line 4, indented and in mixed case.
    struct Case {
        const char* name;
        const char* value;
        int line;             // the line replaced or removed, -1 for an added one
        const char* newLine;  // nullptr when the line goes
    };
    const Case cases[] = {
        {"BW_HOME", "D:\\Bytewell", 3, "SET BW_HOME=D:\\Bytewell"},
        {"bw_home", "", 3, nullptr},
        {"BW_NEW", "1", -1, "SET BW_NEW=1"},
        {"Path", "C:\\DOS", 2, "SET Path=C:\\DOS"},
        {"TEMP", "", 10, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        WriteFileBytes(kAutoexec, fixture_);
        std::vector<std::string> expected = lines_;
        if (c.line < 0) {
            expected.push_back(c.newLine);
        } else if (c.newLine != nullptr) {
            expected[c.line] = c.newLine;
        } else {
            expected.erase(expected.begin() + c.line);
        }
        EXPECT_TRUE(SetEnvVar(c.name, c.value, true));
        EXPECT_EQ(ReadFileBytes(kAutoexec), Joined(expected));
    }
}

TEST_F(Autoexec9x, RemovingAnUnknownVariableKeepsEveryLine) {
    EXPECT_TRUE(SetEnvVar("BW_NOWHERE", "", false));
    EXPECT_EQ(ReadFileBytes(kAutoexec), Joined(lines_));
}

TEST_F(Autoexec9x, RepeatedSetLinesAreAllReplaced) {
    WriteFileBytes(kAutoexec, "SET A=1\r\nSET B=2\nset a=3\rSET C=4");
    EXPECT_TRUE(SetEnvVar("A", "9", false));
    EXPECT_EQ(ReadFileBytes(kAutoexec), "SET A=9\r\nSET B=2\r\nSET A=9\r\nSET C=4\r\n");
    EXPECT_TRUE(SetEnvVar("a", "", false));
    EXPECT_EQ(ReadFileBytes(kAutoexec), "SET B=2\r\nSET C=4\r\n");
}

// A machine that boots without the file keeps booting without it: no boot file the log never
// named is made, and neither a removal nor a new value counts as done.
TEST_F(Autoexec9x, MissingFileIsNeverCreated) {
    DeleteFileA(kAutoexec);
    batchesBefore_.erase("autoexec.bat");
    EXPECT_FALSE(SetEnvVar("BW_GONE", "", true));
    EXPECT_FALSE(SetEnvVar("BW_HOME", "C:\\BW", true));
    EXPECT_FALSE(SetEnvVar("BW_HOME", "C:\\BW", false));
    EXPECT_FALSE(Exists(kAutoexec));
}

TEST_F(Autoexec9x, FileErrorThrowsAndLeavesTheFileAlone) {
    HANDLE lock = CreateFileA(kAutoexec, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_THROW(SetEnvVar("BW_HOME", "x", true), EInOutError);
    CloseHandle(lock);
    EXPECT_EQ(ReadFileBytes(kAutoexec), fixture_);
}

// "autoexec.bat" runs at every start: a name or value must not bring lines of its own into it,
// nor name another variable ("SET A=B=1" sets A) or end the file early.
TEST_F(Autoexec9x, NamesAndValuesThatWouldAddCommandsAreRefused) {
    struct Case {
        std::string name;
        std::string value;
    };
    const Case cases[] = {
        {"BW_HOME", "C:\\BW\r\nDEL C:\\*.*"},
        {"BW_HOME", "C:\\BW\nECHO"},
        {"BW_HOME", "C:\\BW\rECHO"},
        {"BW_HOME", "C:\\BW\x1A"},
        {"BW_HOME\r\nDEL C:\\*.*", "1"},
        {"BW_HOME\r\nDEL C:\\*.*", ""},
        {"PATH=C:\\EVIL;%PATH%\r\nSET BW", "1"},
        {"TEMP=X", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.value);
        WriteFileBytes(kAutoexec, fixture_);
        EXPECT_FALSE(SetEnvVar(c.name, c.value, true));
        EXPECT_EQ(ReadFileBytes(kAutoexec), fixture_);
    }
}

TEST_F(Autoexec9x, EmptyNameIsRefused) {
    EXPECT_FALSE(SetEnvVar("", "x", true));
    EXPECT_EQ(ReadFileBytes(kAutoexec), fixture_);
    EXPECT_EQ(GetEnvVar("", true), "");
}

TEST_F(Autoexec9x, ReadsTheProcessEnvironment) {
    SetEnvironmentVariableA("BW_UC_PROCESS", "from the process");
    EXPECT_EQ(GetEnvVar("BW_UC_PROCESS", true), "from the process");
    EXPECT_EQ(GetEnvVar("bw_uc_process", false), "from the process");
    SetEnvironmentVariableA("BW_UC_PROCESS", nullptr);
    EXPECT_EQ(GetEnvVar("BW_UC_PROCESS", true), "");
    // The registry is not where Windows 98 looks.
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Environment", &key), ERROR_SUCCESS);
    RegSetValueExA(key, "BW_UC_REGISTRY", 0, REG_SZ, reinterpret_cast<const BYTE*>("r"), 2);
    EXPECT_EQ(GetEnvVar("BW_UC_REGISTRY", false), "");
    RegDeleteValueA(key, "BW_UC_REGISTRY");
    RegCloseKey(key);
}

namespace {

// The rewrite of an "autoexec.bat" in a folder of its own, in both families: the SET lines are
// matched the way command.com reads them, and the file is replaced only once its copy is whole.
class AutoexecRewrite : public ::testing::Test {
  protected:
    std::string Path() const { return dir_.Path() + "\\autoexec.bat"; }
    std::set<std::string> Files() const {
        std::set<std::string> names;
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((dir_.Path() + "\\*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if (data.cFileName[0] != '.') names.insert(data.cFileName);
        } while (FindNextFileA(find, &data));
        FindClose(find);
        return names;
    }

    utils_test::ScratchFolder dir_;
};

}  // namespace

TEST_F(AutoexecRewrite, SetLinesWithBlanksOrTabsAfterSet) {
    ASSERT_TRUE(WriteFileBytes(Path(),
                               "@ECHO OFF\r\n"
                               "SET   BW_A=old\r\n"
                               "SET\tBW_B=old\r\n"
                               "  set \t BW_C=old\r\n"
                               "SETBW_D=old\r\n"
                               "SET BW_E =old\r\n"));
    EXPECT_TRUE(RewriteAutoexec(Path(), "BW_A", "new"));
    EXPECT_TRUE(RewriteAutoexec(Path(), "bw_b", ""));
    EXPECT_TRUE(RewriteAutoexec(Path(), "BW_C", "new"));
    // No blank after SET: no SET command at all. A blank before "=" belongs to the name.
    EXPECT_TRUE(RewriteAutoexec(Path(), "BW_D", "new"));
    EXPECT_TRUE(RewriteAutoexec(Path(), "BW_E", ""));
    EXPECT_EQ(ReadFileBytes(Path()),
              "@ECHO OFF\r\n"
              "SET BW_A=new\r\n"
              "SET BW_C=new\r\n"
              "SETBW_D=old\r\n"
              "SET BW_E =old\r\n"
              "SET BW_D=new\r\n");
    EXPECT_EQ(Files(), std::set<std::string>{"autoexec.bat"});
}

TEST_F(AutoexecRewrite, TheNewFileKeepsTheOldOnesAttributes) {
    ASSERT_TRUE(WriteFileBytes(Path(), "SET BW_A=old\r\n"));
    const DWORD attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    ASSERT_TRUE(SetFileAttributesA(Path().c_str(), attributes));
    EXPECT_TRUE(RewriteAutoexec(Path(), "BW_A", "new"));
    EXPECT_EQ(GetFileAttributesA(Path().c_str()), attributes);
    EXPECT_EQ(ReadFileBytes(Path()), "SET BW_A=new\r\n");
    EXPECT_EQ(Files(), std::set<std::string>{"autoexec.bat"});
    SetFileAttributesA(Path().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A file that cannot be moved aside stays as it was, and no copy is left beside it.
TEST_F(AutoexecRewrite, AFileThatCannotBeReplacedStaysWhole) {
    const std::string original = "@ECHO OFF\r\nSET BW_A=old\r\n";
    ASSERT_TRUE(WriteFileBytes(Path(), original));
    const HANDLE held = CreateFileA(Path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(RewriteAutoexec(Path(), "BW_A", "new"));
    CloseHandle(held);
    EXPECT_EQ(ReadFileBytes(Path()), original);
    EXPECT_EQ(Files(), std::set<std::string>{"autoexec.bat"});
}
