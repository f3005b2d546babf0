// A self-registering server that breaks the thread unregistering it, as a faulty DLL named in a
// log's RegServers does: DllUnregisterServer does what BW_BROKEN_SERVER says. "access" writes
// through a null pointer, "overflow" recurses until the stack is gone, "exit" ends the calling
// thread with exit code 0 and "throw" raises an exception of its own that nobody handles.
#include <windows.h>

#include <cstring>

namespace {

volatile int g_Depth = 0;

// Each level keeps a page of its own on the stack, so the recursion cannot be turned into a loop.
int Recurse(int level) {
    volatile char page[4096];
    page[0] = static_cast<char>(level);
    page[sizeof(page) - 1] = page[0];
    g_Depth = level;
    return Recurse(level + 1) + page[sizeof(page) - 1];
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() { return S_OK; }

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    char how[32] = "";
    GetEnvironmentVariableA("BW_BROKEN_SERVER", how, sizeof(how));
    if (std::strcmp(how, "access") == 0) {
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (std::strcmp(how, "overflow") == 0) {
        return Recurse(0);
    } else if (std::strcmp(how, "exit") == 0) {
        ExitThread(0);
    } else if (std::strcmp(how, "throw") == 0) {
        RaiseException(0xE0425753, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    return S_OK;
}
