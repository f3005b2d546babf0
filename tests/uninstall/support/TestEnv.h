// Where a test program finds things inside its private Wine prefix (see ../README.md).
#pragma once

#include <string>

// C:\tests: the test program, the helper programs of tests/uninstall/programs, fixtures\.
std::string TestDir();
// C:\tests\fixtures\<relative> (a copy of tests/uninstall/fixtures).
std::string FixturePath(const std::string& relative);
// C:\tests\<name>: a helper program such as "exit_code.exe".
std::string ProgramPath(const std::string& name);
// A new empty folder (with trailing backslash) under C:\tests\scratch, unique per call.
std::string ScratchDir();
// IsWin9x(): true when GetVersionExA reports the Windows 95/98/Me family. The uninstaller's own
// answer, so a test and the code under test can never disagree about the family.
#include "support/kvVersion.h"

// Whole-file helpers on real files; ReadFileBytes gives "" for a missing file.
std::string ReadFileBytes(const std::string& path);
bool WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// A file or a folder.
bool EntryExists(const std::string& path);
// Creates path ("C:\\a\\b") and every folder above it that is missing.
void MakeDirs(const std::string& path);
// Runs a command line to its end (two minutes at most); the full 32-bit exit code, or -2 when it
// did not start.
long RunCommand(const std::string& commandLine);

// Log texts varied for one test: without the section of that name, or with the whole line
// "from" (without its line end) replaced by "to".
std::string WithoutSection(std::string log, const std::string& name);
std::string WithLine(std::string log, const std::string& from, const std::string& to);

// A text as a file in another encoding would hold it: UTF-16 with its byte-order mark (little or
// big endian), or UTF-8 with or without one.
std::string Utf16FileBytes(const std::wstring& text, bool littleEndian = true);
std::string Utf8FileBytes(const std::wstring& text, bool withMark);
