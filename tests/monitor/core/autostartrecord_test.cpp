// core-test: portable
// The record that starts the program at login, as the system keeps it: a
// desktop entry in the user's autostart folder on Linux, the value of the
// user's Run key on Windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/Autostart.h"
#include "platform/Files.h"
#include "support/portable/Scratch.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// The Run value as the system reads it.
std::string RunValue() {
    // The buffer starts as zeros so that the text read into it ends with a null, and size goes in
    // as the room in bytes and would come back as the length.
    char value[1024] = {};
    DWORD size = sizeof value;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                        KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return {};
    // The result is kept until the key is closed. A missing value gives an empty string, the same
    // as a key that cannot be opened, and the test below relies on that to see the value gone.
    const LONG result =
        ::RegQueryValueExA(key, "Bytewell", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(value) : std::string();
}

TEST(Autostart, TheRunValueNamesTheProgramQuotedAndGoesWhenTurnedOff) {
    const std::string program = "C:\\Program Files\\Bytewell\\Bytewell.exe";
    // Turned off first, since the Run key belongs to the user and outlives the test: a value left
    // there would make the checks start from the wrong state.
    platform::SetAutostart(false, program);
    EXPECT_FALSE(platform::AutostartEnabled());
    platform::SetAutostart(true, program);
    EXPECT_TRUE(platform::AutostartEnabled());
    // The path has a space in it; without the quotes Windows could take "C:\Program" for the
    // program and the rest for its arguments.
    EXPECT_EQ(RunValue(), "\"C:\\Program Files\\Bytewell\\Bytewell.exe\"");
    EXPECT_EQ(platform::AutostartPlace(),
              "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Bytewell");
    platform::SetAutostart(false, program);
    EXPECT_FALSE(platform::AutostartEnabled());
    EXPECT_EQ(RunValue(), "");
    // There is no value left to delete by now, and that must not count as an error.
    EXPECT_NO_THROW(platform::SetAutostart(false, program)) << "off stays off";
}
#else
// The user's configuration folder for one test.
class Autostart : public ::testing::Test {
  protected:
    // Points the program at a scratch folder, so that the real autostart folder of whoever runs
    // the tests is not touched. googletest makes a new fixture object for each test, and with it a
    // new folder without an entry.
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
    std::string Entry() const { return config_.File("autostart/bytewell.desktop"); }

    fixtures::ScratchFolder config_;
};

TEST_F(Autostart, TheEntryIsWrittenWholeAndRemovedWhenTurnedOff) {
    EXPECT_EQ(platform::AutostartPlace(), Entry());
    EXPECT_FALSE(platform::AutostartEnabled());
    platform::SetAutostart(true, "/opt/Bytewell/Bytewell");
    EXPECT_TRUE(platform::AutostartEnabled());
    // The file must equal the text of AutostartEntry to the byte; a cut or a second entry appended
    // to the first would show here.
    EXPECT_EQ(fixtures::ReadAll(Entry()), platform::AutostartEntry("/opt/Bytewell/Bytewell"));
    platform::SetAutostart(false, "/opt/Bytewell/Bytewell");
    // Turning off removes the file; it is not kept with a Hidden line in it.
    EXPECT_EQ(platform::KindOf(Entry()), platform::PathKind::Missing);
    EXPECT_NO_THROW(platform::SetAutostart(false, "/opt/Bytewell/Bytewell")) << "off stays off";
}

// A desktop can switch an entry off by writing Hidden=true into it and leaving the file, so the
// file's presence is not enough to read as on.
TEST_F(Autostart, AnEntryDisabledByTheDesktopReadsAsOff) {
    platform::SetAutostart(true, "/usr/bin/bytewell");
    const std::string entry = fixtures::ReadAll(Entry());
    // Blanks around the key and the value and a carriage return at the end do not change the
    // meaning.
    for (const char* hidden : {"Hidden=true\n", "  Hidden = true \r\n"}) {
        ASSERT_TRUE(fixtures::WriteAll(Entry(), entry + hidden));
        EXPECT_FALSE(platform::AutostartEnabled()) << hidden;
    }
    // Near misses that leave the entry on: another value, a longer key that ends in the same word,
    // and a value that merely begins like true.
    for (const char* shown : {"Hidden=false\n", "X-Hidden=true\n", "Hidden=truly\n"}) {
        // The file is written anew from the untouched entry, so a line from an earlier round does
        // not decide this one.
        ASSERT_TRUE(fixtures::WriteAll(Entry(), entry + shown));
        EXPECT_TRUE(platform::AutostartEnabled()) << shown;
    }
}

// A plain file named autostart keeps the folder from being made. The error must carry the path in
// the way, since that is what the user has to clear.
TEST_F(Autostart, WhatStandsInTheWayIsNamed) {
    ASSERT_TRUE(fixtures::WriteAll(config_.File("autostart"), "a file where the folder belongs"));
    try {
        platform::SetAutostart(true, "/usr/bin/bytewell");
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "The folder \"" + config_.File("autostart") + "\" could not be made.");
    }
    // After the failure the state must read as off, without a second error from looking for an
    // entry below a plain file.
    EXPECT_FALSE(platform::AutostartEnabled());
}
#endif

}  // namespace
