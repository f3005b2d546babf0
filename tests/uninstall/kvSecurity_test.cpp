// wine-test: both-families
#include "support/kvSecurity.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "UtilsTestSupport.h"
#include "support/kvVersion.h"

namespace {

// The system's own answer to whether the process's token counts as Administrators.
bool SystemSaysAdministrator() {
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                  DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
        return false;
    }
    BOOL member = FALSE;
    if (!CheckTokenMembership(nullptr, administrators, &member)) member = FALSE;
    FreeSid(administrators);
    return member != FALSE;
}

// Runs is_admin.exe with the given token (the test's own when none) and returns its report.
DWORD RunIsAdmin(HANDLE token) {
    std::string commandLine = "\"" + ProgramPath("is_admin.exe") + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    const BOOL started =
        token ? CreateProcessAsUserA(token, nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                     nullptr, nullptr, &startup, &process)
              : CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &startup, &process);
    if (!started) return 0xFFFFFFFF;
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = 0xFFFFFFFF;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

}  // namespace

TEST(IsAdministrator, AnswersForTheRunningFamily) {
    if (utils_test::BuiltFor9x()) {
        ASSERT_EQ(utils_test::Platform(), static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS))
            << "this copy must run with the Windows 98 version set in the prefix";
        ASSERT_TRUE(IsWin9x());
        // Windows 95, 98 and Me know no rights: everyone may do everything.
        EXPECT_TRUE(IsAdministrator());
    } else {
        ASSERT_EQ(utils_test::Platform(), static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
        ASSERT_FALSE(IsWin9x());
        // Wine gives every process a token that holds the Administrators group.
        EXPECT_TRUE(SystemSaysAdministrator());
        EXPECT_EQ(IsAdministrator(), SystemSaysAdministrator());
    }
}

// A token whose Administrators group is kept for denying access only (what a filtered token of
// a member who has not been elevated holds) grants no administrator rights.
TEST(IsAdministrator, DenyOnlyAdministratorsGroupDoesNotCount) {
    if (utils_test::BuiltFor9x()) GTEST_SKIP() << "tokens are the NT family's";
    EXPECT_EQ(RunIsAdmin(nullptr), 3u) << "listed and counted";

    HANDLE own = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own));
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                         &administrators));
    SID_AND_ATTRIBUTES disable{administrators, 0};
    HANDLE restricted = nullptr;
    ASSERT_TRUE(CreateRestrictedToken(own, 0, 1, &disable, 0, nullptr, 0, nullptr, &restricted));
    EXPECT_EQ(RunIsAdmin(restricted), 2u) << "listed for denying only, not counted";
    CloseHandle(restricted);
    FreeSid(administrators);
    CloseHandle(own);
}
