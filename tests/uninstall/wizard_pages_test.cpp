// The wizard's pages on a real display (Xvfb), driven from a second thread the way
// a user would: texts, fonts and states as the log gives them, buttons, keys and the page order.
// wine-test: gui
// wine-test: both-families
// wine-test: resources
#include <gmock/gmock.h>
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "WizardUser.h"
#include "engine/kvInstallLog.h"
#include "engine/kvUninstallState.h"
#include "support/kvRegistry.h"
#include "support/kvStrings.h"
#include "wizard/kvPageFramework.h"
#include "wizard/kvProgressPage.h"
#include "wizard/kvWizardPages.h"

namespace {

using ::testing::HasSubstr;

// Vista's message, newer than the headers this build targets.
constexpr UINT kGetBarColour = WM_USER + 15;

// Both the owner window and the pages carry this caption. The tests find a page by it, except
// where a page's log section is removed: there the caption is empty and the test waits for "".
const char* const kCaption = "Lumen Notes Uninstall";
// The uninstall key the tests write values such as InstallSourceFile and NoRepair to. It sits
// under HKCU, and SetUp and TearDown both delete it, so that no value leaks from one test into the
// next.
const char* const kUninstallKey =
    "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WizardTest";

// Reads the fixture anew and returns the text. Tests change this text with WithLine or
// WithoutSection and pass the result to UseLog, which writes it to the scratch folder, so the
// fixture itself stays as it is.
std::string FixtureLog() { return ReadFileBytes(FixturePath("wizard\\install.log")); }

// Vertical dots per inch of the screen, from which the expected font heights are worked out as
// -MulDiv(points, dpi, 72). At 96 dpi, 11 points give 14.67, which MulDiv rounds to 15, so the
// expected lfHeight is -15.
int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// Pixels of the control (as painted) close to colour.
int PixelsNear(HWND control, COLORREF colour) {
    // A client rectangle starts at 0,0, so right and bottom are also the width and height that the
    // loops run to.
    RECT rect{};
    GetClientRect(control, &rect);
    // The pixels are read back from the control's own area of the display, so the control has to
    // be painted before the call. That is why the callers run RedrawWindow with RDW_UPDATENOW
    // first.
    HDC dc = GetDC(control);
    int count = 0;
    for (int y = 0; y < rect.bottom; ++y) {
        for (int x = 0; x < rect.right; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            // A pixel counts if all three channels differ by at most 23. For 0x40 this accepts
            // 0x29 to 0x57, so slightly blended edges of letters still count. The BYTE values are
            // promoted to int before the subtraction, so a darker pixel gives a negative
            // difference and no wrap-around.
            if (std::abs(GetRValue(c) - GetRValue(colour)) < 24 &&
                std::abs(GetGValue(c) - GetGValue(colour)) < 24 &&
                std::abs(GetBValue(c) - GetBValue(colour)) < 24)
                ++count;
        }
    }
    ReleaseDC(control, dc);
    return count;
}

// Base of the plain tests and of the parameterised suites below. The uninstaller's state and the
// page state are global and the wizard changes them while it runs, so SetUp gives them known
// values before each test and a test changes what it needs afterwards.
class WizardPages : public ::testing::Test {
  protected:
    // GoogleTest runs this once per suite. The derived suites inherit it, so it also runs for each
    // of them and owner_ then holds the window made for that suite.
    static void SetUpTestSuite() {
        // The common control classes, the progress bar among them, have to be registered before a
        // dialog that uses them is created; otherwise creating the dialog fails.
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        // Plays the part of the program's main window: a captioned popup of no size that SetUp
        // installs as the owner for the first page.
        owner_ = CreateWindowExA(0, "STATIC", kCaption, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0,
                                 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ShowWindow(owner_, SW_SHOW);
    }

    void SetUp() override {
        TUninstallState& u = Uninstaller();
        u.MainWindow = owner_;
        // The framework points OwnerWindow at the page on display (the ForceRemoveDataFiles test
        // waits for exactly that), so it has to be set back to the suite's owner before the next
        // test.
        Pages().OwnerWindow = owner_;
        // The starting point the tests count on: removal is chosen, data removal is on, no restart
        // is due and there is no repair. The start page takes its ticked choice from Mode.
        u.Mode = kModeUninstall;
        u.RemoveData = true;
        u.RebootNeeded = false;
        u.SetupFile.clear();
        u.SilentSettingsFile.clear();
        u.UninstallKey = kUninstallKey;
        // A run that was broken off before TearDown may have left values here, so the key is
        // deleted at the start as well.
        RegDeleteKey(kUninstallKey, true);
        MessageBoxCaption = "Tarnwick Uninstaller";
        // The unchanged fixture is the default. A test that needs another log calls UseLog again
        // before it opens a page.
        UseLog(FixtureLog());
    }

    // The current page is global state too. It is destroyed here so that the next test does not
    // begin with an old window that has the same caption as the one it waits for.
    void TearDown() override {
        DestroyCurrentPage();
        RegDeleteKey(kUninstallKey, true);
    }

    // Makes text the log in use, as the main flow reads it.
    void UseLog(const std::string& text) {
        // The text goes through a file, so OpenInstallLog reads it as it would a log on disk. The
        // log has to be replaced before ReadDisplaySettings, which takes its values from it.
        const std::string path = ScratchDir() + "install.log";
        ASSERT_TRUE(WriteFileBytes(path, text));
        TUninstallState& u = Uninstaller();
        u.Log = OpenInstallLog(path);
        u.Display = ReadDisplaySettings(*u.Log);
        // The subtitle depends on the title: ShowSubtitle=1 together with ShowTitle=0 ends up as
        // false. The Hidden case of WizardTitle relies on this when it expects no subtitle pixels.
        u.Display.ShowSubtitle = u.Display.ShowSubtitle && u.Display.ShowTitle;
    }

    // Offers repair: the installer's settings file exists.
    void OfferRepair() {
        // SetUp clears SilentSettingsFile, so a test without this call sees the repair choice
        // disabled. A NoRepair value of 1 in the registry still wins over the file.
        const std::string settings = ScratchDir() + "silent.ini";
        ASSERT_TRUE(WriteFileBytes(settings, "[Setup]\r\n"));
        Uninstaller().SilentSettingsFile = settings;
    }

    static HWND owner_;
};
HWND WizardPages::owner_ = nullptr;

// Reads the start page in its untouched state and then cancels. The values are gathered in locals
// by the user's part and checked once the wizard has returned.
TEST_F(WizardPages, StartPageShowsTheLogsTextsFontsAndChoices) {
    int32_t result = 0;
    std::string heading, text, description, back;
    LOGFONTA headingFont{}, textFont{};
    // Each flag starts as the opposite of what is expected, so a value that was not read cannot
    // pass by chance. The other tests set up their locals in the same way.
    bool removal = false, repair = true, backEnabled = true, repairEnabled = true,
         repairTextEnabled = true, noHeader = false;
    // The first lambda runs the wizard and returns when a page ends it; the second acts as the
    // user. The user's part therefore has to finish with something that ends the wizard, here
    // Cancel (103). An empty failure text means that the user's part went through.
    const std::string failure = RunWithUser([&] { result = RunWizard(); },
                                            [&](TUser& user) {
                                                HWND page = user.WaitWindow(kCaption);
                                                heading = user.Text(page, 104);
                                                text = user.Text(page, 105);
                                                description = user.Text(page, 110);
                                                back = user.Text(page, 101);
                                                // The heading and the text have different fonts, and
                                                // both are read: the heading is expected in bold
                                                // Verdana of 11 points, the text in normal Tahoma of
                                                // 8.
                                                headingFont = user.Font(page, 104);
                                                textFont = user.Font(page, 105);
                                                removal = user.Checked(page, 106);
                                                repair = user.Checked(page, 107);
                                                backEnabled = user.Enabled(page, 101);
                                                repairEnabled = user.Enabled(page, 107);
                                                repairTextEnabled = user.Enabled(page, 110);
                                                // 400 is the header title on the inner pages. The
                                                // start page has no such control, so GetDlgItem
                                                // returns null.
                                                noHeader = !GetDlgItem(page, 400);
                                                user.Press(page, 103);
                                            });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result, kPageCancel);
    EXPECT_EQ(heading, "Welcome to Lumen Notes");
    EXPECT_THAT(text, HasSubstr("repairs its installation"));
    // "||" in the log is a line break.
    EXPECT_EQ(description,
              "Starts the setup program again to restore missing or damaged files.\rYour settings "
              "are kept.");
    EXPECT_EQ(back, "< &Back");
    EXPECT_STREQ(headingFont.lfFaceName, "Verdana");
    EXPECT_EQ(headingFont.lfWeight, FW_BOLD);
    // A negative lfHeight asks for a character height without the internal leading, which is how a
    // size in points is expressed.
    EXPECT_EQ(headingFont.lfHeight, -MulDiv(11, ScreenDpi(), 72));
    EXPECT_STREQ(textFont.lfFaceName, "Tahoma");
    EXPECT_EQ(textFont.lfWeight, FW_NORMAL);
    EXPECT_EQ(textFont.lfHeight, -MulDiv(8, ScreenDpi(), 72));
    // Removal is ticked because SetUp set Mode to kModeUninstall.
    EXPECT_TRUE(removal);
    EXPECT_FALSE(repair);
    EXPECT_FALSE(backEnabled);
    // No settings file of the installer: no repair.
    EXPECT_FALSE(repairEnabled);
    EXPECT_FALSE(repairTextEnabled);
    EXPECT_TRUE(noHeader);
}

// The white panel redraws the texts on it once; that redraw must not set off another.
TEST_F(WizardPages, StartPageIdlesWithoutRepaintingItself) {
    // Processor time of the whole process in milliseconds, kernel and user time added up. Both
    // threads count, but the user's thread mostly sleeps, so what grows here is the work of the
    // page.
    auto processTime = [] {
        FILETIME created, exited, kernel, user;
        GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
        auto ticks = [](const FILETIME& t) {
            // A FILETIME counts steps of 100 ns, and 10000 of them are one millisecond: 3,000,000
            // steps give 300. The high half is widened to 64 bits before the shift, since shifting
            // a 32-bit value by 32 is undefined.
            return (uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime) / 10000;
        };
        return ticks(kernel) + ticks(user);
    };
    uint64_t used = 0;
    const std::string failure = RunWithUser([&] { RunWizard(); },
                                            [&](TUser& user) {
                                                HWND start = user.WaitWindow(kCaption);
                                                // Sets off one full repaint on purpose. The 300 ms
                                                // after it let that repaint finish, so the second
                                                // measured next holds idle time unless painting goes
                                                // on by itself.
                                                InvalidateRect(start, nullptr, TRUE);
                                                Sleep(300);
                                                const uint64_t before = processTime();
                                                Sleep(1000);
                                                used = processTime() - before;
                                                user.Press(start, 103);
                                            });
    ASSERT_EQ(failure, "");
    // Milliseconds of processor time in one second of idling.
    EXPECT_LT(used, 300u);
}

// With neither choice ticked, Next sets Mode to kModeNone, and the wizard answers that by opening
// a new start page instead of ending.
TEST_F(WizardPages, NeitherChoiceAndNextShowsTheStartPageAgain) {
    int32_t result = 0;
    bool secondIsStart = false, firstGone = false;
    const std::string failure = RunWithUser([&] { result = RunWizard(); },
                                            [&](TUser& user) {
                                                HWND first = user.WaitWindow(kCaption);
                                                // Clears the removal choice. Repair (107) was not
                                                // ticked to begin with, so nothing is chosen when
                                                // Next is pressed.
                                                user.SetCheck(first, 106, false);
                                                user.Press(first, 102);
                                                // The second argument names a window to pass over.
                                                // Old and new page have the same caption, so without
                                                // it the wait could be met by the page that is about
                                                // to go.
                                                HWND second = user.WaitWindow(kCaption, first);
                                                // Control 152 serves as the mark of the start page:
                                                // it shows that the new window is a start page and
                                                // not the next page of the wizard.
                                                secondIsStart = GetDlgItem(second, 152) != nullptr;
                                                user.WaitGone(first);
                                                firstGone = true;
                                                user.Press(second, 103);
                                            });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result, kPageCancel);
    EXPECT_EQ(Uninstaller().Mode, kModeNone);
    EXPECT_TRUE(secondIsStart);
    EXPECT_TRUE(firstGone);
}

// Follows the data choice through RemoveData: the box shows it, a click changes it, Back keeps it,
// and the page made afterwards shows it again.
TEST_F(WizardPages, RemovalChoiceLeadsToTheDataBoxAndNextEndsTheWizard) {
    int32_t result = 0;
    std::string title, subtitle;
    bool boxShown = false, boxTicked = false, boxAfterClick = true, ticketAfterBack = true;
    const std::string failure = RunWithUser(
        [&] { result = RunWizard(); },
        [&](TUser& user) {
            HWND start = user.WaitWindow(kCaption);
            user.Press(start, 102);
            HWND before = user.WaitWindow(kCaption, start);
            title = user.Text(before, 400);
            subtitle = user.Text(before, 401);
            boxShown = user.Visible(before, 105);
            boxTicked = user.Checked(before, 105);
            user.Press(before, 105);
            // The click is posted to the page and handled later on its thread, so the test waits
            // for the result before it reads the box or leaves the page.
            user.WaitFor([&] { return !user.Checked(before, 105); }, "the box to clear");
            boxAfterClick = user.Checked(before, 105);
            // Back keeps the choice, and the page shows it again.
            user.Press(before, 101);
            // Back from this page leads to a new start page, and Next from there creates the
            // removal page afresh. Its box can only be clear if the choice was stored when the
            // first page was left.
            HWND again = user.WaitWindow(kCaption, before);
            user.Press(again, 102);
            HWND before2 = user.WaitWindow(kCaption, again);
            ticketAfterBack = user.Checked(before2, 105);
            // Next on this page ends RunWizard with kPageNext. What is checked is the state it
            // leaves behind: removal mode, with data removal off.
            user.Press(before2, 102);
        });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result, kPageNext);
    EXPECT_EQ(title, "Ready to remove Lumen Notes");
    EXPECT_EQ(subtitle, "Check your choice, then click Next to start.");
    EXPECT_TRUE(boxShown);
    EXPECT_TRUE(boxTicked);
    EXPECT_FALSE(boxAfterClick);
    EXPECT_FALSE(ticketAfterBack);
    EXPECT_EQ(Uninstaller().Mode, kModeUninstall);
    EXPECT_FALSE(Uninstaller().RemoveData);
}

// The log can force the removal of data files. The box is then still shown, but neither the mouse
// nor the keyboard clears it, and RemoveData stays true.
TEST_F(WizardPages, ForceRemoveDataFilesKeepsTheDataBoxTicked) {
    UseLog(WithLine(FixtureLog(), "ForceRemoveDataFiles=0", "ForceRemoveDataFiles=1"));
    int32_t result = 0;
    bool tickedAfterClick = false, tickedAfterSecondClick = false;
    const std::string failure =
        RunWithUser([&] { result = RunWizard(); },
                    [&](TUser& user) {
                        HWND start = user.WaitWindow(kCaption);
                        user.Press(start, 102);
                        HWND before = user.WaitWindow(kCaption, start);
                        // The page gives the focus to its own control once it is on screen and
                        // active, and owns what opens next only after that: a click that came
                        // earlier would lose the focus to it.
                        user.WaitFor([&] { return Pages().OwnerWindow == before; },
                                     "the page to take its focus");
                        // Two clicks would bring an ordinary box back to ticked. With the space
                        // key below they make three toggles, an odd number, so an ordinary box
                        // would end up clear, and the last reading tells the two kinds apart.
                        user.Press(before, 105);
                        user.Press(before, 105);
                        // A message sent to the page is handled before the clicks posted to it,
                        // so it proves nothing about them; the first click moves the focus to
                        // the box. The key below goes to the focused control: sent any earlier,
                        // it would press Next instead.
                        HWND box = GetDlgItem(before, 105);
                        user.WaitFor(
                            [&] {
                                // GetFocus reports only on the calling thread's own input, so the
                                // focus of the page's thread is asked for with GetGUIThreadInfo.
                                // That call fails unless cbSize is set.
                                GUITHREADINFO info{};
                                info.cbSize = sizeof info;
                                return GetGUIThreadInfo(GetWindowThreadProcessId(before, nullptr),
                                                        &info) &&
                                       info.hwndFocus == box;
                            },
                            "the click to move the focus to the data box");
                        // Returns once the page's thread has answered, or after five seconds if it
                        // hangs. The short sleep after it leaves time for the second of the posted
                        // clicks.
                        SendMessageTimeoutA(before, WM_NULL, 0, 0, SMTO_NORMAL, 5000, nullptr);
                        Sleep(100);
                        tickedAfterClick = user.Checked(before, 105);
                        // Space acts on the control that has the focus, which is the data box by
                        // now.
                        user.Key(before, VK_SPACE);
                        Sleep(100);
                        tickedAfterSecondClick = user.Checked(before, 105);
                        user.Press(before, 102);
                    });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result, kPageNext);
    EXPECT_TRUE(tickedAfterClick);
    EXPECT_TRUE(tickedAfterSecondClick);
    EXPECT_TRUE(Uninstaller().RemoveData);
}

TEST_F(WizardPages, WithoutDataSectionsTheDataBoxIsHiddenAndDataRemovalStaysOn) {
    // Both sections have to go: the box is about data files and data folders alike. With neither
    // in the log there is nothing to ask.
    UseLog(WithoutSection(WithoutSection(FixtureLog(), "DataFiles"), "DataFolders"));
    int32_t result = 0;
    bool boxShown = true;
    const std::string failure = RunWithUser([&] { result = RunWizard(); },
                                            [&](TUser& user) {
                                                HWND start = user.WaitWindow(kCaption);
                                                user.Press(start, 102);
                                                HWND before = user.WaitWindow(kCaption, start);
                                                boxShown = user.Visible(before, 105);
                                                // Enter has the effect of Next here, as kPageNext in
                                                // the result shows.
                                                user.Key(before, VK_RETURN);
                                            });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result, kPageNext);
    EXPECT_FALSE(boxShown);
    // Hiding the box does not count as clearing it: the value from SetUp survives.
    EXPECT_TRUE(Uninstaller().RemoveData);
}

// Walks start, repair, browse, back to repair, then cancels. The browse page comes up because the
// setup program recorded in the registry does not exist.
TEST_F(WizardPages, RepairWithAMissingSetupProgramAsksForItsFolderAndBackReturns) {
    OfferRepair();
    ASSERT_TRUE(RegWriteText(kUninstallKey, "InstallSourceFile", "C:\\nowhere\\lumen\\setup.exe"));
    int32_t result = 0;
    bool repairEnabled = false;
    std::string repairTitle, browseTitle, folder, repairTitleAgain;
    const std::string failure = RunWithUser(
        [&] { result = RunWizard(); },
        [&](TUser& user) {
            HWND start = user.WaitWindow(kCaption);
            repairEnabled = user.Enabled(start, 107);
            user.Press(start, 107);
            // Ticking repair has to untick removal. Both are checked, so Next is not pressed while
            // the change is only half done.
            user.WaitFor([&] { return user.Checked(start, 107) && !user.Checked(start, 106); },
                         "the repair choice to replace the removal choice");
            user.Press(start, 102);
            HWND repair = user.WaitWindow(kCaption, start);
            repairTitle = user.Text(repair, 400);
            user.Press(repair, 102);
            HWND browse = user.WaitWindow(kCaption, repair);
            browseTitle = user.Text(browse, 400);
            // The browse page offers the folder of the recorded program:
            // C:\\nowhere\\lumen\\setup.exe without its file name gives C:\\nowhere\\lumen\\, with
            // the final backslash kept.
            folder = user.Text(browse, 106);
            user.Press(browse, 101);
            HWND repairAgain = user.WaitWindow(kCaption, browse);
            repairTitleAgain = user.Text(repairAgain, 400);
            user.Press(repairAgain, 103);
        });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result, kPageCancel);
    EXPECT_TRUE(repairEnabled);
    // Cancel ends the wizard but does not take back the choice: Mode still says repair.
    EXPECT_EQ(Uninstaller().Mode, kModeRepair);
    EXPECT_EQ(repairTitle, "Ready to repair Lumen Notes");
    EXPECT_EQ(browseTitle, "Where is the setup program?");
    EXPECT_EQ(folder, "C:\\nowhere\\lumen\\");
    EXPECT_EQ(repairTitleAgain, "Ready to repair Lumen Notes");
}

TEST_F(WizardPages, BrowsePageWarnsAboutAFolderWithoutTheSetupProgramAndTakesOneWithIt) {
    OfferRepair();
    const std::string media = ScratchDir();
    // These two bytes are enough for the page to accept the folder; the test ends with the chosen
    // path and does not start the program.
    ASSERT_TRUE(WriteFileBytes(media + "setup.exe", "MZ"));
    ASSERT_TRUE(RegWriteText(kUninstallKey, "InstallSourceFile", "C:\\nowhere\\setup.exe"));
    // With the mode set beforehand, the start page opens with repair ticked, so a single Next
    // leads to the repair page.
    Uninstaller().Mode = kModeRepair;
    int32_t result = 0;
    std::string warning;
    bool stayed = false;
    const std::string failure =
        RunWithUser([&] { result = RunWizard(); },
                    [&](TUser& user) {
                        HWND start = user.WaitWindow(kCaption);
                        user.Press(start, 102);
                        HWND repair = user.WaitWindow(kCaption, start);
                        user.Press(repair, 102);
                        HWND browse = user.WaitWindow(kCaption, repair);
                        // This folder exists but holds no setup.exe, so the warning is about the
                        // missing program and not about a missing folder.
                        user.SetText(browse, 106, "C:\\windows");
                        user.Press(browse, 102);
                        // The warning is a message box titled with MessageBoxCaption, which SetUp
                        // sets to a text other than the page's caption, so the two windows cannot
                        // be mixed up.
                        HWND box = user.WaitWindow("Tarnwick Uninstaller");
                        // 0xFFFF is the control id of the text in a standard message box.
                        warning = user.Text(box, 0xFFFF);
                        user.Press(box, IDOK);
                        user.WaitGone(box);
                        // Read after the box has gone: the same browse window is still there and
                        // still shows its own title, so the refused folder did not move the wizard
                        // on.
                        stayed = IsWindowVisible(browse) &&
                                 user.Text(browse, 400) == "Where is the setup program?";
                        // The folder as typed, without its final backslash and in quotes.
                        user.SetText(browse, 106, "\"" + ExcludeTrailingBackslash(media) + "\"");
                        user.Press(browse, 102);
                    });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result, kPageNext);
    EXPECT_EQ(warning,
              "The setup program is not in this folder.\rPlease choose the folder that holds it.");
    EXPECT_TRUE(stayed);
    // SetupFile holds the folder joined with the file name: the quotes are gone and the backslash
    // between the two is back.
    EXPECT_TRUE(SameText(Uninstaller().SetupFile, media + "setup.exe")) << Uninstaller().SetupFile;
}

// Shows the browse page by itself through ShowPage, without the pages before it. The folder
// browser is opened twice: Cancel must leave the field alone, OK must fill it.
TEST_F(WizardPages, BrowseButtonOpensTheFolderBrowserUnderTheLogsCaptionAndTakesItsChoice) {
    Uninstaller().SetupFile = "C:\\nowhere\\setup.exe";
    std::string chosen, cancelled;
    const std::string failure = RunWithUser(
        [&] { ShowPage(std::make_unique<TBrowseForSetupPage>()); },
        [&](TUser& user) {
            HWND page = user.WaitWindow(kCaption);
            // The browser opens on the folder in the field, so OK without choosing anything
            // returns that same folder.
            user.SetText(page, 106, "C:\\windows\\system32\\");
            user.Press(page, 107);
            HWND browser = user.WaitWindow("Setup folder");
            user.Press(browser, IDCANCEL);
            user.WaitGone(browser);
            // Kept for two uses: it is checked at the end, and it is the old value that the wait
            // below compares with.
            cancelled = user.Text(page, 106);
            user.Press(page, 107);
            browser = user.WaitWindow("Setup folder");
            user.Press(browser, IDOK);
            user.WaitGone(browser);
            // The browser window disappears before the page has filled the field, so the test
            // waits for the text to change. It does change even for the same folder, since the
            // result comes without the final backslash.
            user.WaitFor([&] { return user.Text(page, 106) != cancelled; }, "the chosen folder");
            chosen = user.Text(page, 106);
            user.Press(page, 103);
        });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(cancelled, "C:\\windows\\system32\\");
    // The folder that was selected when it opened, without its final backslash.
    EXPECT_TRUE(SameText(chosen, "C:\\windows\\system32")) << chosen;
}

// The settings file exists, so repair would be on offer; the registry value alone turns it off.
// Escape then ends the wizard as Cancel would.
TEST_F(WizardPages, NoRepairOneDisablesTheRepairChoice) {
    OfferRepair();
    ASSERT_TRUE(RegWriteNumber(kUninstallKey, "NoRepair", 1));
    bool repairEnabled = true;
    const std::string failure = RunWithUser([&] { RunWizard(); },
                                            [&](TUser& user) {
                                                HWND start = user.WaitWindow(kCaption);
                                                repairEnabled = user.Enabled(start, 107);
                                                user.Key(start, VK_ESCAPE);
                                            });
    ASSERT_EQ(failure, "");
    EXPECT_FALSE(repairEnabled);
}

// Without its section the start page has no caption, no heading and no button labels, yet Next
// works and leads to the next page, which has its texts from its own section.
TEST_F(WizardPages, MissingPageSectionLeavesEmptyTextsAndWorkingButtons) {
    UseLog(WithoutSection(FixtureLog(), "Dialog.DLG_START"));
    int32_t result = 0;
    // The question marks tell a text that was read as empty from one that was not read.
    std::string heading = "?", next = "?";
    bool nextEnabled = false;
    const std::string failure = RunWithUser([&] { result = RunWizard(); },
                                            [&](TUser& user) {
                                                // The caption comes from the missing section too, so
                                                // the page has to be looked for under an empty
                                                // title. The page after it has the usual caption
                                                // again.
                                                HWND start = user.WaitWindow("");
                                                heading = user.Text(start, 104);
                                                next = user.Text(start, 102);
                                                nextEnabled = user.Enabled(start, 102);
                                                user.Press(start, 102);
                                                HWND before = user.WaitWindow(kCaption, start);
                                                user.Press(before, 103);
                                            });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(result, kPageCancel);
    EXPECT_EQ(heading, "");
    EXPECT_EQ(next, "");
    EXPECT_TRUE(nextEnabled);
}

// The page font for the log's size texts, as the text of control 104 shows it.
struct FontCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters and digits. The same holds for the other case tables.
    const char* name;
    const char* dialogFont;
    int expectedPoints;
};
// Sizes are held between 6 and 36 points: 0 and -12 become 6, 5000 becomes 36. A size that is no
// number or is left out gives 8. An unknown face keeps its size of 10, as Windows puts another
// font in its place.
const FontCase kFontCases[] = {
    {"Normal", "Tahoma,8", 8},       {"Zero", "Tahoma,0", 6},
    {"Negative", "Tahoma,-12", 6},   {"Huge", "Tahoma,5000", 36},
    {"NotANumber", "Tahoma,big", 8}, {"UnknownFace", "No Such Face Anywhere,10", 10},
    {"FaceOnly", "Tahoma", 8},
};

class WizardFonts : public WizardPages, public ::testing::WithParamInterface<FontCase> {};

TEST_P(WizardFonts, SizesAreClampedAndEveryFaceGivesAFont) {
    const FontCase& c = GetParam();
    // Only the DialogFont line of the fixture is exchanged; the other settings stay, so a
    // difference in the result comes from the font text.
    UseLog(
        WithLine(FixtureLog(), "DialogFont=Tahoma,8", std::string("DialogFont=") + c.dialogFont));
    LOGFONTA font{};
    bool fontSet = false, nextWorks = false;
    const std::string failure =
        RunWithUser([&] { ShowPage(std::make_unique<TBeforeRepairPage>()); },
                    [&](TUser& user) {
                        HWND page = user.WaitWindow(kCaption);
                        // WM_GETFONT returns 0 for a control that still uses the system font, so
                        // this shows that the page did give the control a font of its own.
                        fontSet = SendMessageA(GetDlgItem(page, 104), WM_GETFONT, 0, 0) != 0;
                        font = user.Font(page, 104);
                        nextWorks = user.Enabled(page, 102);
                        user.Press(page, 102);
                    });
    ASSERT_EQ(failure, "");
    EXPECT_TRUE(fontSet);
    // At 96 dpi the Huge case is expected at -48 (36 points) and the Zero case at -8 (6 points).
    EXPECT_EQ(font.lfHeight, -MulDiv(c.expectedPoints, ScreenDpi(), 72));
    EXPECT_FALSE(font.lfStrikeOut);
    // Character set 0 is what the fixture's own Charset line says.
    EXPECT_EQ(font.lfCharSet, 0);
    EXPECT_TRUE(nextWorks);
    // ShowPage is called directly here, without RunWizard, so the outcome is read from the page
    // state.
    EXPECT_EQ(Pages().PageResult, kPageNext);
}
INSTANTIATE_TEST_SUITE_P(Log, WizardFonts, ::testing::ValuesIn(kFontCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The header title is painted in the colour of its font text, only when ShowTitle starts with 1.
struct TitleCase {
    // The two setting lines replace those of the fixture as a whole; colour is what the title
    // should be painted in.
    const char* name;
    const char* showTitle;
    const char* titleFont;
    COLORREF colour;
    bool painted;
};
// The number after the dollar sign is hexadecimal with blue first: 00703010 means blue 0x70, green
// 0x30 and red 0x10, hence RGB(0x10, 0x30, 0x70). A colour that cannot be read gives black. Hidden
// keeps the colour of Shown, so its count of zero is due to ShowTitle alone.
const TitleCase kTitleCases[] = {
    {"Shown", "ShowTitle=1", "TitleFont=Verdana,11,$00703010,B", RGB(0x10, 0x30, 0x70), true},
    {"Hidden", "ShowTitle=0", "TitleFont=Verdana,11,$00703010,B", RGB(0x10, 0x30, 0x70), false},
    {"BadColourIsBlack", "ShowTitle=1", "TitleFont=Verdana,11,reddish,B", RGB(0, 0, 0), true},
};

class WizardTitle : public WizardPages, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(WizardTitle, HeaderTitlePaintsInItsColourOnlyWhenShown) {
    const TitleCase& c = GetParam();
    // WithLine looks for the line exactly as it stands in the fixture. In the Shown case it puts
    // the same text back, so that case tests the fixture unchanged.
    std::string log = WithLine(FixtureLog(), "ShowTitle=1", c.showTitle);
    log = WithLine(log, "TitleFont=Verdana,11,$00703010,B", c.titleFont);
    UseLog(log);
    int titlePixels = -1, subtitlePixels = -1;
    const std::string failure =
        RunWithUser([&] { ShowPage(std::make_unique<TBeforeRepairPage>()); },
                    [&](TUser& user) {
                        HWND page = user.WaitWindow(kCaption);
                        // Painted now, through the page's thread, however busy the machine.
                        RedrawWindow(page, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
                        titlePixels = PixelsNear(GetDlgItem(page, 400), c.colour);
                        // The subtitle has its own font line in the log, which no case changes, so
                        // its dark grey is the same in all three.
                        subtitlePixels = PixelsNear(GetDlgItem(page, 401), RGB(0x40, 0x40, 0x40));
                        user.Press(page, 103);
                    });
    ASSERT_EQ(failure, "");
    if (c.painted) {
        // More than a few stray pixels, yet well below what a line of text covers, so the check
        // does not depend on how the letters are smoothed.
        EXPECT_GT(titlePixels, 20);
        EXPECT_GT(subtitlePixels, 20);
    } else {
        // The subtitle goes with the title.
        EXPECT_EQ(titlePixels, 0);
        EXPECT_EQ(subtitlePixels, 0);
    }
}
INSTANTIATE_TEST_SUITE_P(Log, WizardTitle, ::testing::ValuesIn(kTitleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The header's title and subtitle show the characters every control of the page shows: the
// texts converted from the system's code page, not decoded by the character set of the log's
// font. On this Western system a Russian (204) or Greek (161) character set in the log makes the
// two decodings differ, as Charset 0 does on a Russian or Japanese system. (The test prefix has
// no Japanese font, so a Japanese character set would be drawn as Western either way.)
namespace {

// One case sets one character set in the log and uses the same text for the title and the
// subtitle.
struct HeaderTextCase {
    const char* name;
    int charset;
    const char* text;  // in the ANSI code page of the test prefix
};
// The letters are bytes above 0x7F, where code pages differ. Plain ASCII would look the same in
// either decoding and prove nothing.
const HeaderTextCase kHeaderTextCases[] = {
    {"Russian", 204, "\xCE\xF2\xF7\xB8\xF2 \xE8 \xCF\xE0\xEC\xFF\xF2\xEA\xE0"},
    {"Greek", 161, "\xC5\xEB\xEB\xDC\xE4\xE1 \xEA\xE1\xE9 \xD3\xE7\xEC\xE5\xDF\xF9\xF3\xE7"},
};

class WizardHeaderText : public WizardPages,
                         public ::testing::WithParamInterface<HeaderTextCase> {};

}  // namespace

TEST_P(WizardHeaderText, TitleAndSubtitleShowWhatTheControlsHold) {
    const HeaderTextCase& c = GetParam();
    // The character set and both header texts are replaced one after another, each call working on
    // the result of the one before.
    std::string log = WithLine(FixtureLog(), "Charset=0", "Charset=" + std::to_string(c.charset));
    log = WithLine(log, "Title=Ready to repair Lumen Notes", std::string("Title=") + c.text);
    log = WithLine(log, "Subtitle=The setup program restores the installation.",
                   std::string("Subtitle=") + c.text);
    UseLog(log);
    THeaderDrawings drawn[2];
    const std::string failure =
        RunWithUser([&] { ShowPage(std::make_unique<TBeforeRepairPage>()); },
                    [&](TUser& user) {
                        HWND page = user.WaitWindow(kCaption);
                        // k is 0 for the title (400) and 1 for the subtitle (401). Each is drawn
                        // in three ways, giving what the header shows, the wide-text drawing and
                        // the ANSI drawing, which are compared below.
                        for (int k = 0; k < 2; ++k)
                            drawn[k] = DrawHeaderTextThreeWays(page, 400 + k);
                        user.Press(page, 103);
                    });
    ASSERT_EQ(failure, "");
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "title" : "subtitle");
        // The two decodings draw differently here, so the comparison can tell them apart.
        EXPECT_NE(drawn[k].Wide, drawn[k].Ansi);
        EXPECT_TRUE(drawn[k].Shown == drawn[k].Wide) << "the header decoded the text otherwise";
    }
}
INSTANTIATE_TEST_SUITE_P(Log, WizardHeaderText, ::testing::ValuesIn(kHeaderTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// DLG_REBOOT: what the user does and what remains of RebootNeeded.
struct RebootCase {
    // RebootNeeded goes in as needed, decides which choice is ticked at first, and comes out as
    // expected.
    const char* name;
    bool needed;
    int choose;  // 0: leave the choice as offered
    WORD key;    // 0: press the button below instead
    int button;
    bool expected;
};
// Next and Enter take the ticked choice. Cancel and Escape decline the restart even while the
// choice for it is still ticked. The last case goes the other way: choosing 105 turns false into
// true.
const RebootCase kRebootCases[] = {
    {"NextRestarts", true, 0, 0, 102, true},
    {"LaterDeclines", true, 106, 0, 102, false},
    {"CancelDeclines", true, 0, 0, 103, false},
    {"EscapeDeclines", true, 0, VK_ESCAPE, 0, false},
    {"EnterKeepsTheChoice", true, 0, VK_RETURN, 0, true},
    {"NowWhenNotNeeded", false, 105, 0, 102, true},
};

class WizardReboot : public WizardPages, public ::testing::WithParamInterface<RebootCase> {};

TEST_P(WizardReboot, TheChoiceDecidesTheRestart) {
    const RebootCase& c = GetParam();
    // Set before the page opens, because the page takes its first choice from it.
    Uninstaller().RebootNeeded = c.needed;
    bool now = !c.needed, later = c.needed, backEnabled = true;
    const std::string failure = RunWithUser(
        [&] { ShowPage(std::make_unique<TRebootPage>()); },
        [&](TUser& user) {
            HWND page = user.WaitWindow(kCaption);
            now = user.Checked(page, 105);
            later = user.Checked(page, 106);
            backEnabled = user.Enabled(page, 101);
            // Control id 0 means that the offered choice stays. Otherwise the test waits until the
            // choice is ticked before it closes the page.
            if (c.choose) {
                user.Press(page, c.choose);
                user.WaitFor([&] { return user.Checked(page, c.choose); }, "the choice");
            }
            if (c.key)
                user.Key(page, c.key);
            else
                user.Press(page, c.button);
        });
    ASSERT_EQ(failure, "");
    // These were read before anything was pressed, so they show the page's own offer: 105 is the
    // restart now, 106 the restart later.
    EXPECT_EQ(now, c.needed);
    EXPECT_EQ(later, !c.needed);
    // There is no way back from this page.
    EXPECT_FALSE(backEnabled);
    EXPECT_EQ(Uninstaller().RebootNeeded, c.expected);
}
INSTANTIATE_TEST_SUITE_P(Page, WizardReboot, ::testing::ValuesIn(kRebootCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stand-in for the removal's worker: reports as the worker does and asks about shared files.
struct FakeRemoval {
    // Runs on its own thread and takes turns with the user's part by two events: reported says
    // that the first reports are out, checked lets the worker go on. In between the page stands
    // still at 40 percent with stage 1 running, so the user's part can read it at leisure.
    IRemovalUi* ui = nullptr;
    // Both events start unset and reset themselves when a wait succeeds, so one signal releases
    // one wait.
    HANDLE reported = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE checked = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    bool pageVisibleAtStart = false;
    // Filled by the worker's thread and read only after that thread has ended, so it needs no
    // lock.
    std::vector<TSharedAnswer> answers;

    // The thread function for CreateThread; self is the FakeRemoval passed there, which has to
    // outlive the thread.
    static DWORD WINAPI Run(void* self) {
        auto& removal = *static_cast<FakeRemoval*>(self);
        TPageState& pages = Pages();
        // Taken before any report: the worker must not start until the page is on the screen.
        removal.pageVisibleAtStart =
            pages.CurrentPage && IsWindowVisible(pages.CurrentPage->Handle());
        IRemovalUi& ui = *removal.ui;
        ui.ShowStageRunning(0);
        ui.ShowProgress(40);
        // A long path on purpose; the test checks that the file name at its end is still there in
        // the status line.
        ui.ShowStatus(
            "C:\\Program Files\\Lumen Notes\\a rather long folder name\\that goes on "
            "and on\\and on\\help\\lumen-notes-user-guide.chm");
        ui.ShowStageDone(0);
        ui.ShowStageRunning(1);
        SetEvent(removal.reported);
        // The wait has a limit, so the worker goes on even if the user's part breaks off before it
        // sets the event.
        WaitForSingleObject(removal.checked, 20000);
        // Six questions, one for each way of answering that the test tries. The worker asks again
        // even after a "to all" answer, so remembering such an answer is not the job of the
        // question window.
        for (int i = 0; i < 6; ++i)
            removal.answers.push_back(ui.AskDeleteShared("C:\\windows\\system32\\lumencore.dll"));
        ui.ShowProgress(100);
        // Ends the page with kPageNext, the only way this test leaves it.
        ui.Finished();
        return 0;
    }
};

TEST_F(WizardPages, ProgressPageShowsTheWorkersReportsAndAsksAboutSharedFiles) {
    FakeRemoval removal;
    TWizardRemovalUi ui;
    removal.ui = &ui;
    // Created suspended, so that ui.Run decides when the worker starts. Running at once, it could
    // report to a page that does not exist yet.
    HANDLE worker =
        CreateThread(nullptr, 0, &FakeRemoval::Run, &removal, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(worker, nullptr);
    bool buttonsDisabled = false, keysIgnored = false, smooth = false;
    bool row0[3] = {}, row1[3] = {}, row2[3] = {};
    int position = -1, barPixels = 0;
    COLORREF barColour = 0;
    std::string status, stage0, question, fileName, folder, fileLabel;
    HWND questionOwner = nullptr, progressPage = nullptr;
    const std::string failure = RunWithUser(
        [&] {
            // Returns when the page is done, which may be a moment before the thread function
            // returns. The wait after it makes sure that the worker no longer uses removal when
            // the answers are read.
            ui.Run(worker);
            WaitForSingleObject(worker, 20000);
        },
        [&](TUser& user) {
            HWND page = user.WaitWindow(kCaption);
            progressPage = page;
            // A wait of 0 ms only polls. The event resets itself when the poll succeeds, so the
            // condition is met once, which is all WaitFor needs.
            user.WaitFor([&] { return WaitForSingleObject(removal.reported, 0) == WAIT_OBJECT_0; },
                         "the worker's first reports");
            buttonsDisabled =
                !user.Enabled(page, 101) && !user.Enabled(page, 102) && !user.Enabled(page, 103);
            // The icons are numbered 300 + 3 * row + state, where state 0 is not yet, 1 is running
            // and 2 is done. Row 1 while running should therefore show 304 and hide 303 and 305.
            for (int i = 0; i < 3; ++i) {
                row0[i] = user.Visible(page, 300 + i);
                row1[i] = user.Visible(page, 303 + i);
                row2[i] = user.Visible(page, 306 + i);
            }
            status = user.Text(page, 105);
            stage0 = user.Text(page, 200);
            position = int(SendMessageA(GetDlgItem(page, 106), PBM_GETPOS, 0, 0));
            // Asks the bar itself for its colour. The answer has red in the lowest byte, so the
            // expected 0x0030A050 is the RGB(0x50, 0xA0, 0x30) that is counted in pixels below.
            barColour = COLORREF(SendMessageA(GetDlgItem(page, 106), kGetBarColour, 0, 0));
            smooth = (GetWindowLongA(GetDlgItem(page, 106), GWL_STYLE) & PBS_SMOOTH) != 0;
            // Painted in that colour too, not only remembered (visual styles would ignore it).
            RedrawWindow(GetDlgItem(page, 106), nullptr, nullptr, RDW_UPDATENOW);
            barPixels = PixelsNear(GetDlgItem(page, 106), RGB(0x50, 0xA0, 0x30));
            // Enter and Escape do not leave the page while the removal runs.
            user.Key(page, VK_ESCAPE);
            user.Key(page, VK_RETURN);
            Sleep(200);
            keysIgnored = Pages().PageResult == kPageRunning && IsWindowVisible(page);
            // Lets the worker go on to its questions, so the page has to be read before this line.
            SetEvent(removal.checked);

            HWND ask = user.WaitWindow("Shared file");
            question = user.Text(ask, 101);
            fileLabel = user.Text(ask, 103);
            fileName = user.Text(ask, 104);
            folder = user.Text(ask, 106);
            // The question belongs to the progress page and not to the suite's owner window, so it
            // stays in front of the page.
            questionOwner = GetWindow(ask, GW_OWNER);
            // The answers come in the order the worker stores them: 108 yes to all, Escape no, 110
            // no to all, 107 yes, 109 no, and closing the window no. Escape and closing both count
            // as the answer that keeps the file.
            user.Press(ask, 108);
            user.WaitGone(ask);
            // Each question is a new window with the same title, so the one just answered is
            // passed as the window to skip.
            ask = user.WaitWindow("Shared file", ask);
            user.Key(ask, VK_ESCAPE);
            user.WaitGone(ask);
            ask = user.WaitWindow("Shared file", ask);
            user.Press(ask, 110);
            user.WaitGone(ask);
            ask = user.WaitWindow("Shared file", ask);
            user.Press(ask, 107);
            user.WaitGone(ask);
            ask = user.WaitWindow("Shared file", ask);
            user.Press(ask, 109);
            user.WaitGone(ask);
            ask = user.WaitWindow("Shared file", ask);
            PostMessageA(ask, WM_CLOSE, 0, 0);
            user.WaitGone(ask);
        });
    CloseHandle(worker);
    ASSERT_EQ(failure, "");
    EXPECT_TRUE(removal.pageVisibleAtStart);
    EXPECT_TRUE(buttonsDisabled);
    EXPECT_TRUE(keysIgnored);
    // Row 0 done, row 1 running, row 2 not yet: each shows one icon, that of its state.
    EXPECT_FALSE(row0[0]);
    EXPECT_FALSE(row0[1]);
    EXPECT_TRUE(row0[2]);
    EXPECT_FALSE(row1[0]);
    EXPECT_TRUE(row1[1]);
    EXPECT_FALSE(row1[2]);
    EXPECT_TRUE(row2[0]);
    EXPECT_FALSE(row2[1]);
    EXPECT_FALSE(row2[2]);
    EXPECT_THAT(status, HasSubstr("lumen-notes-user-guide.chm"));
    EXPECT_EQ(stage0, "Running the clean-up programs and checking shared files");
    EXPECT_EQ(position, 40);
    EXPECT_EQ(barColour, COLORREF(0x0030A050));
    EXPECT_TRUE(smooth);
    EXPECT_GT(barPixels, 100);
    // The two carriage returns make a blank line between the explanation and the question.
    EXPECT_THAT(question, HasSubstr("other programs may still use it.\r\rDo you want"));
    EXPECT_EQ(fileLabel, "File:");
    // The question shows file name and folder in separate controls, the folder without its final
    // backslash.
    EXPECT_EQ(fileName, "lumencore.dll");
    EXPECT_EQ(folder, "C:\\windows\\system32");
    EXPECT_EQ(questionOwner, progressPage);
    EXPECT_THAT(removal.answers, ::testing::ElementsAre(kAnswerYesToAll, kAnswerNo, kAnswerNoToAll,
                                                        kAnswerYes, kAnswerNo, kAnswerNo));
    EXPECT_EQ(Pages().PageResult, kPageNext);
}

// expectedTitle is the title the box should really have, which differs from caption when that is
// empty.
struct BoxCase {
    const char* name;
    const char* caption;
    bool warning;
    const char* expectedTitle;
};
// A caption that is set is used as it is. An empty one is replaced by Error or Warning, depending
// on which function shows the box.
const BoxCase kBoxCases[] = {
    {"Error", "Tarnwick Uninstaller", false, "Tarnwick Uninstaller"},
    {"ErrorWithoutCaption", "", false, "Error"},
    {"WarningWithoutCaption", "", true, "Warning"},
};

class WizardBoxes : public WizardPages, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(WizardBoxes, MessageBoxesAreCaptionedAndCentredOnTheWorkArea) {
    const BoxCase& c = GetParam();
    MessageBoxCaption = c.caption;
    RECT box{};
    std::string text;
    const std::string failure = RunWithUser(
        [&] {
            if (c.warning)
                ShowWarning("The folder is empty.");
            else
                ShowError("The log cannot be read.");
        },
        [&](TUser& user) {
            HWND window = user.WaitWindow(c.expectedTitle);
            // Gives the box time to reach its final place before its rectangle is read.
            Sleep(100);
            GetWindowRect(window, &box);
            text = user.Text(window, 0xFFFF);
            user.Press(window, IDOK);
        });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(text, c.warning ? "The folder is empty." : "The log cannot be read.");
    RECT area{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    // The middle points are compared, with one pixel of play: the halves are whole numbers, so an
    // odd width or height cannot be centred exactly. The work area leaves out the taskbar.
    EXPECT_NEAR((box.left + box.right) / 2, (area.left + area.right) / 2, 1);
    EXPECT_NEAR((box.top + box.bottom) / 2, (area.top + area.bottom) / 2, 1);
}
INSTANTIATE_TEST_SUITE_P(Boxes, WizardBoxes, ::testing::ValuesIn(kBoxCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Needs no user: the error has to come out of ShowPage before there is a window to wait for.
TEST_F(WizardPages, APageWithoutTemplateRaisesAnErrorNamingIt) {
    try {
        ShowPage(std::make_unique<TWizardPage>("DLG_NOSUCHPAGE"));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        // The name in the message is what tells a maintainer which template could not be found.
        EXPECT_THAT(e.what(), HasSubstr("DLG_NOSUCHPAGE"));
    }
}

// Opens the pages that Escape can close, one after another. The progress page is not among them,
// as it ignores Escape while the removal runs.
TEST_F(WizardPages, EveryPageOpensCentredAtTheTemplatesSize) {
    std::vector<std::unique_ptr<TWizardPage>> pages;
    pages.push_back(std::make_unique<TStartPage>());
    pages.push_back(std::make_unique<TBeforeUninstallPage>());
    pages.push_back(std::make_unique<TBeforeRepairPage>());
    pages.push_back(std::make_unique<TBrowseForSetupPage>());
    pages.push_back(std::make_unique<TRebootPage>());
    pages.push_back(std::make_unique<TSucceededPage>());
    // The window of the page before, which has the same caption and is therefore passed over in
    // the next wait.
    HWND previous = nullptr;
    for (auto& page : pages) {
        // Copied now, because the page is moved into ShowPage below and the pointer in the list is
        // empty afterwards.
        const std::string name = page->Name();
        RECT client{}, window{};
        const std::string failure = RunWithUser([&] { ShowPage(std::move(page)); },
                                                [&](TUser& user) {
                                                    HWND shown =
                                                        user.WaitWindow(kCaption, previous);
                                                    previous = shown;
                                                    GetClientRect(shown, &client);
                                                    GetWindowRect(shown, &window);
                                                    // The templates' size in dialog units. MapDialogRect
                                                    // turns it into pixels with the font of this very
                                                    // dialog, so the expected size follows the font and
                                                    // the resolution. It has to run while the window
                                                    // exists.
                                                    RECT units{0, 0, 334, 223};
                                                    MapDialogRect(shown, &units);
                                                    // After the subtraction, right and bottom hold the
                                                    // difference from the template's size, so 0 means an
                                                    // exact match.
                                                    client.right -= units.right;
                                                    client.bottom -= units.bottom;
                                                    user.Key(shown, VK_ESCAPE);
                                                });
        ASSERT_EQ(failure, "") << name;
        EXPECT_EQ(client.right, 0) << name;
        EXPECT_EQ(client.bottom, 0) << name;
        RECT area{};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
        EXPECT_NEAR((window.left + window.right) / 2, (area.left + area.right) / 2, 1) << name;
        EXPECT_EQ(Pages().PageResult, kPageCancel) << name;
    }
}

}  // namespace
