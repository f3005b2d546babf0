/*
 * Drives one uninstall run from the command line to the exit code. UninstallMain parses the
 * switches, resets the shared Uninstaller() state, finds the log and hands over to RunWithLog,
 * which opens it, checks rights, looks up the registry entry, runs the wizard unless silent or
 * previewing, and starts the removal or the repair. Failure comes back as false or as an
 * exception, and g_FlowError keeps the last error text for the report. CleanUp then drops pages,
 * log and window, FinishReport writes the file, and a restart is requested last, once the report
 * is on disk.
 */
#include "engine/kvMainFlow.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windows.h>

#include <exception>

#include "engine/kvCommandLine.h"
#include "engine/kvInstallLog.h"
#include "engine/kvRemoval.h"
#include "engine/kvRemovalUi.h"
#include "engine/kvRestart.h"
#include "engine/kvUninstallState.h"
#include "support/kvFiles.h"
#include "support/kvProfile.h"
#include "support/kvRegistry.h"
#include "support/kvSecurity.h"
#include "support/kvStrings.h"
#include "support/kvVersion.h"

bool (*IsAdministratorHook)() = IsAdministrator;
// The lambda must stay without captures: only then does it convert to a plain function pointer.
bool (*RestartWindowsHook)() = [] { return RestartWindows(); };

namespace {

constexpr const char* kMessageCaption = "Tarnwick Uninstaller";
constexpr const char* kMainWindowClass = "TWUninstallMainWindow";
constexpr const char* kUninstallRoot = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\";
// A log in Unicode whose names the ANSI functions cannot reach exactly: acted on, a look-alike
// of "\" or "/" would lead out of a folder and a "?" would match other files.
constexpr const char* kLogNotExact =
    "The installation log holds characters that this system's code page cannot show. Nothing "
    "was removed.";

// Without an exact path of its own the program finds no log beside it: a converted folder name
// could lead to another product's.
std::string ProgramFileFolder() {
    const std::string file = RunningProgramPath();
    const size_t cut = FindLastPathDelimiter(file);
    return cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
}

std::string FullPath(const std::string& path) {
    if (path.empty()) return path;
    char buffer[MAX_PATH + 1];
    char* namePart = nullptr;
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof(buffer), buffer, &namePart);
    // On success the length excludes the terminator; for a buffer too small it is the size needed,
    // which includes it. So 260 characters still pass, while 261 report 262 and give an empty
    // path, as a failure does.
    if (length == 0 || length > MAX_PATH) return std::string();
    return std::string(buffer, length);
}

std::string ComposeUninstallKey(const char* root, const std::string& appId) {
    return std::string(root) + kUninstallRoot + "Uninstall\\" + appId;
}

// Runs once a log was found, also after a failure or an exception, so each step must cope with a
// run that stopped halfway. The report that follows can no longer ask the log for texts and relies
// on ProductName and AppID, which stay in the state.
void CleanUp(IUninstallWizard* wizard) {
    TUninstallState& u = Uninstaller();
    if (wizard) wizard->DestroyPages();
    u.SectionLines.clear();
    u.KeptShared.clear();
    u.KeptSharedChanged();
    u.Log.reset();
    if (u.MainWindow) {
        DestroyWindow(u.MainWindow);
        u.MainWindow = nullptr;
    }
}

// The message that ended the run, for the report's last line.
std::string g_FlowError;

void ShowFlowError(IUninstallWizard* wizard, const std::string& text) {
    // The text is noted before it is shown. It may be g_FlowError itself, as when no log was
    // found; assigning a string to itself leaves it intact.
    g_FlowError = text;
    if (wizard) {
        wizard->ShowError(text);
    } else {
        ShowErrorBox(text);
    }
}

// Steps 4 to 14 of the run, once the log is known. False: failure.
bool RunWithLog(IUninstallWizard* wizard) {
    TUninstallState& u = Uninstaller();
    // Comes first so that later error boxes have an owner. Silent mode creates the window too but
    // never shows it.
    CreateMainWindow();
    u.Log = OpenInstallLog(u.LogFile);
    if (!u.Log->HeldExactly()) {
        g_FlowError = kLogNotExact;
        // Silent mode shows nothing here, but the text noted above still reaches the report.
        if (!u.Silent) ShowFlowError(wizard, kLogNotExact);
        return false;
    }
    u.SectionLines.clear();
    u.KeptShared.clear();
    u.KeptSharedChanged();

    u.AppID = LogText(*u.Log, LogSection::Strings, "AppID");
    // Checked before the entry is looked up and before any page, so a user without the rights
    // changes nothing. The message appears in silent mode too.
    if (LogFlagIsOne(*u.Log, LogSection::Strings, "AdminRights") && !IsAdministratorHook()) {
        ShowFlowError(wizard, u.LogString(kTextNeedsAdmin));
        return false;
    }
    // "\Other1" or "App\..\Other1" would address another product's entry, and delete it with
    // the success: an AppID that is not one key name leaves every entry alone.
    u.UninstallKey.clear();
    u.SilentSettingsFile.clear();
    if (IsOneKeyName(u.AppID)) {
        // The current user's entry wins when it has a DisplayName; otherwise the machine's key is
        // taken without a further test. UninstallKey is therefore set for each valid AppID, even
        // if neither entry exists.
        u.UninstallKey = ComposeUninstallKey("HKCU", u.AppID);
        if (RegReadText(u.UninstallKey, "DisplayName").empty()) {
            u.UninstallKey = ComposeUninstallKey("HKLM", u.AppID);
        }
        u.SilentSettingsFile = RegReadPath(u.UninstallKey, "SilentSettings");
    } else {
        u.Refuse("uninstall entry", u.AppID, TGuardRule::kNotOneKeyName);
    }
    u.ProductName =
        u.UninstallKey.empty() ? std::string() : RegReadText(u.UninstallKey, "DisplayName");
    // Reached both when the AppID was refused and when the entry has no DisplayName: the log's own
    // caption then names the product.
    if (u.ProductName.empty()) u.ProductName = u.LogString(kTextMainCaption);
    u.Display = ReadDisplaySettings(*u.Log);
    u.Display.ShowSubtitle = u.Display.ShowSubtitle && u.Display.ShowTitle;
    if (u.MainWindow) SetWindowTextA(u.MainWindow, u.LogString(kTextMainCaption).c_str());

    // A preview answers as silent mode does, so it shows no page.
    const bool pages = !u.Silent && !u.Preview;
    if (pages) {
        if (u.MainWindow) ShowWindow(u.MainWindow, SW_SHOW);
        // The wizard cannot be null here: UninstallMain ends a run that is neither silent nor a
        // preview when it has none. A cancel returns false like a failure, but leaves no error
        // text.
        if (wizard->RunWizard() != kPageNext) return false;
    }

    // Tested after the wizard, which may have changed the mode. Without pages it is still the
    // kModeUninstall that UninstallMain set.
    if (u.Mode == kModeUninstall) {
        TSilentRemovalUi silent;
        u.Ui = pages ? &wizard->RemovalUi() : static_cast<IRemovalUi*>(&silent);
        const bool removed = RunRemoval();
        // The pointer may refer to the local silent object, so it is cleared before that goes out
        // of scope.
        u.Ui = nullptr;
        if (!removed) {
            // A worker that died says so unless silent; an error it raised, always.
            if (!RemovalError().empty() && !(u.Silent && RemovalDied()))
                ShowFlowError(wizard, RemovalError());
            return false;
        }
        if (pages) {
            // With "/norestart" the restart is the caller's: nobody is asked about it.
            if (u.RebootNeeded && !u.NoRestart) wizard->ShowRebootPage();
            // Not an else: the reboot page may clear RebootNeeded. A user who declines the restart
            // therefore still gets the success page, while one who accepts sees only the reboot
            // page.
            if (!u.RebootNeeded || u.NoRestart) wizard->ShowSucceededPage();
        }
        if (!u.Preview) RemoveSelf();
    } else if (u.Mode == kModeRepair) {
        StartRepair();
    }
    return true;
}

}  // namespace

bool IsOneKeyName(std::string_view name) {
    // The longest key name the registry takes.
    if (name.empty() || name.size() > 255) return false;
    // Without the cast a signed char such as 0xE9 would count as -23 and be taken for a control
    // character; as unsigned it is 233 and passes.
    for (char c : name)
        if (c == '\\' || static_cast<unsigned char>(c) < 32) return false;
    return true;
}

bool HasSilentSwitch(const std::vector<std::string>& args) { return ParseCommandLine(args).Silent; }

std::string FindInstallLog(const std::vector<std::string>& args, const std::string& programFolder) {
    for (const std::string& arg : args) {
        // A relative argument is expanded against the current folder, which UninstallMain has set
        // to the program's own by then. An argument that cannot be expanded is passed over and the
        // next one tried.
        const std::string path = FullPath(Trim(arg));
        if (!path.empty() && FileIsInstallLog(path)) return path;
    }
    const std::string beside = programFolder + "install.log";
    return FileIsInstallLog(beside) ? beside : std::string();
}

bool StartRepair() {
    TUninstallState& u = Uninstaller();
    const std::string parameters = "-repair " + u.AppID;
    const HINSTANCE started = ShellExecuteA(u.MainWindow, nullptr, u.SetupFile.c_str(),
                                            parameters.c_str(), nullptr, SW_SHOWNORMAL);
    Sleep(1000);
    // ShellExecuteA returns no real handle: values up to 32 are error codes.
    return reinterpret_cast<INT_PTR>(started) > 32;
}

void CreateMainWindow() {
    TUninstallState& u = Uninstaller();
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    // Windows refuses to register a class name twice, so a second call in the same process reuses
    // the class already there.
    if (!GetClassInfoA(instance, kMainWindowClass, &windowClass)) {
        windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_NOCLOSE;
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconA(instance, "MAINICON");
        windowClass.lpszClassName = kMainWindowClass;
        if (!RegisterClassA(&windowClass)) {
            if (!u.Silent) ShowErrorBox("Cannot register main window class!");
            u.MainWindow = nullptr;
            return;
        }
    }
    // Zero size and no WS_VISIBLE keep the window off the screen until RunWithLog shows it for the
    // pages. If creation fails MainWindow is null, which the callers test for.
    u.MainWindow = CreateWindowExA(0, kMainWindowClass, "", WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
                                   0, 0, 0, nullptr, nullptr, instance, nullptr);
}

void ShowErrorBox(const std::string& text) {
    HWND owner = Uninstaller().MainWindow;
    // With a page or dialog open, the box belongs to that one and not to the window beneath it.
    if (owner) owner = GetLastActivePopup(owner);
    MessageBoxA(owner, text.c_str(), kMessageCaption,
                MB_OK | MB_ICONSTOP | MB_TASKMODAL | MB_SETFOREGROUND);
}

namespace {

// A relative report file is taken from the folder the uninstaller was started in, before the
// run makes its own folder the current one.
std::string ReportPath(const std::string& file) {
    if (file.empty()) return file;
    const std::string full = FullPath(file);
    return full.empty() ? file : full;
}

void ShowUsageBox(const std::string& text) {
    HWND owner = Uninstaller().MainWindow;
    MessageBoxA(owner, text.c_str(), kMessageCaption,
                MB_OK | MB_ICONINFORMATION | MB_TASKMODAL | MB_SETFOREGROUND);
}

// Writes the report asked for; the exit code the run ends with.
int FinishReport(const std::string& file, int exitCode) {
    TUninstallState& u = Uninstaller();
    if (file.empty()) return exitCode;
    TReportHeader header;
    header.Product = u.ProductName;
    header.AppID = u.AppID;
    GetLocalTime(&header.When);
    header.Preview = u.Preview;
    header.Win9x = IsWin9x();
    std::string error;
    const std::string text = FormatReport(u.Report, header, exitCode, g_FlowError);
    u.Report.Clear();
    // From the NT family on the file is written as UTF-8, on 9x in the system's code page.
    if (WriteReportFile(file, text, !header.Win9x, error)) return exitCode;
    // The pages are gone by now: the box stands alone.
    if (!u.Silent) ShowErrorBox("The report could not be written to " + file + ": " + error);
    // A failure outranks the missing report: -1 stays -1, while 0 and 3010 both become 29.
    return exitCode == kExitFailed ? exitCode : kExitReportNotWritten;
}

}  // namespace

int UninstallMain(const std::vector<std::string>& args, IUninstallWizard* wizard) {
    TUninstallState& u = Uninstaller();
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);

    const TCommandLine line = ParseCommandLine(args);
    // Help and misuse end the run before the state is touched, and no report is written for them.
    if (line.Help) {
        ShowUsageBox(UsageText());
        return kExitSucceeded;
    }
    if (!line.Misuse.empty()) {
        if (!line.Silent) ShowUsageBox(line.Misuse + "\r\n\r\n" + UsageText());
        return kExitUsage;
    }
    // Must precede SetCurrentDirectoryA below, or "/log=out.txt" would land in the program's
    // folder.
    const std::string reportFile = ReportPath(line.ReportFile);

    u.ProgramFolder = ProgramFileFolder();
    u.RebootNeeded = false;
    // Defaults for a run without pages; the wizard may replace RemoveData and Mode.
    u.RemoveData = true;
    SetCurrentDirectoryA(u.ProgramFolder.c_str());
    u.Mode = kModeUninstall;
    u.Refusals.clear();
    u.Silent = line.Silent;
    u.Preview = line.Preview;
    u.NoRestart = line.NoRestart;
    u.AppID.clear();
    u.ProductName.clear();
    u.Report.Clear();
    // Set after Clear. Without a report file the actions record nothing.
    u.Report.Enabled = !reportFile.empty();
    g_FlowError.clear();

    bool succeeded = false;
    bool logFound = false;
    try {
        if (!u.Silent && !u.Preview && !wizard) {
            ShowErrorBox("The interactive uninstaller is not built yet.");
            return kExitFailed;
        }
        u.LogFile = FindInstallLog(line.LogCandidates, u.ProgramFolder);
        if (u.LogFile.empty()) {
            g_FlowError = "Installation log file not found!";
            if (!u.Silent) ShowFlowError(wizard, g_FlowError);
            return FinishReport(reportFile, kExitFailed);
        }
        logFound = true;
        succeeded = RunWithLog(wizard);
    } catch (const std::exception& e) {
        // An exception is shown even in silent mode; one with an empty text is reported as
        // "Error".
        ShowFlowError(wizard, *e.what() ? e.what() : "Error");
        succeeded = false;
    } catch (...) {
        ShowFlowError(wizard, "Error");
        succeeded = false;
    }
    if (logFound) {
        try {
            CleanUp(wizard);
        } catch (...) {
            // A clean-up that throws turns a finished removal into exit code -1, and no restart is
            // requested.
            succeeded = false;
        }
    }
    if (!succeeded) return FinishReport(reportFile, kExitFailed);
    // No restart happens here. "/norestart" leaves it to the caller with 3010, in a preview too; a
    // preview without that switch ends with 0.
    if (u.RebootNeeded && (u.NoRestart || u.Preview)) {
        return FinishReport(reportFile, u.NoRestart ? kExitRestartNeeded : kExitSucceeded);
    }
    const int code = FinishReport(reportFile, kExitSucceeded);
    if (u.RebootNeeded) RestartWindowsHook();
    return code;
}
