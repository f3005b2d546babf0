// The interactive uninstaller in this process: the main flow with the wizard, the real removal
// worker and its progress page, the restart and success pages, driven by a user on a second
// thread. Only the rights check and the restart request are injected.
// wine-test: gui
// wine-test: both-families
// wine-test: resources
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "WizardUser.h"
#include "engine/kvMainFlow.h"
#include "engine/kvUninstallState.h"
#include "support/kvRegistry.h"
#include "wizard/kvPageFramework.h"
#include "wizard/kvWizard.h"

namespace {

const char* const kCaption = "Lumen Notes Uninstall";
const char* const kEntry =
    "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WizardTest";

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

int g_RestartRequests = 0;
bool FakeIsAdministrator() { return true; }
bool FakeRestart() {
    ++g_RestartRequests;
    return true;
}

class WizardFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        g_RestartRequests = 0;
        IsAdministratorHook = FakeIsAdministrator;
        RestartWindowsHook = FakeRestart;
        dir_ = ScratchDir();
        log_ = dir_ + "install.log";
        program_ = dir_ + "Program\\";
        data_ = dir_ + "Data\\";
        CreateDirectoryA(program_.c_str(), nullptr);
        CreateDirectoryA(data_.c_str(), nullptr);
        for (const char* name : {"lumen.exe", "lumen.hlp", "readme.txt"})
            ASSERT_TRUE(WriteFileBytes(program_ + name, "x"));
        ASSERT_TRUE(WriteFileBytes(data_ + "first.note", "n"));
        std::string log = ReadFileBytes(FixturePath("wizard\\install.log"));
        for (const char* section : {"DataFiles", "DataFolders", "CopyFiles"})
            log = WithoutSection(log, section);
        log += "[DataFiles]\r\n" + data_ + "*.note=1\r\n[CopyFiles]\r\n" + program_ +
               "lumen.exe=1\r\n" + program_ + "lumen.hlp=1\r\n" + program_ + "readme.txt=1\r\n" +
               "[CreateDirs]\r\n" + program_ + "=1\r\n";
        ASSERT_TRUE(WriteFileBytes(log_, log));
        ASSERT_TRUE(RegWriteText(kEntry, "DisplayName", "Lumen Notes"));
    }
    void TearDown() override { RegDeleteKey(kEntry, true); }

    // Runs the uninstaller on the log while user acts; returns its exit code.
    int Uninstall(const std::function<void(TUser&)>& user) { return UninstallWith({log_}, user); }
    int UninstallWith(const std::vector<std::string>& args,
                      const std::function<void(TUser&)>& user) {
        int code = 1;
        const std::unique_ptr<IUninstallWizard> wizard = CreateUninstallWizard();
        const std::string failure =
            RunWithUser([&] { code = UninstallMain(args, wizard.get()); }, user);
        EXPECT_EQ(failure, "");
        return code;
    }

    void ExpectNothingRemoved() {
        EXPECT_TRUE(Exists(program_ + "lumen.exe"));
        EXPECT_TRUE(Exists(data_ + "first.note"));
        EXPECT_TRUE(Exists(log_));
        EXPECT_EQ(RegReadText(kEntry, "DisplayName"), "Lumen Notes");
    }

    std::string dir_, log_, program_, data_;
};

TEST_F(WizardFlow, RemovalRunsBehindTheProgressPageAndEndsOnTheSuccessPage) {
    bool onlyNext = false;
    const int code = Uninstall([&](TUser& user) {
        HWND start = user.WaitWindow(kCaption);
        user.Press(start, 102);
        HWND before = user.WaitPage(kCaption, "Ready to remove Lumen Notes");
        user.Press(before, 102);
        HWND done = user.WaitPage(kCaption, "Lumen Notes is removed");
        onlyNext = user.Enabled(done, 102) && !GetDlgItem(done, 101) && !GetDlgItem(done, 103);
        user.Press(done, 102);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(onlyNext);
    EXPECT_FALSE(Exists(program_ + "lumen.exe"));
    EXPECT_FALSE(Exists(program_ + "readme.txt"));
    EXPECT_FALSE(Exists(program_));
    EXPECT_FALSE(Exists(data_ + "first.note"));
    EXPECT_FALSE(Exists(log_));
    EXPECT_TRUE(RegReadText(kEntry, "DisplayName").empty());
    EXPECT_EQ(g_RestartRequests, 0);
}

TEST_F(WizardFlow, KeepingTheDataLeavesItAndRemovesTheRest) {
    const int code = Uninstall([&](TUser& user) {
        HWND start = user.WaitWindow(kCaption);
        user.Press(start, 102);
        HWND before = user.WaitPage(kCaption, "Ready to remove Lumen Notes");
        user.SetCheck(before, 105, false);
        user.Press(before, 102);
        user.Press(user.WaitPage(kCaption, "Lumen Notes is removed"), 102);
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(Exists(data_ + "first.note"));
    EXPECT_FALSE(Exists(program_ + "lumen.exe"));
}

// A file in use is deleted at the next start; the restart page offers to restart now.
struct RestartCase {
    const char* name;
    bool restartNow;
};
const RestartCase kRestartCases[] = {{"Declined", false}, {"Accepted", true}};

class WizardFlowRestart : public WizardFlow, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(WizardFlowRestart, ALockedFileLeadsToTheRestartPage) {
    const bool now = GetParam().restartNow;
    HANDLE lock = CreateFileA((program_ + "readme.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    bool offeredNow = false, successShown = false;
    const int code = Uninstall([&](TUser& user) {
        HWND start = user.WaitWindow(kCaption);
        user.Press(start, 102);
        user.Press(user.WaitPage(kCaption, "Ready to remove Lumen Notes"), 102);
        HWND reboot = user.WaitPage(kCaption, "Restart needed");
        offeredNow = user.Checked(reboot, 105);
        if (!now) {
            user.Press(reboot, 106);
            user.WaitFor([&] { return user.Checked(reboot, 106); }, "the later choice");
        }
        user.Press(reboot, 102);
        if (!now) {
            user.Press(user.WaitPage(kCaption, "Lumen Notes is removed"), 102);
            successShown = true;
        }
    });
    CloseHandle(lock);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(offeredNow);
    EXPECT_EQ(successShown, !now);
    EXPECT_EQ(g_RestartRequests, now ? 1 : 0);
    EXPECT_FALSE(Exists(program_ + "lumen.exe"));
    EXPECT_TRUE(RegReadText(kEntry, "DisplayName").empty());
}
INSTANTIATE_TEST_SUITE_P(Flow, WizardFlowRestart, ::testing::ValuesIn(kRestartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With /norestart the restart is the caller's: the wizard goes from the progress to the success
// page, asks nothing about a restart and ends with 3010.
TEST_F(WizardFlow, NoRestartShowsNoRestartPage) {
    HANDLE lock = CreateFileA((program_ + "readme.txt").c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    bool restartPage = false;
    const int code = UninstallWith({"/NORESTART", log_}, [&](TUser& user) {
        user.Press(user.WaitWindow(kCaption), 102);
        user.Press(user.WaitPage(kCaption, "Ready to remove Lumen Notes"), 102);
        HWND done = nullptr;
        user.WaitFor(
            [&] {
                restartPage = restartPage || user.FindPage(kCaption, "Restart needed");
                done = user.FindPage(kCaption, "Lumen Notes is removed");
                return done != nullptr;
            },
            "the success page");
        user.Press(done, 102);
    });
    CloseHandle(lock);
    EXPECT_EQ(code, 3010);
    EXPECT_FALSE(restartPage);
    EXPECT_EQ(g_RestartRequests, 0);
    EXPECT_TRUE(Uninstaller().RebootNeeded);
    EXPECT_FALSE(Exists(program_ + "lumen.exe"));
    EXPECT_TRUE(RegReadText(kEntry, "DisplayName").empty());
}

// Cancel on any page before the removal ends the run with -1 and touches nothing.
struct CancelCase {
    const char* name;
    int pagesBefore;  // Next pressed this many times before cancelling
    bool escape;
};
const CancelCase kCancelCases[] = {
    {"StartPageButton", 0, false},
    {"StartPageEscape", 0, true},
    {"BeforeUninstallButton", 1, false},
    {"BeforeUninstallEscape", 1, true},
};

class WizardFlowCancel : public WizardFlow, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(WizardFlowCancel, CancelExitsWithFailureAndRemovesNothing) {
    const CancelCase& c = GetParam();
    const int code = Uninstall([&](TUser& user) {
        HWND page = user.WaitWindow(kCaption);
        for (int i = 0; i < c.pagesBefore; ++i) {
            user.Press(page, 102);
            page = user.WaitWindow(kCaption, page);
        }
        if (c.escape)
            user.Key(page, VK_ESCAPE);
        else
            user.Press(page, 103);
    });
    EXPECT_EQ(code, -1);
    ExpectNothingRemoved();
    EXPECT_EQ(g_RestartRequests, 0);
}
INSTANTIATE_TEST_SUITE_P(Flow, WizardFlowCancel, ::testing::ValuesIn(kCancelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WizardFlow, RepairStartsTheSetupProgramAndRemovesNothing) {
    const std::string settings = dir_ + "silent.ini";
    ASSERT_TRUE(WriteFileBytes(settings, "[Setup]\r\n"));
    ASSERT_TRUE(RegWriteText(kEntry, "SilentSettings", settings));
    ASSERT_TRUE(RegWriteText(kEntry, "InstallSourceFile", ProgramPath("probe.exe")));
    const std::string report = dir_ + "repair.txt";
    SetEnvironmentVariableA("BW_PROBE_OUT", report.c_str());
    const int code = Uninstall([&](TUser& user) {
        HWND start = user.WaitWindow(kCaption);
        user.Press(start, 107);
        user.WaitFor([&] { return user.Checked(start, 107); }, "the repair choice");
        user.Press(start, 102);
        user.Press(user.WaitPage(kCaption, "Ready to repair Lumen Notes"), 102);
    });
    for (int waited = 0; waited < 10000 && !Exists(report); waited += 50) Sleep(50);
    SetEnvironmentVariableA("BW_PROBE_OUT", nullptr);
    EXPECT_EQ(code, 0);
    const std::string text = ReadFileBytes(report);
    EXPECT_NE(text.find("arg1=-repair\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("arg2=WizardTest\r\n"), std::string::npos) << text;
    ExpectNothingRemoved();
}

// A worker that dies (here a faulty server DLL that writes through a null pointer) never
// reports its end: the progress page ends all the same, the error box says what happened, and
// nothing of the later stages or of the final clean-up is done.
TEST_F(WizardFlow, AWorkerThatDiesEndsTheProgressPageWithAnErrorBox) {
    std::string log = ReadFileBytes(log_);
    log += "[RegServers]\r\n" + ProgramPath("broken_server.dll") + "=1\r\n";
    ASSERT_TRUE(WriteFileBytes(log_, log));
    SetEnvironmentVariableA("BW_BROKEN_SERVER", "access");
    std::string text;
    const int code = Uninstall([&](TUser& user) {
        user.Press(user.WaitWindow(kCaption), 102);
        user.Press(user.WaitPage(kCaption, "Ready to remove Lumen Notes"), 102);
        HWND box = user.WaitWindow("Tarnwick Uninstaller");
        text = user.Text(box, 0xFFFF);
        user.Press(box, IDOK);
    });
    SetEnvironmentVariableA("BW_BROKEN_SERVER", nullptr);
    EXPECT_EQ(code, -1);
    EXPECT_NE(text.find("stopped abnormally (exception C0000005)"), std::string::npos) << text;
    ExpectNothingRemoved();
    EXPECT_EQ(g_RestartRequests, 0);
}

// Input queued for a page never acts on the page after it. Each way of sending Next twice (or
// Next, Cancel, Next) to the start page, faster than the page can go, leaves the wizard on the
// "before removal" page, waiting for its own Next: nothing is removed until then.
namespace {

// A mouse click on a button, posted the way the system queues one.
void PostClick(HWND button) {
    RECT rect{};
    GetClientRect(button, &rect);
    const LPARAM where = MAKELPARAM(rect.right / 2, rect.bottom / 2);
    PostMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageA(button, WM_LBUTTONUP, 0, where);
}

// A real double click of the X server's pointer on the button, by xdotool under Xvfb.
bool DoubleClickWithTheMouse(HWND button) {
    RECT rect{};
    GetWindowRect(button, &rect);
    // Wine's start.exe runs a program of the host, and waits for it with /wait.
    const std::string line = "start.exe /wait /unix /usr/bin/xdotool mousemove --sync " +
                             std::to_string((rect.left + rect.right) / 2) + " " +
                             std::to_string((rect.top + rect.bottom) / 2) +
                             " click --repeat 2 --delay 60 1";
    std::string command = line;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    const bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended && code == 0;
}

struct QueuedCase {
    const char* name;
    void (*send)(TUser& user, HWND start);
};
const QueuedCase kQueuedCases[] = {
    {"TwoPostedClicks",
     [](TUser&, HWND start) {
         PostClick(GetDlgItem(start, 102));
         PostClick(GetDlgItem(start, 102));
     }},
    {"TwoPressesOfTheButton",
     [](TUser& user, HWND start) {
         user.Press(start, 102);
         user.Press(start, 102);
     }},
    {"NextCancelNext",
     [](TUser& user, HWND start) {
         user.Press(start, 102);
         PostClick(GetDlgItem(start, 103));
         user.Press(start, 103);
         PostClick(GetDlgItem(start, 102));
         user.Press(start, 102);
     }},
    {"NextAndEnter",
     [](TUser& user, HWND start) {
         user.Press(start, 102);
         user.Key(start, VK_RETURN);
     }},
    {"RealDoubleClick",
     [](TUser& user, HWND start) {
         if (!DoubleClickWithTheMouse(GetDlgItem(start, 102)))
             user.WaitFor([] { return false; }, "xdotool's double click");
     }},
};

class WizardFlowQueued : public WizardFlow, public ::testing::WithParamInterface<QueuedCase> {};

}  // namespace

TEST_P(WizardFlowQueued, InputForTheStartPageNeverActsOnTheNextPage) {
    bool stayed = false;
    const int code = Uninstall([&](TUser& user) {
        HWND start = user.WaitWindow(kCaption);
        GetParam().send(user, start);
        HWND before = user.WaitPage(kCaption, "Ready to remove Lumen Notes");
        // Whatever was queued has been taken once a message posted after it has: the box
        // clears. The page is still there, waiting.
        PostMessageA(GetDlgItem(before, 105), BM_SETCHECK, BST_UNCHECKED, 0);
        user.WaitFor([&] { return !user.Checked(before, 105); }, "the data box to clear");
        stayed = IsWindow(before) && IsWindowVisible(before) &&
                 user.FindPage(kCaption, "Lumen Notes is removed") == nullptr;
        user.Press(before, 103);
    });
    EXPECT_TRUE(stayed);
    EXPECT_EQ(code, -1);
    ExpectNothingRemoved();
}
INSTANTIATE_TEST_SUITE_P(Flow, WizardFlowQueued, ::testing::ValuesIn(kQueuedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A wizard whose first page has no template in the program.
class TBrokenWizard final : public IUninstallWizard {
  public:
    int32_t RunWizard() override {
        return ShowPage(std::make_unique<TWizardPage>("DLG_MISSINGPAGE"));
    }
    IRemovalUi& RemovalUi() override { return real_->RemovalUi(); }
    void ShowRebootPage() override { real_->ShowRebootPage(); }
    void ShowSucceededPage() override { real_->ShowSucceededPage(); }
    void ShowError(const std::string& text) override { real_->ShowError(text); }
    void DestroyPages() override { real_->DestroyPages(); }

  private:
    std::unique_ptr<IUninstallWizard> real_ = CreateUninstallWizard();
};

TEST_F(WizardFlow, APageThatCannotBeShownIsReportedAndNothingIsRemoved) {
    TBrokenWizard wizard;
    int code = 0;
    std::string text;
    const std::string failure = RunWithUser([&] { code = UninstallMain({log_}, &wizard); },
                                            [&](TUser& user) {
                                                HWND box = user.WaitWindow("Tarnwick Uninstaller");
                                                text = user.Text(box, 0xFFFF);
                                                user.Press(box, IDOK);
                                            });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(code, -1);
    EXPECT_NE(text.find("DLG_MISSINGPAGE"), std::string::npos) << text;
    ExpectNothingRemoved();
}

}  // namespace
