// A COM server program without server exports: "/REGSERVER" and "/UNREGSERVER" (any case) leave
// the marker "registered" or "unregistered" in HKCU\Software\Tarnwick Tests\Servers under the
// program's full path, and the program ends. Other arguments do nothing.
// wine-test: windows-subsystem
#include <windows.h>

#include <cstring>

namespace {

void Mark(const char* state) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (length == 0 || length >= sizeof(path)) return;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Tarnwick Tests\\Servers", 0, nullptr, 0,
                        KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, path, 0, REG_SZ, reinterpret_cast<const BYTE*>(state),
                   static_cast<DWORD>(lstrlenA(state) + 1));
    RegCloseKey(key);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    CharUpperA(commandLine);
    if (strstr(commandLine, "/UNREGSERVER") != nullptr) {
        Mark("unregistered");
    } else if (strstr(commandLine, "/REGSERVER") != nullptr) {
        Mark("registered");
    }
    return 0;
}
