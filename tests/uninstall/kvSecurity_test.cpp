// Built twice: once for the NT family, once run with the Windows 98 version (UC_EXPECT_WIN9X).
#include "support/kvSecurity.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "support/kvVersion.h"

namespace {

DWORD Platform() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof(info);
    GetVersionExA(&info);
    return info.dwPlatformId;
}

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

#ifdef UC_EXPECT_WIN9X

TEST(IsAdministrator, AlwaysTrueOnWindows9x) {
    ASSERT_EQ(Platform(), static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS))
        << "this program must run with the Windows 98 version set in the prefix";
    EXPECT_TRUE(IsWin9x());
    EXPECT_TRUE(IsAdministrator());
}

#else

TEST(IsAdministrator, AgreesWithTheTokenOnTheNtFamily) {
    ASSERT_EQ(Platform(), static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_FALSE(IsWin9x());
    // Wine gives every process a token holding the Administrators group.
    EXPECT_TRUE(SystemSaysAdministrator());
    EXPECT_EQ(IsAdministrator(), SystemSaysAdministrator());
}

#endif
