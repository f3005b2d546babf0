/*
 * Turns the program's start at logon on or off through one value under the user's Run key, which
 * Windows reads when the user logs on. Reading and changing both go through OpenRunKey, which
 * picks the wide or ANSI registry call by system family and hands its caller a key to close.
 * SetAutostart reports trouble by throwing, while AutostartEnabled answers false.
 */
#include "platform/Autostart.h"

#include <windows.h>

#include <stdexcept>

#include "platform/windows/Text.h"

namespace platform {
namespace {

constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kValueName = "Bytewell";

// The user's Run key, opened for reading or made for writing.
HKEY OpenRunKey(bool write, LONG* result) {
    HKEY key = nullptr;
    // Deleting a value needs KEY_SET_VALUE just as setting one does, so both changes open for
    // writing.
    const REGSAM access = write ? KEY_SET_VALUE | KEY_QUERY_VALUE : KEY_QUERY_VALUE;
    if (windows::IsNtFamily()) {
        *result = write ? ::RegCreateKeyExW(HKEY_CURRENT_USER, windows::Wide(kRunKey).c_str(), 0,
                                            nullptr, 0, access, nullptr, &key, nullptr)
                        : ::RegOpenKeyExW(HKEY_CURRENT_USER, windows::Wide(kRunKey).c_str(), 0,
                                          access, &key);
    } else {
        *result = write ? ::RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, access,
                                            nullptr, &key, nullptr)
                        : ::RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, access, &key);
    }
    // On null, *result holds the reason; otherwise the caller owns the key.
    return *result == ERROR_SUCCESS ? key : nullptr;
}

// "could not be ..." and the system's reason.
std::runtime_error Failure(const std::string& what, LONG code) {
    // Registry calls return their error code instead of setting the last error, so the code is
    // passed in.
    std::string text = "\"";
    text += AutostartPlace();
    text += "\" could not be " + what + ": ";
    text += windows::ErrorMessage(static_cast<unsigned long>(code));
    return std::runtime_error(text);
}

}  // namespace

std::string AutostartPlace() {
    return std::string("HKEY_CURRENT_USER\\") + kRunKey + "\\" + kValueName;
}

bool AutostartEnabled() {
    LONG result = 0;
    const HKEY key = OpenRunKey(false, &result);
    if (!key) return false;
    DWORD type = 0;
    DWORD size = 0;
    // With no data buffer the call reports just the type and the size in bytes.
    result = windows::IsNtFamily()
                 ? ::RegQueryValueExW(key, windows::Wide(kValueName).c_str(), nullptr, &type,
                                      nullptr, &size)
                 : ::RegQueryValueExA(key, kValueName, nullptr, &type, nullptr, &size);
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0;
}

// The quotes keep a path with spaces, such as C:\Program Files\a.exe, together as one program
// name.
std::string AutostartEntry(const std::string& programPath) { return '"' + programPath + '"'; }

void SetAutostart(bool enabled, const std::string& programPath) {
    LONG result = 0;
    const HKEY key = OpenRunKey(true, &result);
    if (!key) throw Failure("opened", result);
    if (!enabled) {
        result = windows::IsNtFamily() ? ::RegDeleteValueW(key, windows::Wide(kValueName).c_str())
                                       : ::RegDeleteValueA(key, kValueName);
        ::RegCloseKey(key);
        // A value that is already absent is the state asked for, so disabling twice succeeds.
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND)
            throw Failure("removed", result);
        return;
    }
    const std::string command = AutostartEntry(programPath);
    if (windows::IsNtFamily()) {
        const std::wstring text = windows::Wide(command);
        // The size is in bytes and counts the terminating null: a command of 10 characters is
        // stored as 22 bytes here and, if each takes one byte, as 11 in the ANSI branch.
        result = ::RegSetValueExW(key, windows::Wide(kValueName).c_str(), 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    } else {
        const std::string text = windows::Ansi(command);
        result = ::RegSetValueExA(key, kValueName, 0, REG_SZ,
                                  reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>(text.size() + 1));
    }
    ::RegCloseKey(key);
    if (result != ERROR_SUCCESS) throw Failure("written", result);
}

}  // namespace platform
