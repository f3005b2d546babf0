/*
 * Reads, writes, lists and deletes registry keys and values named by text paths such as
 * "HKLM\Software\App". SplitRegPath turns a path into a root handle and a subkey name; OpenKey and
 * CreateKey build on it and leave the opened handle in a RegKey, which closes it when the calling
 * function returns. No handle or other state is kept between calls, so they need no particular
 * order. The writers all end in RegWriteRaw, which creates a missing key. Failures show as a false
 * result, the caller's default, or an empty or zero value.
 */
#include "support/kvRegistry.h"

#include <cstring>

#include "support/kvStrings.h"
#include "support/kvVersion.h"

namespace {

// Closes a key opened here; the result of every Win32 call stays visible to the caller.
class RegKey {
  public:
    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    // Meant for one open call per object: a second one would overwrite the handle without closing
    // the first.
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

  private:
    HKEY key_ = nullptr;
};

bool OpenKey(const std::string& path, REGSAM access, RegKey& key) {
    HKEY root;
    std::string subKey;
    SplitRegPath(path, root, subKey);
    return RegOpenKeyExA(root, subKey.c_str(), 0, access, key.Out()) == ERROR_SUCCESS && key;
}

// Opens the key if it exists; otherwise creates it along with any missing keys above it.
bool CreateKey(const std::string& path, RegKey& key) {
    HKEY root;
    std::string subKey;
    SplitRegPath(path, root, subKey);
    return RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                           nullptr, key.Out(), nullptr) == ERROR_SUCCESS &&
           key;
}

// Reads type and data in one go; the loop covers a value that grows between size query and read.
bool ReadValue(const std::string& path, const std::string& valueName, DWORD& type,
               std::vector<unsigned char>& data) {
    RegKey key;
    if (!OpenKey(path, KEY_READ, key)) return false;
    // Without a buffer the call reports only the type and the size in bytes.
    DWORD size = 0;
    if (RegQueryValueExA(key.Get(), valueName.c_str(), nullptr, &type, nullptr, &size) !=
        ERROR_SUCCESS)
        return false;
    for (;;) {
        data.resize(size);
        LONG rc = RegQueryValueExA(key.Get(), valueName.c_str(), nullptr, &type,
                                   size != 0 ? data.data() : nullptr, &size);
        if (rc == ERROR_SUCCESS) {
            data.resize(size);
            return true;
        }
        // ERROR_MORE_DATA has put the size now needed into size, so the next round has room. A
        // value of 10 bytes that grew to 14 fails the first read and fits the second.
        if (rc != ERROR_MORE_DATA) return false;
    }
}

// Gives -1 for a character that is no hexadecimal digit; RegWriteBinary relies on the sign to
// tell.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Lines split the way a text list is edited: CR LF, CR or LF each end a line, and a final line
// break does not start another (empty) line.
std::vector<std::string> SplitLines(const std::string& text) {
    // "a\r\n\r\nb\r\n" gives "a", "" and "b": after "b" the start reaches the end of the text and
    // the loop stops.
    std::vector<std::string> lines;
    size_t start = 0;
    const size_t n = text.size();
    while (start < n) {
        size_t end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n') ++end;
        lines.push_back(text.substr(start, end - start));
        // CR is tested before LF so that the pair counts as one line break; LF followed by CR
        // counts as two.
        if (end < n && text[end] == '\r') ++end;
        if (end < n && text[end] == '\n') ++end;
        start = end;
    }
    return lines;
}

// The last backslash that is a character of its own: in a double-byte code page the byte 0x5C
// may be the second half of a character ("\x95\x5C"), which key names often hold. "/" is an
// ordinary character of key names.
size_t LastBackslash(const std::string& text, unsigned codePage) {
    // The scan runs forward because a trailing byte can only be recognised by the lead byte before
    // it. In code page 932, "A\" followed by the bytes 95 5C gives 1: the lead byte at 2 makes the
    // loop skip the 5C at 3.
    size_t last = std::string::npos;
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsLeadByte(text[i], codePage))
            ++i;
        else if (text[i] == '\\')
            last = i;
    }
    return last;
}

bool IsRoot(const std::string& text, const char* abbreviation) {
    return SameText(text, abbreviation);
}

}  // namespace

// "HKLM\Software\App\" gives HKEY_LOCAL_MACHINE and "Software\App"; "HKLM" alone gives an empty
// subKey, which stands for the root itself. Just one trailing backslash is dropped.
void SplitRegPath(const std::string& path, HKEY& root, std::string& subKey, unsigned codePage) {
    std::string text = path;
    if (EndsWithBackslash(text, codePage)) text.pop_back();
    // A root is plain ASCII: a first 0x5C byte that ends half a character leaves no root before it.
    const size_t slash = text.find('\\');
    const std::string head = text.substr(0, slash);
    const std::string rest = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    if (IsRoot(head, "HKCR")) {
        root = HKEY_CLASSES_ROOT;
    } else if (IsRoot(head, "HKCU")) {
        root = HKEY_CURRENT_USER;
    } else if (IsRoot(head, "HKLM")) {
        root = HKEY_LOCAL_MACHINE;
    } else if (IsRoot(head, "HKU")) {
        root = HKEY_USERS;
    } else {
        // Without one of the four abbreviations the whole text is a key below HKEY_CURRENT_USER,
        // so "Software\App" needs no root. A path with a leading backslash also ends here and
        // keeps that backslash, which RegDeleteKey checks for.
        root = HKEY_CURRENT_USER;
        subKey = text;
        return;
    }
    subKey = rest;
}

void SplitRegKeyName(const std::string& keyPath, std::string& parentPath, std::string& name,
                     unsigned codePage) {
    // "Software\App\Settings" gives "Software\App" and "Settings". A name without a backslash has
    // an empty parent, which RegDeleteKey then opens as the root itself.
    const size_t slash = LastBackslash(keyPath, codePage);
    parentPath = slash == std::string::npos ? std::string() : keyPath.substr(0, slash);
    name = slash == std::string::npos ? keyPath : keyPath.substr(slash + 1);
}

// A missing key or value gives 0, which is also the number of REG_NONE, so the two cannot be told
// apart here.
uint32_t RegValueType(const std::string& path, const std::string& valueName) {
    RegKey key;
    DWORD type = 0;
    if (!OpenKey(path, KEY_READ, key) || RegQueryValueExA(key.Get(), valueName.c_str(), nullptr,
                                                          &type, nullptr, nullptr) != ERROR_SUCCESS)
        return 0;
    return type;
}

// Counts the stored bytes, including a text's terminating zero if it was stored. An empty value
// and a missing one both give 0.
uint32_t RegValueSize(const std::string& path, const std::string& valueName) {
    RegKey key;
    DWORD size = 0;
    if (!OpenKey(path, KEY_READ, key) || RegQueryValueExA(key.Get(), valueName.c_str(), nullptr,
                                                          nullptr, nullptr, &size) != ERROR_SUCCESS)
        return 0;
    return size;
}

bool RegReadRaw(const std::string& path, const std::string& valueName, void* buffer, uint32_t size,
                uint32_t* bytesRead) {
    RegKey key;
    // Goes in as the room in buffer and comes back as the number of bytes stored. A value larger
    // than size makes the call fail, and bytesRead is then left untouched.
    DWORD stored = size;
    if (!OpenKey(path, KEY_READ, key) ||
        RegQueryValueExA(key.Get(), valueName.c_str(), nullptr, nullptr, static_cast<BYTE*>(buffer),
                         &stored) != ERROR_SUCCESS)
        return false;
    if (bytesRead != nullptr) *bytesRead = stored;
    return true;
}

// False means just one thing: the text is there but WideToAnsiExact could not convert it. A
// missing key, a missing value or a type other than text gives true with an empty text.
bool RegReadExactText(const std::string& path, const std::string& valueName, std::string& text) {
    text.clear();
    RegKey key;
    if (!OpenKey(path, KEY_READ, key)) return true;
    const std::wstring name = AnsiToWide(valueName);
    DWORD type = 0, size = 0;
    LONG rc = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, nullptr, &size);
    // Windows 9x has the wide registry functions only as stubs that return this error, so the ANSI
    // reader takes over.
    if (rc == ERROR_CALL_NOT_IMPLEMENTED) {
        text = RegReadText(path, valueName);
        return true;
    }
    std::vector<unsigned char> data;
    while (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA) {
        // The extra character keeps the buffer from being empty for a value of no bytes. It is not
        // counted in size, so the call still sees the stored length.
        data.resize(size + sizeof(wchar_t));
        rc = RegQueryValueExW(key.Get(), name.c_str(), nullptr, &type, data.data(), &size);
        if (rc == ERROR_SUCCESS) break;
    }
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return true;
    // The division drops an odd last byte: 7 bytes give 3 characters, and 6 bytes are copied.
    std::wstring wide(size / sizeof(wchar_t), L'\0');
    if (!wide.empty()) std::memcpy(wide.data(), data.data(), wide.size() * sizeof(wchar_t));
    // The text ends at its first zero, as RegReadText reads it.
    const size_t zero = wide.find(L'\0');
    if (zero != std::wstring::npos) wide.resize(zero);
    if (WideToAnsiExact(wide, text)) return true;
    text.clear();
    return false;
}

// A text that cannot be converted exactly comes back empty, just like a missing one; callers that
// must tell them apart need RegReadExactText.
std::string RegReadPath(const std::string& path, const std::string& valueName) {
    std::string text;
    return RegReadExactText(path, valueName, text) ? text : std::string();
}

// Turns each supported type into text that RegWriteTyped can take back with the same type. The
// default is returned for a value that cannot be read and for other types.
std::string RegReadText(const std::string& path, const std::string& valueName,
                        const std::string& defaultValue) {
    DWORD type = 0;
    std::vector<unsigned char> data;
    if (!ReadValue(path, valueName, type, data)) return defaultValue;
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ: {
            // The text ends at its first zero: programs often store the size of their whole
            // buffer, and what lies behind the zero is no part of the text.
            const auto* bytes = reinterpret_cast<const char*>(data.data());
            // The size bounds the search because a stored text need not end with a zero.
            size_t n = 0;
            while (n < data.size() && bytes[n] != '\0') ++n;
            return std::string(bytes, n);
        }
        case REG_BINARY: {
            static const char kDigits[] = "0123456789ABCDEF";
            std::string text;
            text.reserve(data.size() * 2);
            // High digit first, two digits a byte and no separators: the bytes 0F A0 give "0FA0".
            for (unsigned char b : data) {
                text += kDigits[b >> 4];
                text += kDigits[b & 15];
            }
            return text;
        }
        case REG_DWORD:
            // The number is read a second time; should that fail, the default text counts,
            // converted to a number, or 0 if it is none.
            return std::to_string(RegReadNumber(path, valueName, StrToUInt32Def(defaultValue, 0)));
        case REG_MULTI_SZ: {
            size_t n = data.size();
            // Removes the last string's zero and the one that ends the list, so that neither
            // becomes a line break. The five bytes "a", 0, "b", 0, 0 shrink to three and give
            // "a\r\nb".
            for (int i = 0; i < 2 && n > 0 && data[n - 1] == 0; ++i) --n;
            std::string text;
            text.reserve(n + n / 4);
            for (size_t i = 0; i < n; ++i) {
                if (data[i] == 0)
                    text += "\r\n";
                else
                    text += static_cast<char>(data[i]);
            }
            return text;
        }
        default:
            return defaultValue;
    }
}

// The type is not checked: a value of up to four bytes is taken as a little-endian number, so the
// two bytes 05 01 give 261. A longer value does not fit the buffer and gives the default.
uint32_t RegReadNumber(const std::string& path, const std::string& valueName,
                       uint32_t defaultValue) {
    // Zero-filled so that a shorter stored value reads as its own bytes, not mixed with garbage.
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (!RegReadRaw(path, valueName, bytes, sizeof bytes)) return defaultValue;
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Unlike RegReadNumber this goes by the stored type, so a count kept as decimal text or as short
// binary data is read by its meaning.
uint32_t RegReadCounter(const std::string& path, const std::string& valueName,
                        uint32_t defaultValue) {
    DWORD type = 0;
    std::vector<unsigned char> data;
    if (!ReadValue(path, valueName, type, data)) return defaultValue;
    switch (type) {
        case REG_DWORD:
            return RegReadNumber(path, valueName, defaultValue);
        case REG_SZ:
        case REG_EXPAND_SZ: {
            const auto* bytes = reinterpret_cast<const char*>(data.data());
            size_t n = 0;
            while (n < data.size() && bytes[n] != '\0') ++n;
            const std::string text = Trim(std::string_view(bytes, n));
            // Plain digits only: "12" goes on to the conversion, while "-3" or "$1F" gives the
            // default.
            if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
                return defaultValue;
            return StrToUInt32Def(text, defaultValue);
        }
        case REG_BINARY: {
            if (data.empty() || data.size() > 4) return defaultValue;
            uint32_t value = 0;
            // Starts at the last byte because the lowest comes first: 10 27 gives 0x27, then
            // 0x2710, which is 10000.
            for (size_t i = data.size(); i-- > 0;) value = (value << 8) | data[i];
            return value;
        }
        default:
            return defaultValue;
    }
}

// Only the number 1 is true; a stored 2 reads as false. The default applies when RegReadNumber
// cannot read the value.
bool RegReadFlag(const std::string& path, const std::string& valueName, bool defaultValue) {
    return RegReadNumber(path, valueName, defaultValue ? 1 : 0) == 1;
}

bool RegReadBinary(const std::string& path, const std::string& valueName,
                   std::vector<unsigned char>& data) {
    DWORD type = 0;
    // Read into a vector of its own so that data keeps its contents on failure. Values of any type
    // are accepted.
    std::vector<unsigned char> read;
    if (!ReadValue(path, valueName, type, read)) return false;
    data = std::move(read);
    return true;
}

// True with no names means that the key has no subkeys to list; false means that it could not be
// opened.
bool RegListSubkeys(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    RegKey key;
    if (!OpenKey(path, KEY_READ, key)) return false;
    char name[1025];
    for (DWORD index = 0;; ++index) {
        // Set anew each round, since the call replaces it with the length of the name it found.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return true;
}

// Replaces an existing value together with its type, whatever that was.
bool RegWriteRaw(const std::string& path, const std::string& valueName, uint32_t type,
                 const void* data, uint32_t size) {
    RegKey key;
    return CreateKey(path, key) &&
           RegSetValueExA(key.Get(), valueName.c_str(), 0, type, static_cast<const BYTE*>(data),
                          size) == ERROR_SUCCESS;
}

bool RegWriteText(const std::string& path, const std::string& valueName, const std::string& text) {
    // The added 1 stores the terminating zero, which belongs to the data of a REG_SZ value.
    return RegWriteRaw(path, valueName, REG_SZ, text.c_str(),
                       static_cast<uint32_t>(text.size() + 1));
}

bool RegWriteTextList(const std::string& path, const std::string& valueName,
                      const std::vector<std::string>& lines) {
    std::string data;
    for (const std::string& line : lines) {
        data += line;
        data += '\0';
    }
    // The list ends with a zero of its own: "a" and "b" are stored as 61 00 62 00 00. No lines at
    // all give a single zero.
    data += '\0';
    return RegWriteRaw(path, valueName, REG_MULTI_SZ, data.data(),
                       static_cast<uint32_t>(data.size()));
}

bool RegWriteNumber(const std::string& path, const std::string& valueName, uint32_t value) {
    return RegWriteRaw(path, valueName, REG_DWORD, &value, sizeof value);
}

// Spaces may stand anywhere, a pair with a character that is no hexadecimal digit becomes a zero
// byte, and a single digit left at the end is dropped: "0A fF 3" stores 0A FF.
bool RegWriteBinary(const std::string& path, const std::string& valueName,
                    const std::string& hexText) {
    std::string digits;
    digits.reserve(hexText.size());
    for (char c : hexText)
        if (c != ' ') digits += c;
    std::vector<unsigned char> bytes;
    bytes.reserve(digits.size() / 2);
    // Written as i + 1 < size because size - 1 would wrap round to a huge number for an empty
    // text.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        const int high = HexDigit(digits[i]);
        const int low = HexDigit(digits[i + 1]);
        bytes.push_back(high < 0 || low < 0 ? 0 : static_cast<unsigned char>(high * 16 + low));
    }
    return RegWriteRaw(path, valueName, REG_BINARY, bytes.data(),
                       static_cast<uint32_t>(bytes.size()));
}

// The counterpart of RegReadText. A type not listed here writes nothing and gives false; a
// REG_DWORD text that is no number is written as 0.
bool RegWriteTyped(const std::string& path, const std::string& valueName, uint32_t type,
                   const std::string& text) {
    switch (type) {
        case REG_SZ:
            return RegWriteText(path, valueName, text);
        case REG_EXPAND_SZ:
            // Kept expandable: readers expand "%SystemRoot%" and the like only in such values.
            return RegWriteRaw(path, valueName, REG_EXPAND_SZ, text.c_str(),
                               static_cast<uint32_t>(text.size() + 1));
        case REG_BINARY:
            return RegWriteBinary(path, valueName, text);
        case REG_DWORD:
            return RegWriteNumber(path, valueName, StrToUInt32Def(text, 0));
        case REG_MULTI_SZ:
            return RegWriteTextList(path, valueName, SplitLines(text));
        default:
            return false;
    }
}

bool RegDeleteValue(const std::string& path, const std::string& valueName) {
    RegKey key;
    // Opened rather than created, so that deleting from a missing key does not bring the key into
    // being.
    return OpenKey(path, KEY_WRITE, key) &&
           RegDeleteValueA(key.Get(), valueName.c_str()) == ERROR_SUCCESS;
}

// Without recursive, a key that still has subkeys is kept: NT-based systems refuse to delete it,
// and the check for Windows 9x below does the same there.
bool RegDeleteKey(const std::string& path, bool recursive) {
    HKEY root;
    std::string subKey;
    SplitRegPath(path, root, subKey);
    // The system reads an empty key name as the parent key itself, and a path that starts with a
    // backslash names no key at all (opening it fails); deleting the parent or a key below the
    // root instead would remove what the path does not name.
    if (subKey.empty() || subKey.front() == '\\' || EndsWithBackslash(subKey)) return false;

    if (recursive) {
        // All names are collected before the first deletion, because deleting during an
        // enumeration shifts the indexes and would skip keys. The results of the child deletions
        // are not looked at: on NT-based systems a child that remains makes the final deletion
        // fail.
        std::vector<std::string> children;
        RegListSubkeys(path, children);
        const std::string prefix = ExcludeTrailingBackslash(path);
        for (const std::string& child : children) RegDeleteKey(prefix + '\\' + child, true);
    } else if (IsWin9x()) {
        // RegDeleteKey there removes a key with everything below it, keys of other programs
        // included.
        RegKey key;
        // Room for one character is enough to learn whether a subkey exists: a longer name gives
        // ERROR_MORE_DATA, which also differs from ERROR_NO_MORE_ITEMS and so stops the deletion.
        char child[2];
        DWORD length = sizeof child;
        if (OpenKey(path, KEY_READ, key)) {
            const LONG rc =
                RegEnumKeyExA(key.Get(), 0, child, &length, nullptr, nullptr, nullptr, nullptr);
            if (rc != ERROR_NO_MORE_ITEMS) return false;
        }
    }

    // The key is deleted by its last name through its opened parent: "Software\App" opens
    // "Software" below the root and deletes "App". The root was split off before, so a key
    // directly below it has an empty parentPath.
    std::string parentPath;
    std::string name;
    SplitRegKeyName(subKey, parentPath, name);
    RegKey parent;
    return RegOpenKeyExA(root, parentPath.c_str(), 0, KEY_WRITE, parent.Out()) == ERROR_SUCCESS &&
           parent && RegDeleteKeyA(parent.Get(), name.c_str()) == ERROR_SUCCESS;
}
