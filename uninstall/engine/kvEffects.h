// The removal's changes to the system, each made in one place. Here the engine deletes, writes
// and schedules, and records the outcome in the report where it decides it. In a preview the
// same functions decide the same way and change nothing: what they would remove is remembered,
// so that a later step of the same run sees it gone (a folder emptied by the files before it, a
// key whose subkeys went first).
#pragma once

#include <cstdint>
#include <string>

#include "engine/kvReport.h"

// Forgets what the last preview would have removed; the worker calls it as it starts.
void ResetPreview();

// Whether path names a file (not a folder) that is there and that this run has not removed.
bool FileStillThere(const std::string& path);
bool FolderStillThere(const std::string& path);

// Deletes a file the log names, read-only or not. One that is in use is scheduled for deletion
// at the next start of Windows and makes a restart needed (when even that cannot be asked for,
// the file is reported failed). Files are never scheduled with schedule false (shortcuts).
void RemoveFile(const std::string& path, TTargetKind kind, bool schedule = true);
// Deletes folder with everything in it (the guard has let it through); a folder that is not
// there is skipped.
void RemoveTree(const std::string& folder);
// Removes folder when it is empty (after what this run removed); one that still holds anything
// is kept.
void RemoveEmptyFolder(const std::string& folder);
// Notes a file that the run removes in a step of its own (the log, the settings file).
void RemoveOwnFile(const std::string& path);

// A registry value the installer added (deleted) or changed (its earlier data written back).
void RemoveRegValue(const std::string& keyPath, const std::string& valueName);
// The same, reported as another kind of target under another name (a font by its name).
void RemoveRegValue(const std::string& keyPath, const std::string& valueName, TTargetKind kind,
                    const std::string& target);
void RestoreRegValue(const std::string& keyPath, const std::string& valueName, uint32_t type,
                     const std::string& data);
// A key the installer created: deleted when it holds no other key (after what this run removed);
// with recursive, with all it holds.
void RemoveRegKey(const std::string& keyPath, bool recursive = false);

// An INI entry the installer added (deleted) or changed (its earlier value written back).
void RemoveIniEntry(const std::string& file, const std::string& section, const std::string& key);
void RestoreIniEntry(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value);

// An environment variable: deleted, or given a new value without the installer's items.
void RemoveVariable(const std::string& name, bool machine);
void RemoveVariableItems(const std::string& name, bool machine, const std::string& items);
