// A self-registering COM server DLL, as an installation registers one: DllRegisterServer and
// DllUnregisterServer leave a marker, "registered" or "unregistered", in
// HKCU\Software\Tarnwick Tests\Servers under the DLL's full path. DllRegisterServer also
// registers the type library the DLL carries as resource 1 (com_server.idl); unregistering it
// is left to whoever unregisters the server, so a test sees both halves.
#include <windows.h>

namespace {

HMODULE self = nullptr;

HRESULT Mark(const char* state) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(self, path, sizeof(path));
    if (length == 0 || length >= sizeof(path)) return E_FAIL;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarnwick Tests\\Servers", 0, nullptr, 0,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    const LONG rc = RegSetValueExA(key, path, 0, REG_SZ, reinterpret_cast<const BYTE*>(state),
                                   static_cast<DWORD>(lstrlenA(state) + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) self = instance;
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return E_FAIL;
    ITypeLib* library = nullptr;
    if (FAILED(LoadTypeLibEx(path, REGKIND_REGISTER, &library))) return E_FAIL;
    library->Release();
    return Mark("registered");
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() { return Mark("unregistered"); }
