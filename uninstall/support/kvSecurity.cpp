/*
 * Decides whether the running process has administrator rights by looking for the built-in
 * Administrators group among the groups of its access token. IsAdministrator answers at once on
 * Windows 95, 98 and Me; elsewhere it fetches the run-time bound functions, opens the process
 * token and hands both to TokenHoldsAdministrators. The function table is filled on the first
 * request and shared by later calls. A missing function or a failed call along the way yields
 * false.
 */
#include "support/kvSecurity.h"

#include <windows.h>

#include <vector>

#include "support/kvVersion.h"

namespace {

// Bound at run time, since Windows 95, 98 and Me lack most of them and the program has to start
// there all the same.
struct SecurityFunctions {
    using OpenProcessTokenFn = BOOL(WINAPI*)(HANDLE, DWORD, PHANDLE);
    using GetTokenInformationFn = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD,
                                                PDWORD);
    using AllocateAndInitializeSidFn = BOOL(WINAPI*)(PSID_IDENTIFIER_AUTHORITY, BYTE, DWORD, DWORD,
                                                     DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                                                     PSID*);
    using EqualSidFn = BOOL(WINAPI*)(PSID, PSID);
    using FreeSidFn = PVOID(WINAPI*)(PSID);

    OpenProcessTokenFn openProcessToken = nullptr;
    GetTokenInformationFn getTokenInformation = nullptr;
    AllocateAndInitializeSidFn allocateAndInitializeSid = nullptr;
    EqualSidFn equalSid = nullptr;
    FreeSidFn freeSid = nullptr;

    // The group check uses all five functions, so one missing entry makes the whole set unusable.
    bool Bound() const {
        return openProcessToken && getTokenInformation && allocateAndInitializeSid && equalSid &&
               freeSid;
    }
};

template <typename Fn>
void Bind(HMODULE module, const char* name, Fn& target) {
    target = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

SecurityFunctions BindSecurityFunctions() {
    SecurityFunctions fns;
    // The library is never released, because the pointers kept for the rest of the run point into
    // it.
    HMODULE advapi = LoadLibraryA("advapi32.dll");
    if (advapi == nullptr) return fns;
    Bind(advapi, "OpenProcessToken", fns.openProcessToken);
    Bind(advapi, "GetTokenInformation", fns.getTokenInformation);
    Bind(advapi, "AllocateAndInitializeSid", fns.allocateAndInitializeSid);
    Bind(advapi, "EqualSid", fns.equalSid);
    Bind(advapi, "FreeSid", fns.freeSid);
    return fns;
}

const SecurityFunctions& Security() {
    static const SecurityFunctions fns = BindSecurityFunctions();
    return fns;
}

class TokenHandle {
  public:
    TokenHandle() = default;
    ~TokenHandle() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    // A copy would close the same handle a second time.
    TokenHandle(const TokenHandle&) = delete;
    TokenHandle& operator=(const TokenHandle&) = delete;
    PHANDLE Out() { return &handle_; }
    HANDLE Get() const { return handle_; }

  private:
    HANDLE handle_ = nullptr;
};

bool TokenHoldsAdministrators(const SecurityFunctions& fns, HANDLE token) {
    DWORD size = 0;
    // This call has no buffer and is expected to fail; it is made for the required length, which
    // it leaves in size.
    fns.getTokenInformation(token, TokenGroups, nullptr, 0, &size);
    if (size == 0) return false;
    std::vector<unsigned char> buffer(size);
    if (!fns.getTokenInformation(token, TokenGroups, buffer.data(), size, &size)) return false;
    // The Sid pointers in the groups point into buffer, which therefore has to outlive the loop
    // below.
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());

    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!fns.allocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                      DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &administrators)) {
        return false;
    }
    // From here on there is one way out, so the allocated SID is always freed.
    bool found = false;
    for (DWORD i = 0; i < groups->GroupCount && !found; ++i) {
        // A filtered token keeps the group only to deny access; it grants no rights.
        if (groups->Groups[i].Attributes & SE_GROUP_USE_FOR_DENY_ONLY) continue;
        found = fns.equalSid(groups->Groups[i].Sid, administrators) != 0;
    }
    fns.freeSid(administrators);
    return found;
}

}  // namespace

bool IsAdministrator() {
    // This test comes first, since on those systems the token steps below could not give the
    // answer.
    if (IsWin9x()) return true;
    const SecurityFunctions& fns = Security();
    if (!fns.Bound()) return false;
    TokenHandle token;
    if (!fns.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Out())) return false;
    return TokenHoldsAdministrators(fns, token.Get());
}
