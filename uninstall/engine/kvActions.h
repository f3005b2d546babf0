// The removal's ordinary actions, one per log section, run by the worker in the order of
// engine/kvSections.cpp.
// Each reports through kvRemovalUi.h and takes one progress step per line; failures of single
// deletions and writes are not reported.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// PreRunApp and RunApp: runs the section's programs in order; false at the first failure.
bool RunProgramList(const char* section);
// Shortcuts: the ".lnk" and the ".pif" form of every path.
void RemoveShortcuts();
// AddReg: values written back or deleted.
void RemoveRegistryValues();
// CreateKeys: deepest first, never a subtree.
void RemoveCreatedKeys();
// AddIni through the profile cache, written back at the end.
void RemoveIniEntries();
// EnvVars, then the setting-change broadcast (NT) or a restart needed (9x).
void RemoveEnvVars();
// DataFiles, CopyFiles (unless kept shared; ".hlp" with its ".gid" and ".fts"), DataFolders,
// CreateDirs (the log first, so its folder can go).
void RemoveDataFiles();
void RemoveCopiedFiles();
void RemoveDataFolders();
void RemoveCreatedDirs();

// A ";" list split, each part trimmed, empty parts and repeats dropped (ignoring case, also as
// the file system's short form), joined with ";".
std::string NormaliseList(std::string_view list);
// list's parts that are not among items (both normalised), ignoring case.
std::string RemoveListItems(std::string_view list, std::string_view items);
// The variables the system itself depends on (Path, ComSpec, PATHEXT, windir, ...): an EnvVars
// line never deletes them, neither without items nor by taking out every item they hold.
bool IsSystemEnvVar(std::string_view name);
// path with its extension (after the last "." of the file name) replaced by ext, or ext
// appended when it has none.
std::string ChangeFileExt(std::string_view path, std::string_view ext);
