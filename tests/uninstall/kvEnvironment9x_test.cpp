// Windows 95, 98 and Me keep lasting environment variables as SET lines in "c:\autoexec.bat".
// This program runs with the Windows 98 version, so the real file in the prefix is edited.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "UtilsTestSupport.h"
#include "support/kvEnvironment.h"
#include "support/kvVersion.h"

using utils_test::Exists;
using utils_test::ReadFile;

namespace {

// Checks that SetEnvVar edits the SET lines of the real batch file while GetEnvVar reads the
// process environment. The fixture class saves the existing file, writes a known one before each
// of its tests and puts the old state back afterwards. Most checks compare the whole file, so they
// also show that unrelated lines survive in order. The tests share one fixed path and must not run
// side by side.
const char kAutoexec[] = "c:\\autoexec.bat";

// The macro must be a string literal, since the backslash is joined to it at compile time.
std::string Fixture(const char* name) { return std::string(UTILS_FIXTURES_DIR "\\") + name; }

// Names are lower-cased so that comparing the sets from before and after a test ignores case.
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

// The last line gets its CR LF too, which is the form a rewritten file is expected to have.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// Puts the fixture in place of the prefix's "autoexec.bat" and brings the old one back after.
class Autoexec9x : public ::testing::Test {
  protected:
    void SetUp() override {
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = sizeof(info);
        ASSERT_TRUE(GetVersionExA(&info));
        ASSERT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS))
            << "this program must run with the Windows 98 version set in the prefix";
        ASSERT_TRUE(IsWin9x());

        // Read before the fixture overwrites the file. The flag tells an empty file, which is
        // written back, from a missing one, which is deleted again.
        hadAutoexec_ = Exists(kAutoexec);
        if (hadAutoexec_) saved_ = ReadFile(kAutoexec);
        fixture_ = ReadFile(Fixture("autoexec.bat"));
        ASSERT_FALSE(fixture_.empty()) << Fixture("autoexec.bat");
        utils_test::WriteFile(kAutoexec, fixture_);
        // The fixture ends with a DOS end-of-file mark, which no rewrite keeps.
        lines_ = utils_test::Lines(fixture_);
        ASSERT_EQ(lines_.back(), "\x1A");
        lines_.pop_back();
        // Taken after the fixture is written, so the set includes "autoexec.bat" even where the
        // prefix had none.
        batchesBefore_ = BatchFilesInRoot();
    }

    void TearDown() override {
        // Must come before the restore below, so that it sees the folder as the test left it.
        EXPECT_EQ(BatchFilesInRoot(), batchesBefore_) << "a temporary file was left in c:\\";
        if (hadAutoexec_) {
            utils_test::WriteFile(kAutoexec, saved_);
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
    // Lookup ignores case, but a new line spells the name as the caller did: "bw_home" finds
    // Bw_Home, and "Path" is written as "SET Path=".
    const Case cases[] = {
        {"BW_HOME", "D:\\Bytewell", 3, "SET BW_HOME=D:\\Bytewell"},
        {"bw_home", "", 3, nullptr},
        {"BW_NEW", "1", -1, "SET BW_NEW=1"},
        {"Path", "C:\\DOS", 2, "SET Path=C:\\DOS"},
        {"TEMP", "", 10, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // Each case starts from the full fixture, so the indexes stay valid after an earlier case
        // removed a line.
        utils_test::WriteFile(kAutoexec, fixture_);
        std::vector<std::string> expected = lines_;
        if (c.line < 0) {
            expected.push_back(c.newLine);
        } else if (c.newLine != nullptr) {
            expected[c.line] = c.newLine;
        } else {
            expected.erase(expected.begin() + c.line);
        }
        EXPECT_TRUE(SetEnvVar(c.name, c.value, true));
        EXPECT_EQ(ReadFile(kAutoexec), Joined(expected));
    }
}

TEST_F(Autoexec9x, RemovingAnUnknownVariableKeepsEveryLine) {
    EXPECT_TRUE(SetEnvVar("BW_NOWHERE", "", false));
    // The file is rewritten even though nothing matched: the expected text lacks the end-of-file
    // mark that fixture_ still has.
    EXPECT_EQ(ReadFile(kAutoexec), Joined(lines_));
}

TEST_F(Autoexec9x, RepeatedSetLinesAreAllReplaced) {
    // Mixes CR LF, LF and a bare CR, with no line end after the last line; it must still read as
    // four lines. Both A lines are then replaced where they stand, and every line end becomes CR
    // LF.
    utils_test::WriteFile(kAutoexec, "SET A=1\r\nSET B=2\nset a=3\rSET C=4");
    EXPECT_TRUE(SetEnvVar("A", "9", false));
    EXPECT_EQ(ReadFile(kAutoexec), "SET A=9\r\nSET B=2\r\nSET A=9\r\nSET C=4\r\n");
    EXPECT_TRUE(SetEnvVar("a", "", false));
    EXPECT_EQ(ReadFile(kAutoexec), "SET B=2\r\nSET C=4\r\n");
}

TEST_F(Autoexec9x, MissingFileIsCreatedOnlyForAValue) {
    DeleteFileA(kAutoexec);
    // Removing a variable when there is no file counts as success, since nothing is left to
    // remove.
    EXPECT_TRUE(SetEnvVar("BW_GONE", "", true));
    EXPECT_FALSE(Exists(kAutoexec));
    EXPECT_TRUE(SetEnvVar("BW_HOME", "C:\\BW", true));
    EXPECT_EQ(ReadFile(kAutoexec), "SET BW_HOME=C:\\BW\r\n");
    batchesBefore_.insert("autoexec.bat");
}

TEST_F(Autoexec9x, FileErrorThrowsAndLeavesTheFileAlone) {
    // Share mode 0 makes other attempts to open the file fail while the handle is open, which
    // provokes the error.
    HANDLE lock = CreateFileA(kAutoexec, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    EXPECT_THROW(SetEnvVar("BW_HOME", "x", true), std::runtime_error);
    // The handle must be closed first, or the read below would fail as well.
    CloseHandle(lock);
    EXPECT_EQ(ReadFile(kAutoexec), fixture_);
}

TEST_F(Autoexec9x, EmptyNameIsRefused) {
    EXPECT_FALSE(SetEnvVar("", "x", true));
    // Compared with fixture_, end-of-file mark included, so a refused name must not even cause a
    // rewrite.
    EXPECT_EQ(ReadFile(kAutoexec), fixture_);
    EXPECT_EQ(GetEnvVar("", true), "");
}

TEST(Environment9x, ReadsTheProcessEnvironment) {
    // This test does without the fixture class, so it checks the version itself.
    ASSERT_TRUE(IsWin9x());
    SetEnvironmentVariableA("BW_UC_PROCESS", "from the process");
    EXPECT_EQ(GetEnvVar("BW_UC_PROCESS", true), "from the process");
    EXPECT_EQ(GetEnvVar("bw_uc_process", false), "from the process");
    SetEnvironmentVariableA("BW_UC_PROCESS", nullptr);
    EXPECT_EQ(GetEnvVar("BW_UC_PROCESS", true), "");
    // The registry is not where Windows 98 looks.
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, "Environment", &key), ERROR_SUCCESS);
    // The size of 2 counts the letter and its terminating null.
    RegSetValueExA(key, "BW_UC_REGISTRY", 0, REG_SZ, reinterpret_cast<const BYTE*>("r"), 2);
    EXPECT_EQ(GetEnvVar("BW_UC_REGISTRY", false), "");
    // Only the value is deleted, because RegCreateKeyA opens a key that already exists and other
    // values may be in it.
    RegDeleteValueA(key, "BW_UC_REGISTRY");
    RegCloseKey(key);
}
