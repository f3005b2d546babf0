/*
 * Checks the INI functions that work through a cache of open files: reads and writes go to a
 * cached object for the file, and FlushIniFiles writes changes back and empties the cache. The
 * tests therefore compare what the functions return with the bytes on disk, before and after a
 * flush. Since the cache outlives a single test, the fixture copies its settings file in SetUp and
 * flushes in TearDown.
 */
#include "support/kvProfile.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "kvIniFile/kvIniFile.h"
#include "support/TestEnv.h"

namespace {

// Every test gets a fresh copy of the fixture in a folder of its own, and leaves the cache empty.
class Profile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = ScratchDir();
        // Drops the last character of the folder name, as the paths below are joined with a
        // backslash of their own.
        folder_.pop_back();
        ini_ = folder_ + "\\settings.ini";
        ASSERT_TRUE(CopyFileA(FixturePath("profile\\settings.ini").c_str(), ini_.c_str(), FALSE));
        // The untouched bytes, kept so that a test can prove that nothing was written to the file.
        original_ = ReadFileBytes(ini_);
        ASSERT_FALSE(original_.empty());
    }
    void TearDown() override {
        // The flush has to come before the deletions: a change still in the cache would otherwise
        // be written afterwards and bring a deleted file back.
        FlushIniFiles();
        for (const std::string& name : created_) DeleteFileA(name.c_str());
    }

    std::string folder_;
    std::string ini_;
    std::string original_;
    // Full paths of extra files a test makes. They are deleted in TearDown even when an ASSERT
    // ends the test early; a name that is already gone does no harm.
    std::vector<std::string> created_;
};

TEST_F(Profile, ReadsStringsAndIntegers) {
    EXPECT_EQ(ReadIniString(ini_, "General", "Name", "-"), "Tarnwick Viewer");
    // Section and key names are matched without regard to case.
    EXPECT_EQ(ReadIniString(ini_, "general", "NAME", "-"), "Tarnwick Viewer");
    EXPECT_EQ(ReadIniString(ini_, "General", "Missing", "fallback"), "fallback");
    EXPECT_EQ(ReadIniString(ini_, "Missing", "Name", "fallback"), "fallback");
    // A file that does not exist reads like an empty one: the default comes back and nothing is
    // thrown.
    EXPECT_EQ(ReadIniString(folder_ + "\\absent.ini", "General", "Name", "fallback"), "fallback");

    struct Case {
        const char* key;
        int32_t expected;
    } const cases[] = {
        {"Decimal", 42},
        {"Negative", -7},
        {"Number", 31},
        // Unlike TkvIniFile::ReadInteger, the profile layer knows no "0x".
        {"Hex0x", -5},
        {"Bad", -5},
        {"Missing", -5},
    };
    // The default -5 differs from each stored number, so it marks a text that was not accepted.
    // "$1F" is read as hexadecimal, 16 + 15 = 31, while "0x1F" and "abc" give -5.
    for (const Case& c : cases)
        EXPECT_EQ(ReadIniInteger(ini_, "General", c.key, -5), c.expected) << c.key;
    EXPECT_EQ(ReadIniInteger(ini_, "Missing", "Decimal", 2147483647), 2147483647);
}

TEST_F(Profile, BooleanIsExactlyTheTextOne) {
    TkvIniFile direct(ini_, true);
    struct Case {
        const char* key;
        bool profile;
        bool iniFile;
    } const cases[] = {
        {"Flag", false, true},  // "01"
        {"One", true, true},
        {"Two", false, true},
        {"Bad", false, false},
    };
    // The two readers get opposite defaults, true and false, so an answer that differs from the
    // default must come from the stored text. "01" shows the difference: as a number it is 1 and
    // so true for the INI object, but it is not the text "1" and so false for the profile
    // function.
    for (const Case& c : cases) {
        EXPECT_EQ(ReadIniBool(ini_, "General", c.key, true), c.profile) << c.key;
        EXPECT_EQ(direct.ReadBool("General", c.key, false), c.iniFile) << c.key;
    }
    EXPECT_TRUE(ReadIniBool(ini_, "General", "Missing", true));
    EXPECT_FALSE(ReadIniBool(ini_, "General", "Missing", false));
}

TEST_F(Profile, SectionsAndTheirValues) {
    TStrings keys = {"Before"};
    // Key names are added behind what the list already holds; the list is not cleared.
    ReadIniSection(ini_, "Paths", keys);
    EXPECT_EQ(keys, (TStrings{"Before", "Data", "Temp"}));

    TStrings lines = {"temp=old", "Extra=1"};
    // The section's lines end up in front in file order, and an older entry of the same name gives
    // way to them even when its case differs: "temp=old" is replaced by the stored Temp, while
    // "Extra=1" has no counterpart and stays.
    ReadIniSectionValues(ini_, "Paths", lines);
    EXPECT_EQ(lines, (TStrings{"Data=C:\\Data", "Temp=C:\\Temp", "Extra=1"}));

    TStrings untouched = {"Extra=1"};
    ReadIniSectionValues(ini_, "Missing", untouched);
    EXPECT_EQ(untouched, TStrings{"Extra=1"});

    EXPECT_EQ(CountIniSectionValues(ini_, "Paths"), 2);
    // The nine entries are Name, Flag, One, Two, Decimal, Negative, Number, Hex0x and Bad.
    EXPECT_EQ(CountIniSectionValues(ini_, "General"), 9);
    EXPECT_EQ(CountIniSectionValues(ini_, "Missing"), 0);
}

TEST_F(Profile, WriteAfterReadReopensWritableAndFlushWritesBack) {
    // This read puts the file into the cache first, so the write below meets an object that was
    // opened for reading and has to replace it with a writable one.
    ASSERT_EQ(ReadIniString(ini_, "General", "Name", ""), "Tarnwick Viewer");
    EXPECT_TRUE(WriteIniString(ini_, "General", "Added", "yes"));
    EXPECT_TRUE(WriteIniString(ini_, "New Section", "Key", "value"));
    DeleteIniKey(ini_, "Paths", "Temp");

    // Changes are read back from the cache but reach the file only when it is flushed.
    EXPECT_EQ(ReadIniString(ini_, "General", "Added", ""), "yes");
    EXPECT_EQ(ReadIniString(ini_, "Paths", "Temp", "gone"), "gone");
    EXPECT_EQ(ReadFileBytes(ini_), original_);

    FlushIniFiles();
    const std::string written = ReadFileBytes(ini_);
    // A new key goes to the end of its section and a new section to the end of the file, each
    // section is followed by a blank line, and values such as $1F keep their spelling.
    EXPECT_EQ(written,
              "[General]\r\nName=Tarnwick "
              "Viewer\r\nFlag=01\r\nOne=1\r\nTwo=2\r\nDecimal=42\r\n"
              "Negative=-7\r\nNumber=$1F\r\nHex0x=0x1F\r\nBad=abc\r\nAdded=yes\r\n\r\n"
              "[Paths]\r\nData=C:\\Data\r\n\r\n"
              "[New Section]\r\nKey=value\r\n\r\n");
    // Comment lines are not carried through a rewrite, so no semicolon may be left in the file.
    EXPECT_EQ(written.find(';'), std::string::npos);

    // The cache is empty again: the file is read afresh.
    EXPECT_EQ(ReadIniString(ini_, "New Section", "Key", ""), "value");
}

TEST_F(Profile, ReadsAloneNeverWriteTheFile) {
    const std::string absent = folder_ + "\\absent.ini";
    ReadIniString(ini_, "General", "Name", "");
    ReadIniString(absent, "General", "Name", "");
    FlushIniFiles();
    EXPECT_EQ(ReadFileBytes(ini_), original_);
    EXPECT_FALSE(FileExists(absent));
}

// Taking an entry out of a file that is not there leaves nothing behind, not even the file.
TEST_F(Profile, DeletingFromAMissingFileCreatesNoFile) {
    const std::string absent = folder_ + "\\absent.ini";
    DeleteIniKey(absent, "General", "Name");
    // The deletion is not an error, and the entry still reads as its default.
    EXPECT_EQ(ReadIniString(absent, "General", "Name", "none"), "none");
    FlushIniFiles();
    EXPECT_FALSE(FileExists(absent));

    // Once an entry was written, a deletion works on the cached, writable file.
    EXPECT_TRUE(WriteIniString(absent, "General", "Name", "x"));
    EXPECT_TRUE(WriteIniString(absent, "General", "Other", "y"));
    DeleteIniKey(absent, "General", "Name");
    FlushIniFiles();
    EXPECT_EQ(ReadFileBytes(absent), "[General]\r\nOther=y\r\n\r\n");
}

TEST_F(Profile, EmptyFileNameIsAnEmptyFileNeverWritten) {
    EXPECT_EQ(ReadIniString("", "Section", "Key", "default"), "default");
    EXPECT_TRUE(WriteIniString("", "Section", "Key", "value"));
    // The value lives in the cache alone, so it can be read back until the flush, which drops it
    // without writing; the last read below gets the default again.
    EXPECT_EQ(ReadIniString("", "Section", "Key", "default"), "value");
    EXPECT_NO_THROW(FlushIniFiles());
    EXPECT_EQ(ReadIniString("", "Section", "Key", "default"), "default");
}

TEST_F(Profile, OneObjectPerFileWhateverTheSpelling) {
    std::string upper = ini_;
    CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
    // The "." part names the same folder, so this is a third spelling of one file that a plain
    // text comparison would take for another.
    const std::string dotted = folder_ + "\\.\\settings.ini";

    // Two writable objects on one file would lock each other out: the second would throw.
    EXPECT_TRUE(WriteIniString(ini_, "General", "First", "1"));
    EXPECT_TRUE(WriteIniString(upper, "General", "Second", "2"));
    EXPECT_TRUE(WriteIniString(dotted, "General", "Third", "3"));
    // Written under one spelling and read under another before any flush, so the value can come
    // only from a shared cached object.
    EXPECT_EQ(ReadIniString(upper, "General", "First", ""), "1");
    FlushIniFiles();
    for (const char* key : {"First", "Second", "Third"})
        EXPECT_NE(ReadFileBytes(ini_).find(std::string(key) + "="), std::string::npos) << key;
}

// An installer may log a file by its 8.3 name and the user's system by its long one.
TEST_F(Profile, TheLongAndTheShortNameShareOneObject) {
    const std::string dir = folder_ + "\\A long folder name";
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
    const std::string longName = dir + "\\Product settings.ini";
    ASSERT_TRUE(CopyFileA(ini_.c_str(), longName.c_str(), FALSE));
    created_.push_back(longName);
    char shortName[MAX_PATH] = "";
    ASSERT_GT(GetShortPathNameA(longName.c_str(), shortName, sizeof shortName), 0u);
    // On a volume without 8.3 names both texts would be equal and the test would prove nothing, so
    // it fails here instead.
    ASSERT_NE(std::string(shortName), longName);

    EXPECT_TRUE(WriteIniString(longName, "General", "Long", "1"));
    EXPECT_TRUE(WriteIniString(shortName, "General", "Short", "2"));
    EXPECT_EQ(ReadIniString(shortName, "General", "Long", ""), "1");
    FlushIniFiles();
    for (const char* key : {"Long", "Short"})
        EXPECT_NE(ReadFileBytes(longName).find(std::string(key) + "="), std::string::npos) << key;
    // The file has to go before its folder, because RemoveDirectoryA removes empty folders only.
    DeleteFileA(longName.c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST_F(Profile, NameWithoutFolderIsInTheWindowsDirectory) {
    char windows[MAX_PATH];
    ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
    // The process id keeps test runs at the same time from sharing a file in the Windows
    // directory.
    const std::string name = "kvProfile-" + std::to_string(GetCurrentProcessId()) + ".ini";
    const std::string full = std::string(windows) + "\\" + name;
    created_.push_back(full);

    EXPECT_TRUE(WriteIniString(name, "Section", "Key", "value"));
    // Reading by the full path before the flush finds the value written by the bare name, so both
    // names lead to one cached object.
    EXPECT_EQ(ReadIniString(full, "Section", "Key", ""), "value");
    FlushIniFiles();
    EXPECT_EQ(ReadFileBytes(full), "[Section]\r\nKey=value\r\n\r\n");
}

TEST_F(Profile, UnopenableFileRaisesAndLeavesTheCacheUsable) {
    ASSERT_EQ(ReadIniString(ini_, "General", "One", ""), "1");

    // Another program holding the file exclusively makes it unopenable.
    HANDLE lock = CreateFileA(ini_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    // A share mode of 0 is refused while another handle has the file open for access, so getting
    // the lock also shows that the object cached by the read above keeps no handle open.
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    try {
        WriteIniString(ini_, "General", "Added", "yes");
        ADD_FAILURE() << "no exception";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + ini_);
    }
    // The read at the start worked, yet this one throws: after the failed write the old object is
    // no longer served from the cache, and the file has to be opened again.
    EXPECT_THROW(ReadIniString(ini_, "General", "One", ""), EInOutError);
    EXPECT_THROW(DeleteIniKey(ini_, "General", "One"), EInOutError);
    FlushIniFiles();
    CloseHandle(lock);

    // Once the lock is gone, the same calls succeed without any reset, so the failures left no
    // unusable object behind.
    EXPECT_EQ(ReadIniString(ini_, "General", "One", ""), "1");
    EXPECT_TRUE(WriteIniString(ini_, "General", "Added", "yes"));
    FlushIniFiles();
    EXPECT_NE(ReadFileBytes(ini_).find("Added=yes"), std::string::npos);
}

}  // namespace
