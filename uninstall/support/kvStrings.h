// Text helpers the whole uninstaller shares. Text is ANSI (the system's code page); names are
// compared case-insensitively with the user's locale, as the file system and registry do.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// An ordered list of text lines.
using TStrings = std::vector<std::string>;

// Case-insensitive, locale-aware comparison (CompareStringA with NORM_IGNORECASE).
bool SameText(std::string_view a, std::string_view b);
// < 0, 0 or > 0 in the user's locale order, ignoring case.
int CompareText(std::string_view a, std::string_view b);
// Upper case in the user's locale (CharUpperBuffA).
std::string UpperCase(std::string_view s);

// True when every byte is printable ASCII (32..126): for such texts SameText is exactly the
// equality of their ASCII upper-case forms, which makes a cheap hash key.
bool IsPlainAscii(std::string_view s);
// A key that is equal for two texts exactly when SameText holds for them (the locale's sort
// key ignoring case; the ASCII upper-case form for plain ASCII texts is NOT compatible with it,
// so never mix the two kinds of key in one index).
std::string SortKey(std::string_view s);
// ASCII upper case only; the hash key of plain ASCII texts.
std::string AsciiUpper(std::string_view s);

// Removes characters with codes 0 to 32 (blanks and control characters).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
std::string_view TrimView(std::string_view s);

// Decimal, or hexadecimal after "$" (either with an optional sign, leading blanks allowed);
// the default for empty or unconvertible text or a decimal outside the signed 32-bit range.
// "$" hexadecimal takes up to eight digits as a bit pattern ("$FFFFFFFF" is -1).
bool TryStrToInt(std::string_view s, int32_t& value);
int32_t StrToIntDef(std::string_view s, int32_t def);
// The lenient unsigned conversion of registry data: decimal from -2147483648 up to 4294967295
// (stored as its 32-bit pattern) or "$" hexadecimal; the default when unconvertible.
uint32_t StrToUInt32Def(std::string_view s, uint32_t def);
std::string IntToStr(int64_t value);

// Every occurrence of from (non-empty) replaced by to, scanning left to right.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// The log's line-break notation: every "||" becomes one carriage return. Read character by
// character in the code page (0: the system's ANSI code page): in a double-byte code page the
// second byte of a character may be a "|" (Japanese "\x83\x7C"), which is no bar.
std::string ExpandLineBreaks(std::string_view s, unsigned codePage = 0);
// The same with any replacement (AddReg data: CR LF).
std::string ReplaceDoubleBars(std::string_view s, std::string_view to, unsigned codePage = 0);
// Replaces the first "%s" of format by arg; a format without "%s" is returned unchanged.
std::string FormatText(std::string_view format, std::string_view arg);

// When s starts with quote: the text up to the matching quote, doubled quotes reduced to one,
// anything after the closing quote dropped (an unterminated run takes the rest). Otherwise s
// unchanged.
std::string ExtractQuotedStr(std::string_view s, char quote);

// True when the last character of s is a backslash. In a double-byte code page (932, 936, 949,
// 950) the byte of a backslash may also be the second half of a character (Japanese "\x83\x5C"),
// which is none. codePage 0 is the system's ANSI code page.
bool EndsWithBackslash(std::string_view s, unsigned codePage = 0);
// True when c leads a two-byte character in the code page (0: the system's ANSI code page).
bool IsLeadByte(char c, unsigned codePage = 0);
// Position of the last "\" or "/" of path that is a character of its own (see EndsWithBackslash),
// or npos.
size_t FindLastPathDelimiter(std::string_view path, unsigned codePage = 0);
// Appends one backslash when the path is non-empty and does not end in one; a path that starts
// with a double quote is unquoted first (ExtractQuotedStr).
std::string IncludeTrailingBackslash(std::string_view path);
// Removes one final backslash.
std::string ExcludeTrailingBackslash(std::string_view path);

// The ANSI code page's text for a UTF-16 text, when every character of it has an exact form
// there: false when a character would become the default character ("?", which a file search
// takes as a wildcard) or a best-fit look-alike (U+2215 DIVISION SLASH as "/", U+FF3C as "\"),
// either of which names another file. ansi holds the converted text in any case.
bool WideToAnsiExact(std::wstring_view wide, std::string& ansi);
// The UTF-16 form of an ANSI text (the system's code page).
std::wstring AnsiToWide(std::string_view ansi);
// The same two for any code page (CP_OEMCP: the one batch files and the console use).
bool WideToCodePageExact(unsigned codePage, std::wstring_view wide, std::string& text);
std::wstring CodePageToWide(unsigned codePage, std::string_view text);
// UTF-8 bytes as UTF-16. False when they are no valid UTF-8 (overlong forms, surrogates and
// values above U+10FFFF count as invalid); wide then holds what could be read.
bool Utf8ToWide(std::string_view utf8, std::wstring& wide);
// True when text is valid UTF-8 and holds at least one character beyond ASCII: ANSI text with
// such bytes is almost never valid UTF-8 by chance.
bool LooksLikeUtf8(std::string_view text);

// Lower case in the user's locale (CharLowerBuffA).
std::string LowerCase(std::string_view s);
