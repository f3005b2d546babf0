#pragma once

#include <string>

// The core's text is UTF-8. The NT family takes it through the wide ("W")
// functions; the Windows 9x family, which has few of those, through the ANSI
// ("A") functions in the system's code page.
namespace platform::windows {

bool IsNtFamily();
std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);
// UTF-8 in the ANSI code page, and back.
std::string Ansi(const std::string& utf8);
std::string FromAnsi(const std::string& ansi);
// The system's message for an error code, without its line break.
std::string ErrorMessage(unsigned long code);

}  // namespace platform::windows
