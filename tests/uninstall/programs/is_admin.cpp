// Reports on its own token in its exit code: 1 when IsAdministrator() is true, plus 2 when the
// token lists the Administrators group at all (whatever the group's attributes). A test starts
// it with a token of its choosing.
#include <windows.h>

#include <vector>

#include "support/kvSecurity.h"

namespace {

bool TokenListsAdministrators() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenGroups, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size ? size : 1);
    bool listed = false;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (GetTokenInformation(token, TokenGroups, buffer.data(), size, &size) &&
        AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                 0, 0, 0, 0, &admins)) {
        const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
        for (DWORD i = 0; i < groups->GroupCount; ++i) {
            if (EqualSid(groups->Groups[i].Sid, admins)) listed = true;
        }
        FreeSid(admins);
    }
    CloseHandle(token);
    return listed;
}

}  // namespace

int main() { return (IsAdministrator() ? 1 : 0) | (TokenListsAdministrators() ? 2 : 0); }
