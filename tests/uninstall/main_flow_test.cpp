// The main flow in this process, with the two platform calls a test must control injected: the
// rights check and the restart request. Error boxes are real and are answered by a second
// thread, which also reads their text.
// wine-test: gui
// wine-test: both-families
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/kvCommandLine.h"
#include "engine/kvMainFlow.h"
#include "engine/kvRemoval.h"
#include "engine/kvReport.h"
#include "engine/kvUninstallState.h"
#include "support/TestEnv.h"
#include "support/kvFiles.h"
#include "support/kvRegistry.h"
#include "support/kvSecurity.h"
#include "wizard/kvWizard.h"

namespace {

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Waits for the uninstaller's message boxes, notes their texts and presses OK on each.
class TBoxAnswerer {
  public:
    TBoxAnswerer()
        : thread_([this] {
              while (!stop_) {
                  HWND box = FindWindowA("#32770", "Tarnwick Uninstaller");
                  if (box && IsWindowVisible(box)) {
                      char text[4096] = "";
                      GetDlgItemTextA(box, 0xFFFF, text, sizeof(text));
                      texts_.push_back(text);
                      SendMessageA(box, WM_COMMAND, IDOK, 0);
                  }
                  Sleep(20);
              }
          }) {}
    ~TBoxAnswerer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // The texts of the boxes answered so far (call after the flow has returned).
    std::vector<std::string> Texts() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return texts_;
    }

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::string> texts_;
    std::thread thread_;
};

bool g_Admin = true;
int g_RestartRequests = 0;
bool FakeIsAdministrator() { return g_Admin; }
bool FakeRestart() {
    ++g_RestartRequests;
    return true;
}

class MainFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = ScratchDir();
        log_ = dir_ + "install.log";
        g_Admin = true;
        g_RestartRequests = 0;
        IsAdministratorHook = FakeIsAdministrator;
        RestartWindowsHook = FakeRestart;
    }
    void TearDown() override { RegDeleteKey(entry_, true); }

    void WriteLog(const std::string& body) {
        ASSERT_TRUE(
            WriteFileBytes(log_,
                           "[Strings]\r\nAppID=TarnwickFlow\r\n3=Only an administrator may remove "
                           "this product.\r\n" +
                               body));
    }

    std::string dir_;
    std::string log_;
    std::string entry_ =
        "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarnwickFlow";
};

TEST_F(MainFlow, NonAdministratorIsStoppedWithTheLogsTextEvenWhenSilent) {
    const std::string file = dir_ + "app.exe";
    ASSERT_TRUE(WriteFileBytes(file, "x"));
    WriteLog("AdminRights=1\r\n[CopyFiles]\r\n" + file +
             "=1\r\n[RunApp]\r\nfail=" + ProgramPath("exit_code.exe") + ",1\r\n");
    // Every user of Windows 95, 98 and Me counts as administrator: there the real check runs.
    g_Admin = false;
    if (IsWin9x()) IsAdministratorHook = IsAdministrator;
    TBoxAnswerer boxes;
    const int code = UninstallMain({"/s", log_}, nullptr);
    const std::vector<std::string> texts = boxes.Texts();
    EXPECT_EQ(code, -1);
    if (IsWin9x()) {
        // The removal ran (the failing RunApp keeps the log); no box.
        EXPECT_FALSE(Exists(file));
        EXPECT_TRUE(texts.empty());
    } else {
        EXPECT_TRUE(Exists(file));
        EXPECT_EQ(texts,
                  std::vector<std::string>{"Only an administrator may remove this product."});
    }
    EXPECT_TRUE(Exists(log_));
}

TEST_F(MainFlow, AdministratorWithAdminRightsGoesOn) {
    const std::string file = dir_ + "app.exe";
    ASSERT_TRUE(WriteFileBytes(file, "x"));
    WriteLog("AdminRights=1\r\n[CopyFiles]\r\n" + file +
             "=1\r\n[RunApp]\r\nfail=" + ProgramPath("exit_code.exe") + ",1\r\n");
    TBoxAnswerer boxes;
    EXPECT_EQ(UninstallMain({"-S", log_}, nullptr), -1);
    EXPECT_FALSE(Exists(file));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(MainFlow, FileInUseIsScheduledAndWindowsRestartedSilently) {
    const std::string locked = dir_ + "locked.dll";
    const std::string free = dir_ + "free.dll";
    ASSERT_TRUE(WriteFileBytes(locked, "x"));
    ASSERT_TRUE(WriteFileBytes(free, "x"));
    RegWriteText(entry_, "DisplayName", "Flow test");
    WriteLog("[CopyFiles]\r\n" + locked + "=1\r\n" + free + "=1\r\n");
    HANDLE lock = CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    const std::string shortName = ShortPathName(locked);
    TBoxAnswerer boxes;
    const int code = UninstallMain({"/s", log_}, nullptr);
    CloseHandle(lock);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(g_RestartRequests, 1);
    EXPECT_TRUE(Uninstaller().RebootNeeded);
    EXPECT_FALSE(Exists(free));
    EXPECT_FALSE(Exists(log_));
    EXPECT_EQ(RegValueType(entry_, "DisplayName"), 0u);
    if (IsWin9x()) {
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, sizeof(windows));
        const std::string wininit = ReadFileBytes(std::string(windows) + "\\wininit.ini");
        EXPECT_NE(wininit.find("NUL=" + shortName), std::string::npos) << wininit;
    } else {
        std::vector<unsigned char> pending;
        ASSERT_TRUE(RegReadBinary("HKLM\\System\\CurrentControlSet\\Control\\Session Manager",
                                  "PendingFileRenameOperations", pending));
        // A list of texts: "\??\<path>" and an empty target.
        const std::string list(pending.begin(), pending.end());
        EXPECT_NE(list.find("\\??\\" + locked), std::string::npos);
    }
}

// A failed removal is a failure, and ends without a restart even when a file had to wait for
// one.
TEST_F(MainFlow, AFailedRemovalNeverRestartsWindows) {
    const std::string locked = dir_ + "locked.dll";
    ASSERT_TRUE(WriteFileBytes(locked, "x"));
    RegWriteText(entry_, "DisplayName", "Flow test");
    WriteLog("[CopyFiles]\r\n" + locked + "=1\r\n[RunApp]\r\nfail=" + ProgramPath("exit_code.exe") +
             ",1\r\n");
    HANDLE lock = CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    TBoxAnswerer boxes;
    const int code = UninstallMain({"/s", log_}, nullptr);
    CloseHandle(lock);
    EXPECT_EQ(code, -1);
    EXPECT_TRUE(Uninstaller().RebootNeeded) << "the locked file did not need a restart";
    EXPECT_EQ(g_RestartRequests, 0);
    EXPECT_EQ(RegReadText(entry_, "DisplayName"), "Flow test");
}

// An AppID is one key name: "\Other1" or "Other1\" addresses the entry of the product Other1,
// which must stay; the removal itself goes on.
TEST_F(MainFlow, AnAppIdThatIsNoKeyNameLeavesEveryEntryAlone) {
    const std::string uninstall = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
    const std::string other = "HKCU" + uninstall + "Other1";
    const std::string otherMachine = "HKLM" + uninstall + "Other1";
    for (const char* appId : {"\\Other1", "Other1\\", "TarnwickFlow\\..\\Other1", "Other1\\\\"}) {
        SCOPED_TRACE(appId);
        ASSERT_TRUE(RegWriteText(other, "DisplayName", "Other product"));
        ASSERT_TRUE(RegWriteText(otherMachine, "UninstallString", "other.exe"));
        ASSERT_TRUE(RegWriteText(other + "\\Sub", "Kept", "1"));
        const std::string file = dir_ + "app.dll";
        ASSERT_TRUE(WriteFileBytes(file, "x"));
        ASSERT_TRUE(WriteFileBytes(log_, "[Strings]\r\nAppID=" + std::string(appId) +
                                             "\r\n[CopyFiles]\r\n" + file + "=1\r\n"));
        TBoxAnswerer boxes;
        EXPECT_EQ(UninstallMain({"/s", log_}, nullptr), 0);
        EXPECT_TRUE(boxes.Texts().empty());
        EXPECT_FALSE(Exists(file));
        EXPECT_EQ(RegReadText(other, "DisplayName"), "Other product");
        EXPECT_EQ(RegReadText(other + "\\Sub", "Kept"), "1");
        EXPECT_EQ(RegReadText(otherMachine, "UninstallString"), "other.exe");
        ASSERT_EQ(Uninstaller().Refusals.size(), 1u);
        EXPECT_EQ(Uninstaller().Refusals[0].Kind, "uninstall entry");
        EXPECT_EQ(Uninstaller().Refusals[0].Target, appId);
        EXPECT_EQ(Uninstaller().Refusals[0].Rule, TGuardRule::kNotOneKeyName);
        EXPECT_TRUE(Uninstaller().UninstallKey.empty());
    }
    RegDeleteKey(other, true);
    RegDeleteKey(otherMachine, true);
}

TEST(KeyNames, OneKeyNameOnly) {
    for (const char* name :
         {"TarnwickFlow", "{3B6F0C61-8D2A-4E55-9A1C-6C0E2B7D4F11}", "My App 1.0", "App/x64", ".."})
        EXPECT_TRUE(IsOneKeyName(name)) << name;
    for (const std::string& name :
         {std::string(), std::string("\\Other1"), std::string("Other1\\"), std::string("a\\b"),
          std::string("line\r\nbreak"), std::string(256, 'k')})
        EXPECT_FALSE(IsOneKeyName(name)) << name;
    EXPECT_TRUE(IsOneKeyName(std::string(255, 'k')));
}

TEST_F(MainFlow, AnErrorInTheWorkerIsShownAndFails) {
    const std::string ini = dir_ + "locked.ini";
    ASSERT_TRUE(WriteFileBytes(ini, "[Main]\r\nKey=1\r\n"));
    WriteLog("[AddIni]\r\n" + ini + ",Main,Key=\r\n");
    RegWriteText(entry_, "DisplayName", "Flow test");
    HANDLE lock = CreateFileA(ini.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    TBoxAnswerer boxes;
    const int code = UninstallMain({"/s", log_}, nullptr);
    CloseHandle(lock);
    const std::vector<std::string> texts = boxes.Texts();
    EXPECT_EQ(code, -1);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("Cannot open file"), std::string::npos) << texts[0];
    EXPECT_TRUE(Exists(log_));
    EXPECT_EQ(RegReadText(entry_, "DisplayName"), "Flow test");
}

TEST_F(MainFlow, WithoutTheSwitchTheMissingWizardIsSaid) {
    WriteLog("");
    TBoxAnswerer boxes;
    EXPECT_EQ(UninstallMain({log_}, nullptr), -1);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"The interactive uninstaller is not built yet."});
    EXPECT_TRUE(Exists(log_));
}

TEST_F(MainFlow, RepairStartsTheSetupProgramWithTheAppID) {
    const std::string report = dir_ + "repair.txt";
    SetEnvironmentVariableA("BW_PROBE_OUT", report.c_str());
    Uninstaller().AppID = "TarnwickFlow";
    Uninstaller().SetupFile = ProgramPath("probe.exe");
    EXPECT_TRUE(StartRepair());
    for (int waited = 0; waited < 30000 && !Exists(report); waited += 50) Sleep(50);
    SetEnvironmentVariableA("BW_PROBE_OUT", nullptr);
    const std::string text = ReadFileBytes(report);
    EXPECT_NE(text.find("arg1=-repair\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("arg2=TarnwickFlow\r\n"), std::string::npos) << text;
}

// A log saved as UTF-16 by an editor: best fit would make "/" of U+2215 and lead the data
// folder's tree out to a folder of its own; "?" for a character the code page lacks would match
// other files. Such a log is refused before anything is touched, with a box unless silent.
TEST_F(MainFlow, AUnicodeLogWithNamesTheCodePageCannotHoldIsRefused) {
    const std::wstring dir = AnsiToWide(dir_);
    const std::string victim = dir_ + "victim\\";
    ASSERT_TRUE(CreateDirectoryA((dir_ + "App").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((dir_ + "App\\data").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(victim.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(victim + "precious.txt", "p"));
    const std::string app = dir_ + "App\\app.exe";
    ASSERT_TRUE(WriteFileBytes(app, "x"));
    RegWriteText(entry_, "DisplayName", "Flow test");
    const std::wstring text = L"[Strings]\r\nAppID=TarnwickFlow\r\n[CopyFiles]\r\n" + dir +
                              L"App\\app.exe=1\r\n"
                              L"[DataFolders]\r\n" +
                              dir + L"App\\data\\x\u2215..\u2215..\u2215victim=1\r\n";
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "wizard");
        ASSERT_TRUE(WriteFileBytes(log_, Utf16FileBytes(text)));
        const std::unique_ptr<IUninstallWizard> wizard = CreateUninstallWizard();
        TBoxAnswerer boxes;
        const int code =
            silent ? UninstallMain({"/s", log_}, nullptr) : UninstallMain({log_}, wizard.get());
        const std::vector<std::string> texts = boxes.Texts();
        EXPECT_EQ(code, -1);
        EXPECT_TRUE(Exists(victim + "precious.txt"));
        EXPECT_TRUE(Exists(app));
        EXPECT_TRUE(Exists(log_));
        EXPECT_EQ(RegReadText(entry_, "DisplayName"), "Flow test");
        if (silent) {
            EXPECT_TRUE(texts.empty());
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].find("code page"), std::string::npos) << texts[0];
        }
    }
}

// A log saved as UTF-8, without a byte-order mark: its names beyond ASCII are the ANSI names
// they stand for, so the file goes and the run succeeds.
TEST_F(MainFlow, AUtf8LogRemovesTheFilesItNames) {
    const std::string file = dir_ + "Caf\xE9 \x80.txt";
    ASSERT_TRUE(WriteFileBytes(file, "x"));
    RegWriteText(entry_, "DisplayName", "Flow test");
    ASSERT_TRUE(
        WriteFileBytes(log_, Utf8FileBytes(L"[Strings]\r\nAppID=TarnwickFlow\r\n[CopyFiles]\r\n" +
                                               AnsiToWide(dir_) + L"Caf\u00E9 \u20AC.txt=1\r\n",
                                           false)));
    TBoxAnswerer boxes;
    EXPECT_EQ(UninstallMain({"/s", log_}, nullptr), 0);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(log_));
}

// A worker that dies is a failure whatever its thread's exit code: a faulty server DLL ends the
// thread unregistering it in each way a thread can end abnormally. Nothing of the final
// clean-up happens (the files of the later stage, the entry and the log stay, no restart), and
// a silent run shows no box.
TEST_F(MainFlow, AWorkerThatDiesFailsAndKeepsTheEntryAndTheLog) {
    for (const char* how : {"access", "overflow", "exit", "throw"}) {
        SCOPED_TRACE(how);
        const std::string file = dir_ + "app.exe";
        ASSERT_TRUE(WriteFileBytes(file, "x"));
        const std::string locked = dir_ + "locked.dll";
        ASSERT_TRUE(WriteFileBytes(locked, "x"));
        RegWriteText(entry_, "DisplayName", "Flow test");
        WriteLog("[RegServers]\r\n" + ProgramPath("broken_server.dll") + "=1\r\n[CopyFiles]\r\n" +
                 file + "=1\r\n");
        SetEnvironmentVariableA("BW_BROKEN_SERVER", how);
        Uninstaller().RebootNeeded = false;
        TBoxAnswerer boxes;
        const int code = UninstallMain({"/s", log_}, nullptr);
        const std::vector<std::string> texts = boxes.Texts();
        SetEnvironmentVariableA("BW_BROKEN_SERVER", nullptr);
        EXPECT_EQ(code, -1);
        EXPECT_TRUE(texts.empty());
        EXPECT_TRUE(Exists(file));
        EXPECT_TRUE(Exists(log_));
        EXPECT_EQ(RegReadText(entry_, "DisplayName"), "Flow test");
        EXPECT_EQ(g_RestartRequests, 0);
        EXPECT_NE(RemovalError().find("stopped abnormally"), std::string::npos) << RemovalError();
    }
}

// A program path longer than any the system can start (100,000 characters) is a program that
// cannot be started: the removal fails before anything goes, as for any failing PreRunApp.
TEST_F(MainFlow, AProgramPathBeyondEverySystemLimitFailsTheRemoval) {
    const std::string file = dir_ + "app.exe";
    ASSERT_TRUE(WriteFileBytes(file, "x"));
    RegWriteText(entry_, "DisplayName", "Flow test");
    for (const std::string& line :
         {"x=C:\\" + std::string(100000, 'a') + ".exe",
          "x=C:\\" + std::string(100000, 'a') + ".exe,,,0,,0",
          "x=" + ProgramPath("exit_code.exe") + "," + std::string(100000, '1')}) {
        SCOPED_TRACE(line.substr(line.size() - 20));
        WriteLog("[PreRunApp]\r\n" + line + "\r\n[CopyFiles]\r\n" + file + "=1\r\n");
        TBoxAnswerer boxes;
        EXPECT_EQ(UninstallMain({"/s", log_}, nullptr), -1);
        EXPECT_TRUE(boxes.Texts().empty());
        EXPECT_TRUE(Exists(file));
        EXPECT_TRUE(Exists(log_));
        EXPECT_EQ(RegReadText(entry_, "DisplayName"), "Flow test");
        EXPECT_FALSE(RemovalDied());
    }
}

// The entry's settings file is deleted with the success. Named with U+2215 where "\" would
// stand, its ANSI reading leads to another file: that one stays, and so does the real one.
TEST_F(MainFlow, ASettingsFileTheCodePageCannotNameIsNotDeleted) {
    const std::string victim = dir_ + "victim.ini";
    ASSERT_TRUE(WriteFileBytes(victim, "[Keep]\r\n"));
    ASSERT_TRUE(CreateDirectoryA((dir_ + "x").c_str(), nullptr));
    RegWriteText(entry_, "DisplayName", "Flow test");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER,
                            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TarnwickFlow",
                            0, KEY_WRITE, &key),
              ERROR_SUCCESS);
    const std::wstring settings = AnsiToWide(dir_) + L"x\u2215..\u2215victim.ini";
    RegSetValueExW(key, L"SilentSettings", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(settings.c_str()),
                   static_cast<DWORD>((settings.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    WriteLog("");
    TBoxAnswerer boxes;
    EXPECT_EQ(UninstallMain({"/s", log_}, nullptr), 0);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_TRUE(Exists(victim));
    EXPECT_FALSE(Exists(log_));
}

TEST(CommandLine, SilentSwitch) {
    struct Case {
        std::vector<std::string> args;
        bool silent;
    } const cases[] = {
        {{"/s"}, true}, {{"-S"}, true},       {{"x", "/S", "y"}, true},
        {{"s"}, false}, {{"/silent"}, false}, {{"--s"}, false},
        {{}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(HasSilentSwitch(c.args), c.silent) << c.args.size();
}

// The report's lines without the byte-order mark and the line ends.
std::vector<std::string> ReportLines(const std::string& file) {
    std::string text = ReadFileBytes(file);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST_F(MainFlow, HelpListsTheSwitchesAndExitCodes) {
    const std::string file = dir_ + "app.exe";
    ASSERT_TRUE(WriteFileBytes(file, "x"));
    WriteLog("[CopyFiles]\r\n" + file + "=1\r\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"/?"}, {"-?", log_}, {"/s", "/HELP", log_}, {"-Help", "/preview"}}) {
        TBoxAnswerer boxes;
        EXPECT_EQ(UninstallMain(args, nullptr), 0) << args[0];
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{UsageText()}) << args[0];
    }
    EXPECT_TRUE(Exists(file));
    EXPECT_TRUE(Exists(log_));
}

TEST_F(MainFlow, MisusedSwitchesShowTheUsageUnlessSilent) {
    const std::string file = dir_ + "app.exe";
    ASSERT_TRUE(WriteFileBytes(file, "x"));
    WriteLog("[CopyFiles]\r\n" + file + "=1\r\n");
    {
        TBoxAnswerer boxes;
        EXPECT_EQ(UninstallMain({"/preview", log_}, nullptr), kExitUsage);
        const std::vector<std::string> texts = boxes.Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind("/preview needs /log=FILE", 0), 0u) << texts[0];
        EXPECT_NE(texts[0].find(UsageText()), std::string::npos);
    }
    {
        TBoxAnswerer boxes;
        EXPECT_EQ(UninstallMain({"/s", "-log=", log_}, nullptr), kExitUsage);
        EXPECT_EQ(UninstallMain({"/preview", "/S", log_}, nullptr), kExitUsage);
        EXPECT_TRUE(boxes.Texts().empty());
    }
    EXPECT_TRUE(Exists(file));
    EXPECT_TRUE(Exists(log_));
}

// A switch is never taken for the log, even where a log by that name lies beside the program;
// every other argument still is. (The runs that succeed here are previews: a removal that
// succeeds without a restart would remove this test program with its folder.)
TEST_F(MainFlow, SwitchesAreNeverTriedAsTheLog) {
    const std::string file = dir_ + "app.exe";
    ASSERT_TRUE(WriteFileBytes(file, "x"));
    const std::string named = TestDir() + "\\-norestart";
    ASSERT_TRUE(WriteFileBytes(
        named, "[Strings]\r\nAppID=TarnwickFlow\r\n[CopyFiles]\r\n" + file + "=1\r\n"));
    TBoxAnswerer boxes;
    EXPECT_EQ(UninstallMain({"-norestart", "/s"}, nullptr), -1);
    EXPECT_TRUE(Exists(file));
    EXPECT_TRUE(Exists(named));
    WriteLog("[CopyFiles]\r\n" + file + "=1\r\n");
    const std::string report = dir_ + "report.txt";
    EXPECT_EQ(
        UninstallMain({"-norestart", "/S", "/x", "/preview", "/log=" + report, log_}, nullptr), 0);
    const std::vector<std::string> lines = ReportLines(report);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "removed\tfile\t" + file);
    EXPECT_TRUE(Exists(file));
    EXPECT_TRUE(Exists(named));
    EXPECT_TRUE(boxes.Texts().empty());
    DeleteFileA(named.c_str());
}

TEST_F(MainFlow, NoRestartLeavesTheRestartToTheCaller) {
    const std::string locked = dir_ + "locked.dll";
    ASSERT_TRUE(WriteFileBytes(locked, "x"));
    RegWriteText(entry_, "DisplayName", "Flow test");
    WriteLog("[CopyFiles]\r\n" + locked + "=1\r\n");
    HANDLE lock = CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    const std::string report = dir_ + "report.txt";
    const int code = UninstallMain({"/s", "/norestart", "/log=" + report, log_}, nullptr);
    CloseHandle(lock);
    EXPECT_EQ(code, kExitRestartNeeded);
    EXPECT_EQ(g_RestartRequests, 0);
    EXPECT_TRUE(Uninstaller().RebootNeeded);
    EXPECT_EQ(RegValueType(entry_, "DisplayName"), 0u);
    const std::vector<std::string> lines = ReportLines(report);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1],
              "scheduled\tfile\t" + locked + "\t" + SystemErrorText(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(lines[2], "removed\tregistry key\t" + entry_);
    EXPECT_EQ(lines[3], "removed\tfile\t" + log_);
    EXPECT_EQ(lines[4],
              "end\texit code=3010\tremoved=2\tkept=0\trefused=0\tscheduled=1\tfailed=0\t"
              "ran=0\tskipped=0");
}

TEST_F(MainFlow, TheReportIsWrittenAlsoWhenTheRunFails) {
    const std::string report = dir_ + "report.txt";
    TBoxAnswerer boxes;
    EXPECT_EQ(UninstallMain({"/s", "/log=" + report, dir_ + "missing.log"}, nullptr), -1);
    EXPECT_TRUE(boxes.Texts().empty());
    const std::vector<std::string> lines = ReportLines(report);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Uninstall report\tproduct=\tAppID=\tdate=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1],
              "end\texit code=-1\tremoved=0\tkept=0\trefused=0\tscheduled=0\tfailed=0\t"
              "ran=0\tskipped=0\terror=Installation log file not found!");
}

// A relative report file is taken from the folder the uninstaller was started in.
TEST_F(MainFlow, ARelativeReportFileIsTakenFromTheStartingFolder) {
    WriteLog("");
    ASSERT_TRUE(SetCurrentDirectoryA(dir_.c_str()));
    EXPECT_EQ(UninstallMain({"/preview", "/s", "/log=relative.txt", log_}, nullptr), 0);
    EXPECT_TRUE(FileExists(dir_ + "relative.txt"));
}

// The removal's outcome stands when its report cannot be written; the run says so by its exit
// code, and with a box unless silent. (The removal needs a restart, which leaves this test
// program in place.)
TEST_F(MainFlow, AReportThatCannotBeWrittenIsSaid) {
    const std::string file = dir_ + "app.exe";
    const std::string locked = dir_ + "locked.dll";
    const std::string missing = dir_ + "no such folder\\report.txt";
    ASSERT_TRUE(WriteFileBytes(file, "x"));
    ASSERT_TRUE(WriteFileBytes(locked, "x"));
    WriteLog("[CopyFiles]\r\n" + file + "=1\r\n" + locked + "=1\r\n");
    HANDLE lock = CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    {
        TBoxAnswerer boxes;
        EXPECT_EQ(UninstallMain({"/preview", "/log=" + missing, log_}, nullptr),
                  kExitReportNotWritten);
        const std::vector<std::string> texts = boxes.Texts();
        EXPECT_EQ(texts, std::vector<std::string>{"The report could not be written to " + missing +
                                                  ": " + SystemErrorText(ERROR_PATH_NOT_FOUND)});
        EXPECT_TRUE(Exists(file));
    }
    const std::string readOnly = dir_ + "read-only.txt";
    ASSERT_TRUE(WriteFileBytes(readOnly, "old"));
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    {
        TBoxAnswerer boxes;
        EXPECT_EQ(UninstallMain({"/s", "/norestart", "/log=" + readOnly, log_}, nullptr),
                  kExitReportNotWritten);
        EXPECT_TRUE(boxes.Texts().empty());
    }
    CloseHandle(lock);
    EXPECT_EQ(g_RestartRequests, 0);
    EXPECT_FALSE(Exists(file));
    EXPECT_FALSE(Exists(log_));
    EXPECT_EQ(ReadFileBytes(readOnly), "old");
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A run that fails keeps its own exit code.
    EXPECT_EQ(UninstallMain({"/s", "/log=" + missing, dir_ + "gone.log"}, nullptr), -1);
}

}  // namespace
