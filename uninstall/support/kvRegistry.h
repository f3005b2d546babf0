// Registry access by path text: "HKCR", "HKCU", "HKLM" or "HKU", a backslash, then the subkey
// path. Any other root (or none) means the current user with the whole text as subkey path.
// Value names are separate texts; the empty name is the key's default value.
//
// None of these functions throws: failures give false, 0, an empty result or the caller's
// default.
#pragma once

// The Win32 headers define RegDeleteValue and RegDeleteKey as macros for their A/W forms. They
// are included here once, before our own functions of the same names are declared, and the
// macros are removed, so that every unit sees one and the same name whatever it includes later.
#include <windows.h>
#undef RegDeleteValue
#undef RegDeleteKey

#include <cstdint>
#include <string>
#include <vector>

// Registry value types the uninstaller converts to and from text.
constexpr uint32_t kRegText = REG_SZ;               // 1
constexpr uint32_t kRegExpandText = REG_EXPAND_SZ;  // 2
constexpr uint32_t kRegBinary = REG_BINARY;         // 3
constexpr uint32_t kRegNumber = REG_DWORD;          // 4
constexpr uint32_t kRegTextList = REG_MULTI_SZ;     // 7

// Splits a registry path into its root key and subkey path (empty for the root itself). In a
// double-byte code page (codePage 0: the system's ANSI code page) a 0x5C byte that ends a
// two-byte character is no backslash, so "...\\\x95\x5C" keeps its last character.
void SplitRegPath(const std::string& path, HKEY& root, std::string& subKey, unsigned codePage = 0);
// Splits a key path at its last backslash into the parent's path and the key's own name (the
// whole text and an empty parent when it has none), double-byte aware as SplitRegPath.
void SplitRegKeyName(const std::string& keyPath, std::string& parentPath, std::string& name,
                     unsigned codePage = 0);

uint32_t RegValueType(const std::string& path, const std::string& valueName);
uint32_t RegValueSize(const std::string& path, const std::string& valueName);

// Reads up to size bytes of the value's data into buffer; bytesRead (when given) receives the
// number of bytes stored. False when the key or value is missing or the buffer is too small.
bool RegReadRaw(const std::string& path, const std::string& valueName, void* buffer, uint32_t size,
                uint32_t* bytesRead = nullptr);

// The value as text, by its current type: texts up to their first zero, binary data as
// upper-case hexadecimal pairs, numbers as unsigned decimal, text lists as lines separated by
// CR LF. The default for a missing value or one of another type.
std::string RegReadText(const std::string& path, const std::string& valueName,
                        const std::string& defaultValue = std::string());
// A text value (REG_SZ or REG_EXPAND_SZ) that names a file, read as the registry holds it: the
// empty text when it is missing or has characters the ANSI code page cannot hold exactly (the
// ANSI read would give "?" or a best-fit look-alike of "\" or "/", naming another file).
// Windows 95, 98 and Me keep the registry in the code page itself; there the ANSI read is exact.
std::string RegReadPath(const std::string& path, const std::string& valueName);
// The same for any text value: false (text empty) when the value has characters the ANSI code
// page cannot hold exactly, true otherwise (text empty for a missing value or another type).
bool RegReadExactText(const std::string& path, const std::string& valueName, std::string& text);

uint32_t RegReadNumber(const std::string& path, const std::string& valueName,
                       uint32_t defaultValue = 0);
// A use counter (SharedDLLs): programs store it as a number, but also as text ("2") or as binary
// data of up to four bytes (least significant first); each reads as that number. The default
// for a missing value, another type, or a text that is no number.
uint32_t RegReadCounter(const std::string& path, const std::string& valueName,
                        uint32_t defaultValue = 0);
bool RegReadFlag(const std::string& path, const std::string& valueName, bool defaultValue = false);
bool RegReadBinary(const std::string& path, const std::string& valueName,
                   std::vector<unsigned char>& data);

// Replaces names by the key's subkey names in index order; false (and names empty) when the key
// cannot be opened.
bool RegListSubkeys(const std::string& path, std::vector<std::string>& names);

// Opens or creates the key, with any missing parents, and stores the value.
bool RegWriteRaw(const std::string& path, const std::string& valueName, uint32_t type,
                 const void* data, uint32_t size);
bool RegWriteText(const std::string& path, const std::string& valueName, const std::string& text);
bool RegWriteTextList(const std::string& path, const std::string& valueName,
                      const std::vector<std::string>& lines);
bool RegWriteNumber(const std::string& path, const std::string& valueName, uint32_t value);
// hexText: pairs of hexadecimal digits, spaces anywhere; a pair that is not hexadecimal stores 0
// and an odd last digit is ignored.
bool RegWriteBinary(const std::string& path, const std::string& valueName,
                    const std::string& hexText);
// Stores text as a value of the given type, converted the way RegReadText renders it; each text
// type keeps its own type. False for any type other than 1, 2, 3, 4 and 7.
bool RegWriteTyped(const std::string& path, const std::string& valueName, uint32_t type,
                   const std::string& text);

bool RegDeleteValue(const std::string& path, const std::string& valueName);
// Deletes the key; with recursive, its whole subtree first. Without it, a key that still has
// subkeys is not deleted (false) in both families: Windows 95, 98 and Me would take the
// subtree with it, so there such a key is refused before the system is asked.
// A path that names a root key itself, ends in an empty name ("...\key\\") or has an empty
// first part ("\key", "HKCU\\key") names no key to delete: nothing is deleted.
bool RegDeleteKey(const std::string& path, bool recursive);
