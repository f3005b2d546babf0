// The test environment itself: each program runs in a sealed prefix of its own, sees the
// Windows family its name asks for, and finds its fixtures and helper programs.
// wine-test: both-families
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include "TestEnv.h"

namespace {

bool NameSaysWin9x() {
    char buffer[MAX_PATH];
    std::string path(buffer, GetModuleFileNameA(nullptr, buffer, sizeof buffer));
    return path.size() > 7 && path.compare(path.size() - 7, 7, "_9x.exe") == 0;
}

TEST(WineEnvironment, ReportsTheFamilyTheProgramNameAsksFor) {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    if (NameSaysWin9x()) {
        EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS));
        EXPECT_EQ(info.dwMajorVersion, 4u);
        EXPECT_EQ(info.dwMinorVersion, 10u);
    } else {
        EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    }
}

TEST(WineEnvironment, HostFileSystemIsOutOfReach) {
    EXPECT_EQ(GetLogicalDrives() & (1u << ('Z' - 'A')), 0u);
    EXPECT_EQ(GetFileAttributesA("Z:\\etc\\passwd"), INVALID_FILE_ATTRIBUTES);
    char desktop[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE));
    // A marker written to the desktop must not show up in any other run's desktop, which it
    // would if the folder were a link to the host's home.
    std::string marker = std::string(desktop) + "\\wine_env_marker.txt";
    EXPECT_FALSE(FileExists(marker));
    EXPECT_TRUE(WriteFileBytes(marker, "x"));
}

TEST(WineEnvironment, EachProgramStartsWithAFreshRegistry) {
    HKEY key;
    LONG r = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\WineTestMarker", 0, KEY_READ, &key);
    EXPECT_NE(r, ERROR_SUCCESS) << "a previous run's registry leaked into this one";
    if (r == ERROR_SUCCESS) RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\WineTestMarker", 0, nullptr, 0,
                              KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST(WineEnvironment, FixturesAndHelperProgramsAreInsideThePrefix) {
    EXPECT_EQ(TestDir(), "C:\\tests");
    EXPECT_TRUE(FileExists(FixturePath("ini\\plain.ini")));
    EXPECT_TRUE(FileExists(ProgramPath("exit_code.exe")));
    std::string a = ScratchDir(), b = ScratchDir();
    EXPECT_NE(a, b);
    EXPECT_EQ(a.back(), '\\');
}

// Wine hands on exit codes modulo 256.
TEST(WineEnvironment, HelperProgramExitCodesArriveModulo256) {
    struct Case {
        const char* argument;
        DWORD expected;
    } cases[] = {{"0", 0}, {"3", 3}, {"-1", 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        std::string command = "\"" + ProgramPath("exit_code.exe") + "\" " + c.argument;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &si, &pi));
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 12345;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        // Inside Wine the full code is kept; only the host sees it modulo 256.
        EXPECT_EQ(code, c.expected) << c.argument;
    }
}

}  // namespace
