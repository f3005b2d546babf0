// The uninstaller's main flow: finding the log, the rights check, the installation's entry, the
// wizard or silence, the removal, the clean-up, self-removal and the restart at exit.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class IRemovalUi;

// The interactive part, implemented by the wizard. The main flow works without one in silent
// mode; without "/s" it needs one.
class IUninstallWizard {
  public:
    virtual ~IUninstallWizard() = default;
    // The pages up to the choice: kPageNext to go on, kPageCancel when the user cancelled. Sets
    // Mode, RemoveData and SetupFile of Uninstaller().
    virtual int32_t RunWizard() = 0;
    // The progress page and the shared-file question, for the removal.
    virtual IRemovalUi& RemovalUi() = 0;
    // DLG_REBOOT, where the user may decline (clearing RebootNeeded).
    virtual void ShowRebootPage() = 0;
    // DLG_UNINSTALLSUCCEEDED.
    virtual void ShowSucceededPage() = 0;
    // An error box with the message-box caption, as the page framework shows it.
    virtual void ShowError(const std::string& text) = 0;
    // Clean-up: destroys the page still on screen.
    virtual void DestroyPages() = 0;
};

// The whole run; returns the process exit code (kvCommandLine.h: 0 success, 3010 success with a
// restart left to the caller, -1 failure or cancel, 29 report not written, 87 switches misused).
// args are the command-line arguments without the program name; the switches are read by
// ParseCommandLine. wizard may be null: then only silent mode and the preview work, and
// otherwise an error box says so. With "/log=FILE" the report is written as the run ends,
// whatever its outcome.
int UninstallMain(const std::vector<std::string>& args, IUninstallWizard* wizard);

// True when name can be the name of one registry key: not empty, at most 255 characters, no
// backslash (which would make it a path to another key) and no control character.
bool IsOneKeyName(std::string_view name);
// True when some argument is "/s" or "-s" in any case.
bool HasSilentSwitch(const std::vector<std::string>& args);
// The log to use: the first of args (the arguments that are no switch) that, expanded to a full path, names a file with a
// non-empty Strings/AppID; else programFolder + "install.log" when it passes; else empty.
std::string FindInstallLog(const std::vector<std::string>& args, const std::string& programFolder);

// The repair branch: starts SetupFile through the shell with "-repair " + AppID, shown
// normally, without waiting, then pauses one second. False when the shell refused it.
bool StartRepair();

// Creates the hidden main window (class "TWUninstallMainWindow", caption Strings/1 set later)
// into Uninstaller().MainWindow; shows "Cannot register main window class!" when the class
// cannot be registered (not in silent mode) and leaves MainWindow null.
void CreateMainWindow();

// An error box: caption "Tarnwick Uninstaller", stop icon, task-modal, in the foreground, owned
// by the main window's last active popup. Shown in silent mode too.
void ShowErrorBox(const std::string& text);

// Platform pieces a test replaces: the rights check and the restart request.
extern bool (*IsAdministratorHook)();
extern bool (*RestartWindowsHook)();
