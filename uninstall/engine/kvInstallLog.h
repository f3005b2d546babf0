// Reading the installation log "install.log": the text lookup, the line forms of the action
// sections (names, path keys, field lists, registry value paths) and the typed readings of the
// identity and display settings. The log comes from outside: every function here accepts any
// text and falls back to the stated defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "kvIniFile/kvIniFile.h"
#include "support/kvStrings.h"

// Section names of the log: the texts and display settings, and the action sections (the order in
// which the removal undoes them is engine/kvSections.cpp).
namespace LogSection {
inline constexpr const char* Strings = "Strings";
inline constexpr const char* Display = "Display";
inline constexpr const char* PreRunApp = "PreRunApp";
inline constexpr const char* SharedFiles = "SharedFiles";
inline constexpr const char* SharedAssemblies = "SharedAssemblies";
inline constexpr const char* Shortcuts = "Shortcuts";
inline constexpr const char* AddReg = "AddReg";
inline constexpr const char* CreateKeys = "CreateKeys";
inline constexpr const char* AddIni = "AddIni";
inline constexpr const char* EnvVars = "EnvVars";
inline constexpr const char* RegFonts = "RegFonts";
inline constexpr const char* RegServers = "RegServers";
inline constexpr const char* DataFiles = "DataFiles";
inline constexpr const char* CopyFiles = "CopyFiles";
inline constexpr const char* DataFolders = "DataFolders";
inline constexpr const char* CreateDirs = "CreateDirs";
inline constexpr const char* RunApp = "RunApp";
}  // namespace LogSection

// Opens a log read-only with all four parsing options. A missing file gives an empty object;
// a file that cannot be opened raises EInOutError ("Cannot open file <name>"). A log saved as
// UTF-16 or UTF-8 is read through its conversion to ANSI; when a character of it has no exact
// form there, the log's HeldExactly() is false and it must not be acted on.
std::unique_ptr<TkvIniFile> OpenInstallLog(const std::string& fileName);
// A file counts as a log only when Strings/AppID is non-empty.
bool IsInstallLog(TkvIniFile& log);
// True when fileName (relative names taken from the working folder) exists and is a log
// (false, never an exception, otherwise).
bool FileIsInstallLog(const std::string& fileName);

// The text lookup: ReadString with the default, then every "||" becomes a CR.
std::string LogText(TkvIniFile& log, const std::string& section, const std::string& key,
                    const std::string& def = std::string());
// True only when the whole stored text is exactly "1" (read without the "||" replacement):
// AdminRights, ForceRemoveDataFiles.
bool LogFlagIsOne(TkvIniFile& log, const std::string& section, const std::string& key,
                  bool def = false);
// True when the text's first character is "1": ShowTitle, ShowSubtitle.
bool TextStartsWithOne(std::string_view text);

// The lines of a section in file order; an empty list when the section is missing.
const TStrings& LogSectionLines(TkvIniFile& log, const std::string& section);

// Line forms. name: the text before the first "="; value: the text after it (empty without
// one); path key: the text before the last "=" (the whole line without one).
std::string LineName(std::string_view line);
std::string LineValue(std::string_view line);
std::string PathKey(std::string_view line);
// For lines whose name part may hold quoted runs (AddReg, AddIni): split at the first "=" that
// stands outside quotes, so a quoted value name or field may contain "=". Only a quote at the
// start or right after a backslash or comma opens a run here, so an apostrophe inside a name
// ("Tom's Tools") quotes nothing. Without such quotes this is the first "=".
void SplitQuotedNameValue(std::string_view line, std::string& name, std::string& value);

// A field list: split at commas outside quoted runs (a run opens at ' or " and closes at the
// next quote of the same kind; a quote that no quote of its kind follows is an ordinary
// character); fields starting with ' are unquoted (ExtractQuotedStr). An empty value gives one
// empty field.
TStrings SplitFieldList(std::string_view value);
// A field that is a file or folder name: a leading double-quoted run unquoted.
std::string UnquoteFileName(std::string_view field);
// Split at every comma, no quote handling (EnvVars).
TStrings SplitPlainList(std::string_view value);
// Field index (0-based) as text, or "" when missing.
std::string Field(const TStrings& fields, size_t index);
// Field index as a number (decimal or "$" hexadecimal, surrounding blanks ignored); def when
// missing, empty or unconvertible.
int32_t FieldNumber(const TStrings& fields, size_t index, int32_t def);

// AddReg name part: key path and value name (after the last backslash outside quotes,
// unquoted like a field; empty = the key's default value). A quoted run opens only right after
// a backslash, where a quoted value name begins. False when there is no backslash outside
// quotes.
struct TRegValuePath {
    std::string KeyPath;
    std::string ValueName;
};
// codePage: that of the text (0: the system's ANSI code page), in which a backslash byte may be
// the second half of a double-byte character.
bool SplitRegValuePath(std::string_view namePart, TRegValuePath& path, unsigned codePage = 0);

// AddReg value: field 1 type (0 or empty: delete the value), field 2 data with "||" -> CR LF.
struct TAddRegData {
    int32_t Type = 0;
    std::string Data;
};
// codePage: that of the log (0: the system's ANSI code page), whose double-byte characters may
// end in a "|" byte.
TAddRegData ParseAddRegValue(std::string_view value, unsigned codePage = 0);

// A whole AddReg line.
struct TAddRegEntry {
    std::string NamePart;  // shown in the status line
    bool Valid = false;    // the name part has a key path and a value name
    TRegValuePath Path;
    TAddRegData Value;
};
TAddRegEntry ParseAddRegLine(std::string_view line);

// A whole AddIni line: "INI file, section, key = value". An empty value means: delete the key.
struct TAddIniEntry {
    std::string File;  // unquoted file name
    std::string Section;
    std::string Key;
    std::string Value;
};
TAddIniEntry ParseAddIniLine(std::string_view line);

// A whole EnvVars line: "name = scope, items" (plain comma list).
struct TEnvVarEntry {
    std::string Name;
    bool Machine = false;  // scope exactly "1"
    std::string Items;     // ";"-separated parts to take out; empty deletes the variable
};
TEnvVarEntry ParseEnvVarLine(std::string_view line);

// The seven program fields of PreRunApp and RunApp.
struct TProgramFields {
    std::string Program;  // double quotes removed
    std::string Parameters;
    std::string Folder;
    int32_t Window = 1;          // 0 hidden, 1 normal, 2 maximised, 3 minimised without activation
    std::string Status;          // double quotes removed
    int32_t Wait = 1;            // 1 wait until it ends, 0 start it and go on
    int32_t FailOnExitCode = 1;  // 1: a non-zero exit code is a failure (only when waiting)
};
TProgramFields ParseProgramFields(std::string_view value);

// A font as the log writes it: "face,size,colour,styles".
struct TFontSpec {
    std::string Face;
    int32_t Size = 8;
    uint32_t Color = 0;  // colour reference 0x00BBGGRR
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    // "S" is accepted in the styles; fonts built from such a text never strike out.
    bool StrikeOut = false;
};
TFontSpec ParseFontSpec(std::string_view spec);

// Section Display, with the defaults of a log that lacks a key.
struct TDisplaySettings {
    std::string DialogFont = "MS Sans Serif,8";
    std::string TitleFont = "MS Sans Serif,10,0,B";
    std::string SubtitleFont = "MS Sans Serif,8";
    bool ShowTitle = true;
    bool ShowSubtitle = true;  // painted only together with ShowTitle
    int32_t Charset = 1;
    uint32_t ProgressColor = 12692902;
    bool ForceRemoveDataFiles = false;
};
TDisplaySettings ReadDisplaySettings(TkvIniFile& log);
