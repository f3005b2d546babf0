// INI file access through a cache that keeps one TkvIniFile per file, so that a file edited by
// many log entries is read once and written back once, by FlushIniFiles.
//
// A file named without a folder lies in the Windows directory. Reads open a file read-only; the
// first write or deletion reopens it writable, and from then on the file stays open and locked
// against other writers until FlushIniFiles.
//
// Errors: a file that does not exist reads as empty. A file that exists but cannot be opened
// makes TkvIniFile throw EInOutError ("Cannot open file %s"); these functions let it propagate
// on purpose, so that the caller's top level reports it and stops, rather than silently carrying
// on without the file's entries. The cache stays consistent when that happens.
#pragma once

#include <cstdint>
#include <string>

#include "support/kvStrings.h"

std::string ReadIniString(const std::string& fileName, const std::string& section,
                          const std::string& key, const std::string& defaultValue);
// Decimal, or hexadecimal after "$"; anything else gives the default.
int32_t ReadIniInteger(const std::string& fileName, const std::string& section,
                       const std::string& key, int32_t defaultValue);
// True exactly when the stored text is "1" (unlike TkvIniFile::ReadBool, which reads a number).
bool ReadIniBool(const std::string& fileName, const std::string& section, const std::string& key,
                 bool defaultValue);
// Appends the section's key names to keys.
void ReadIniSection(const std::string& fileName, const std::string& section, TStrings& keys);
// The section's name=value lines merged over the previous contents of lines, as
// TkvIniFile::ReadSectionValues does.
void ReadIniSectionValues(const std::string& fileName, const std::string& section, TStrings& lines);
int CountIniSectionValues(const std::string& fileName, const std::string& section);

bool WriteIniString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value);
void DeleteIniKey(const std::string& fileName, const std::string& section, const std::string& key);

// Destroys every cached object, which writes its changes back, and empties the cache.
void FlushIniFiles();
