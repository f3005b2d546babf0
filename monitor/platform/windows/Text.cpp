/*
 * Converts text between UTF-8, UTF-16 and the system's ANSI code page, tells the two Windows
 * families apart and words system errors. Windows converts only between UTF-16 and a code page, so
 * Ansi and FromAnsi each take two steps through a wide string.
 */
#include "platform/windows/Text.h"

#include <windows.h>

namespace platform::windows {
namespace {

std::wstring ToWide(const std::string& text, UINT codePage) {
    // The conversion call fails on a length of 0, so empty text is answered here. Below, the first
    // call measures and the second fills; as the size is passed, no terminating null is counted.
    if (text.empty()) return {};
    const int length =
        ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          length);
    return wide;
}

std::string FromWide(const std::wstring& wide, UINT codePage) {
    if (wide.empty()) return {};
    const int length = ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                             nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), text.data(),
                          length, nullptr, nullptr);
    return text;
}

}  // namespace

bool IsNtFamily() {
    // The top bit of the version is set on Windows 9x and clear on the NT family.
    static const bool nt = (::GetVersion() & 0x80000000u) == 0;
    return nt;
}

std::wstring Wide(const std::string& utf8) { return ToWide(utf8, CP_UTF8); }

std::string Utf8(const std::wstring& wide) { return FromWide(wide, CP_UTF8); }

std::string Ansi(const std::string& utf8) { return FromWide(Wide(utf8), CP_ACP); }

std::string FromAnsi(const std::string& ansi) { return Utf8(ToWide(ansi, CP_ACP)); }

std::string ErrorMessage(unsigned long code) {
    char* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores the address of its own buffer in buffer, which
    // LocalFree must release.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length ? std::string(buffer, length) : std::string();
    if (buffer) ::LocalFree(buffer);
    // The full stop goes too, so "Access is denied." can stand inside a caller's sentence.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.'))
        text.pop_back();
    if (text.empty()) text = "error " + std::to_string(code);
    return FromAnsi(text);
}

}  // namespace platform::windows
