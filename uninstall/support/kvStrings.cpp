/*
 * Compares, parses, trims, replaces and converts text for its callers. The text-to-number
 * functions share ParseNumber and differ in the range they accept afterwards. Equality of
 * printable ASCII texts is settled byte by byte, while other comparisons go to the user's locale.
 * The path and line-break functions step through the text from its start, because in a double-byte
 * code page the meaning of a byte depends on the one before it. Conversions to and from UTF-16
 * measure first and then fill a buffer of that size.
 */
#include "support/kvStrings.h"

#include <windows.h>

#include <climits>

namespace {

// The cast matters where char is signed: bytes from 128 up would otherwise be negative and count
// as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

char AsciiUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses [blanks][sign]("$"hex | decimal) to the end of s. Decimal magnitude is limited to
// 4294967295, hexadecimal to eight digits.
bool ParseNumber(std::string_view s, bool& negative, bool& hex, uint64_t& magnitude) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    hex = i < s.size() && s[i] == '$';
    if (hex) ++i;
    // A sign or "$" with nothing after it is no number.
    if (i >= s.size()) return false;
    magnitude = 0;
    size_t digits = 0;
    for (; i < s.size(); ++i) {
        if (hex) {
            int d = HexDigit(s[i]);
            if (d < 0) return false;
            magnitude = magnitude * 16 + static_cast<uint64_t>(d);
            // Leading zeros keep magnitude at 0 and are not counted, so "$0000000001" passes while
            // "$123456789" fails at its ninth digit.
            if (magnitude != 0 && ++digits > 8) return false;
        } else {
            if (s[i] < '0' || s[i] > '9') return false;
            magnitude = magnitude * 10 + static_cast<uint64_t>(s[i] - '0');
            // Tested after each digit, so magnitude is at most 4294967295 before the next step and
            // the 64-bit product cannot overflow.
            if (magnitude > 0xFFFFFFFFull) return false;
        }
    }
    return true;
}

int CompareIgnoringCase(std::string_view a, std::string_view b) {
    if (IsPlainAscii(a) && IsPlainAscii(b)) {
        // Plain ASCII compares like its upper-case form for equality; order only matters for
        // sorting, where the locale order is asked for below.
        size_t n = a.size() < b.size() ? a.size() : b.size();
        bool equal = a.size() == b.size();
        for (size_t i = 0; equal && i < n; ++i)
            equal = AsciiUpperChar(a[i]) == AsciiUpperChar(b[i]);
        if (equal) return 0;
    }
    int r = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                           static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
    // CompareStringA gives 0 on failure; the byte order then stands in, and 0 is returned for
    // identical texts alone.
    if (r == 0) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    // The results 1, 2 and 3 become -1, 0 and 1.
    return r - CSTR_EQUAL;
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
    if (IsPlainAscii(a) && IsPlainAscii(b)) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (AsciiUpperChar(a[i]) != AsciiUpperChar(b[i])) return false;
        return true;
    }
    return CompareIgnoringCase(a, b) == 0;
}

int CompareText(std::string_view a, std::string_view b) { return CompareIgnoringCase(a, b); }

std::string UpperCase(std::string_view s) {
    std::string r(s);
    if (!r.empty()) CharUpperBuffA(r.data(), static_cast<DWORD>(r.size()));
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    if (!r.empty()) CharLowerBuffA(r.data(), static_cast<DWORD>(r.size()));
    return r;
}

bool IsPlainAscii(std::string_view s) {
    for (char c : s) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) return false;
    }
    return true;
}

std::string AsciiUpper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = AsciiUpperChar(c);
    return r;
}

std::string SortKey(std::string_view s) {
    if (s.empty()) return std::string();
    int n = LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, s.data(),
                         static_cast<int>(s.size()), nullptr, 0);
    // If the mapping fails, the text itself becomes the key, case kept, behind a zero byte that
    // sets it apart from mapped keys.
    if (n <= 0) return std::string(1, '\0') + std::string(s);
    // n counts the key's terminating zero, which the loop below takes off again.
    std::string key(static_cast<size_t>(n), '\0');
    LCMapStringA(LOCALE_USER_DEFAULT, LCMAP_SORTKEY | NORM_IGNORECASE, s.data(),
                 static_cast<int>(s.size()), key.data(), n);
    while (!key.empty() && key.back() == '\0') key.pop_back();
    return key;
}

// Gives a view into the caller's text, valid as long as that text is; a text of blanks alone gives
// an empty view.
std::string_view TrimView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string Trim(std::string_view s) { return std::string(TrimView(s)); }

std::string TrimLeft(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && IsBlank(s[b])) ++b;
    return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

bool TryStrToInt(std::string_view s, int32_t& value) {
    bool negative, hex;
    uint64_t magnitude;
    if (!ParseNumber(s, negative, hex, magnitude)) return false;
    if (hex) {
        // Hexadecimal is a bit pattern, so no range test applies: "-$10" becomes 0 - 16 =
        // 0xFFFFFFF0, which reads as -16.
        uint32_t bits = static_cast<uint32_t>(magnitude);
        if (negative) bits = 0u - bits;
        value = static_cast<int32_t>(bits);
        return true;
    }
    // The negative range reaches one further, to -2147483648; that magnitude does not fit int32_t,
    // hence the 64-bit negation below.
    if (negative ? magnitude > 2147483648ull : magnitude > 2147483647ull) return false;
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                     : static_cast<int32_t>(magnitude);
    return true;
}

int32_t StrToIntDef(std::string_view s, int32_t def) {
    int32_t v;
    return TryStrToInt(s, v) ? v : def;
}

uint32_t StrToUInt32Def(std::string_view s, uint32_t def) {
    bool negative, hex;
    uint64_t magnitude;
    if (!ParseNumber(s, negative, hex, magnitude)) return def;
    // ParseNumber has already capped positive decimals at 4294967295, so just the negative limit
    // is left to test.
    if (!hex && negative && magnitude > 2147483648ull) return def;
    uint32_t bits = static_cast<uint32_t>(magnitude);
    // Unsigned subtraction wraps by definition: "-1" gives 4294967295.
    return negative ? 0u - bits : bits;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty search text would match at every position without moving pos, and the loop would
    // not end.
    if (from.empty()) return std::string(s);
    std::string r;
    r.reserve(s.size());
    size_t pos = 0;
    while (true) {
        size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        r.append(s.substr(pos, hit - pos));
        r.append(to);
        // The search resumes behind the match, so inserted text is not searched again: "aaa" with
        // "aa" replaced by "b" gives "ba".
        pos = hit + from.size();
    }
    r.append(s.substr(pos));
    return r;
}

std::string ReplaceDoubleBars(std::string_view s, std::string_view to, unsigned codePage) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        // i is at the start of a character here, so this "|" is no second byte. Pairs are taken
        // from the left: "|||" gives the replacement and one "|".
        if (s[i] == '|' && i + 1 < s.size() && s[i + 1] == '|') {
            r.append(to);
            i += 2;
        } else if (IsLeadByte(s[i], codePage) && i + 1 < s.size()) {
            r.append(s.substr(i, 2));
            i += 2;
        } else {
            r.push_back(s[i++]);
        }
    }
    return r;
}

std::string ExpandLineBreaks(std::string_view s, unsigned codePage) {
    return ReplaceDoubleBars(s, "\r", codePage);
}

std::string FormatText(std::string_view format, std::string_view arg) {
    // arg is inserted as it is; a "%s" inside it is not replaced.
    size_t hit = format.find("%s");
    if (hit == std::string_view::npos) return std::string(format);
    std::string r(format.substr(0, hit));
    r.append(arg);
    r.append(format.substr(hit + 2));
    return r;
}

std::string ExtractQuotedStr(std::string_view s, char quote) {
    if (s.empty() || s[0] != quote) return std::string(s);
    std::string r;
    size_t i = 1;
    while (i < s.size()) {
        // With a double quote as quote, "a""b"c gives a"b: the doubled quote is kept once, the
        // next single one ends the text and c is dropped.
        if (s[i] == quote) {
            if (i + 1 < s.size() && s[i + 1] == quote) {
                r.push_back(quote);
                i += 2;
                continue;
            }
            break;
        }
        r.push_back(s[i++]);
    }
    return r;
}

bool IsLeadByte(char c, unsigned codePage) {
    return IsDBCSLeadByteEx(codePage, static_cast<BYTE>(c)) != FALSE;
}

bool EndsWithBackslash(std::string_view s, unsigned codePage) {
    if (s.empty() || s.back() != '\\') return false;
    // Walk the characters from the start: only there is it known which bytes lead a pair.
    size_t i = 0;
    while (i + 1 < s.size()) i += IsLeadByte(s[i], codePage) ? 2 : 1;
    // If the last byte is the second of a pair, the walk jumps past it: for 0x83 0x5C in code page
    // 932, i goes from 0 to 2, and 3 is not 2.
    return i + 1 == s.size();
}

size_t FindLastPathDelimiter(std::string_view path, unsigned codePage) {
    size_t last = std::string_view::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        if (IsLeadByte(path[i], codePage)) {
            // Skips the second byte of the pair, which may have the value of a backslash.
            ++i;
        } else if (path[i] == '\\' || path[i] == '/') {
            last = i;
        }
    }
    return last;
}

std::string IncludeTrailingBackslash(std::string_view path) {
    std::string r = ExtractQuotedStr(path, '"');
    // An empty path stays empty, since a lone backslash would name the root of the current drive.
    if (!r.empty() && !EndsWithBackslash(r)) r.push_back('\\');
    return r;
}

std::string ExcludeTrailingBackslash(std::string_view path) {
    std::string r(path);
    // A drive root loses its backslash too: "C:\" becomes "C:", which names the current directory
    // of that drive.
    if (EndsWithBackslash(r)) r.pop_back();
    return r;
}

std::wstring CodePageToWide(unsigned codePage, std::string_view text) {
    if (text.empty()) return std::wstring();
    // The first call measures; as the length is passed, no terminating zero is counted or written.
    // A failed conversion gives an empty text.
    const int n =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            n);
    return wide;
}

std::wstring AnsiToWide(std::string_view ansi) { return CodePageToWide(CP_ACP, ansi); }

bool WideToCodePageExact(unsigned codePage, std::wstring_view wide, std::string& text) {
    text.clear();
    if (wide.empty()) return true;
    const int length = static_cast<int>(wide.size());
    // The default-character report is refused for a UTF-8 code page; the round trip below
    // answers there alone.
    const unsigned actual = codePage == CP_ACP     ? GetACP()
                            : codePage == CP_OEMCP ? GetOEMCP()
                                                   : codePage;
    BOOL usedDefault = FALSE;
    BOOL* report = actual == CP_UTF8 ? nullptr : &usedDefault;
    // Without best fit a look-alike becomes "?" rather than a separator, so even a text that is
    // refused holds none. Windows 95, 98 and Me know no such flag.
    DWORD flags = actual == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int n = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, report);
    if (n <= 0 && flags != 0 && GetLastError() == ERROR_INVALID_FLAGS) {
        flags = 0;
        n = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, report);
    }
    if (n <= 0) return false;
    text.resize(static_cast<size_t>(n));
    WideCharToMultiByte(codePage, flags, wide.data(), length, text.data(), n, nullptr, report);
    // A best-fit mapping uses no default character, but the text it gives reads back as other
    // characters: the round trip decides wherever best fit could not be turned off.
    return !usedDefault && CodePageToWide(codePage, text) == wide;
}

bool WideToAnsiExact(std::wstring_view wide, std::string& ansi) {
    return WideToCodePageExact(CP_ACP, wide, ansi);
}

namespace {

// The length of the UTF-8 sequence at text[i] and its value, or 0 when none starts there.
size_t Utf8Sequence(std::string_view text, size_t i, uint32_t& value) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t minimum;
    if (lead < 0x80) {
        value = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
        // Continuation bytes, 0xC0 and 0xC1 (which could start overlong forms only) and 0xF5
        // upwards cannot begin a character.
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: for E2 82 AC, value goes from 0x2 to 0x82 to
        // 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // minimum catches characters written in more bytes than needed: E0 80 80 gives 0, which is
    // below 0x800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool Utf8ToWide(std::string_view utf8, std::wstring& wide) {
    wide.clear();
    // UTF-16 units never outnumber the UTF-8 bytes: a four-byte sequence gives two units, a
    // shorter one gives one.
    wide.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        uint32_t value = 0;
        const size_t length = Utf8Sequence(utf8, i, value);
        if (length == 0) return false;
        if (value >= 0x10000) {
            // Splits the value into a surrogate pair of ten bits each: 0x1F600 leaves 0xF600,
            // which gives 0xD83D and 0xDE00.
            value -= 0x10000;
            wide.push_back(static_cast<wchar_t>(0xD800 + (value >> 10)));
            wide.push_back(static_cast<wchar_t>(0xDC00 + (value & 0x3FF)));
        } else {
            wide.push_back(static_cast<wchar_t>(value));
        }
        i += length;
    }
    return true;
}

bool LooksLikeUtf8(std::string_view text) {
    bool beyondAscii = false;
    for (size_t i = 0; i < text.size();) {
        uint32_t value = 0;
        const size_t length = Utf8Sequence(text, i, value);
        if (length == 0) return false;
        beyondAscii = beyondAscii || length > 1;
        i += length;
    }
    // Plain ASCII and empty text are valid UTF-8 but say nothing about the encoding, so they give
    // false.
    return beyondAscii;
}
