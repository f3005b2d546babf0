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
