// The uninstaller's one program-wide state. The interface thread fills it before the removal
// starts; while the removal runs the worker thread writes it and the interface thread only
// services messages, so nothing here is locked.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/kvInstallLog.h"
#include "engine/kvReport.h"
#include "kvIniFile/kvIniFile.h"
#include "support/kvFolderGuard.h"
#include "support/kvStrings.h"

class IRemovalUi;

// What the user chose on the start page.
enum TUninstallMode : int32_t {
    kModeUninstall = 0,
    kModeRepair = 1,
    kModeNone = 2,
};

// Page results of the wizard's page loop.
enum TPageResult : int32_t {
    kPageRunning = 0,
    kPageBack = 101,
    kPageNext = 102,
    kPageCancel = 103,
};

// Keys of the log's Strings section that the engine shows.
enum TLogText : int {
    kTextMainCaption = 1,
    kTextNeedsAdmin = 3,
    kStatusFile = 10,
    kStatusRegValue = 11,
    kStatusRegKey = 12,
    kStatusIni = 13,
    kStatusShortcut = 14,
    kStatusFolder = 15,
    kStatusServer = 16,
    kStatusFont = 17,
    kStatusShared = 18,
    kStatusAssembly = 19,
    kStatusEnvVar = 20,
};

// A line of the log that the removal refused to carry out, and the guard's rule that refused it
// (GuardRuleText gives the reason to print).
struct TRefusal {
    std::string Kind;    // what the line names: "file", "file mask", "folder", "variable"...
    std::string Target;  // as the log names it
    TGuardRule Rule = TGuardRule::kAllowed;
};

struct TUninstallState {
    TUninstallState();
    TUninstallState(const TUninstallState&) = delete;
    TUninstallState& operator=(const TUninstallState&) = delete;

    std::string ProgramFolder;       // folder of the running program, with trailing backslash
    std::string LogFile;             // full path of the log in use
    std::string AppID;               // Strings/AppID
    std::string UninstallKey;        // registry path of the installation's entry (HKCU or HKLM)
    std::string SilentSettingsFile;  // value SilentSettings of that entry
    std::string SetupFile;           // the setup program a repair starts (set by the wizard)

    bool Silent = false;        // "/s" or "-s": no window at all
    bool RemoveData = true;     // DataFiles and DataFolders go too
    bool RebootNeeded = false;  // some change takes effect only after a restart
    int32_t Mode = kModeUninstall;
    bool Preview = false;     // "/preview": every decision made, nothing changed, no program run
    bool NoRestart = false;   // "/norestart": a needed restart is left to the caller (exit 3010)
    std::string ProductName;  // DisplayName of the entry, else Strings/1: for the report

    // What the run did, line by line, when "/log=FILE" asked for it.
    TRemovalReport Report;

    // Hidden owner window of pages and message boxes, and the owner of programs run and waited
    // for; may be null when its class could not be registered.
    HWND MainWindow = nullptr;

    // The log, read-only; owned here and freed at clean-up.
    std::unique_ptr<TkvIniFile> Log;
    TDisplaySettings Display;

    // The removal's line lists. SectionLines holds the lines of the section being processed,
    // reloaded by each action (LoadSectionLines). KeptShared holds the SharedFiles lines whose
    // files must stay; after changing it call KeptSharedChanged, and look names up with
    // IsKeptShared (hashed, so a lookup per log line costs the same for any log size).
    TStrings SectionLines;
    TStrings KeptShared;

    // What the removal refused, in the order met; emptied when a removal starts.
    std::vector<TRefusal> Refusals;
    void Refuse(std::string kind, std::string target, TGuardRule rule);

    // Progress of the removal.
    double TotalSteps = 0;
    int32_t StepsDone = 0;
    int32_t Stage = 0;

    // Where the removal reports and asks; set before the worker starts, never null while it
    // runs (silent mode uses a reporter without windows).
    IRemovalUi* Ui = nullptr;

    // True when path (a path key) is the name of a line of KeptShared, ignoring case.
    bool IsKeptShared(std::string_view path);
    void KeptSharedChanged();

    // SectionLines := the lines of the log's section (empty when the log or section is missing).
    void LoadSectionLines(const char* section);
    // Strings/<id> of the log with "||" as CR; empty when missing.
    std::string LogString(int id);

  private:
    TLineNameIndex KeptSharedIndex_{KeptShared};
};

// The one instance.
TUninstallState& Uninstaller();
