// The log's texts on a Russian and on a Japanese system (the _ru_RU and _ja_JP copies run with
// that system locale, so the ANSI code page is 1251 or 932): "||" breaks lines between the
// characters of the code page, and the header's title and subtitle show what the page's
// controls hold although the log's font names the Western character set (Charset=0).
// wine-test: gui
// wine-test: both-families
// wine-test: resources
// wine-test: locales ru_RU ja_JP
#include <gtest/gtest.h>
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <memory>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "WizardUser.h"
#include "engine/kvInstallLog.h"
#include "engine/kvUninstallState.h"
#include "support/kvStrings.h"
#include "wizard/kvPageFramework.h"
#include "wizard/kvWizardPages.h"

namespace {

const char* const kCaption = "Lumen Notes Uninstall";

// The texts of this system's language, in its ANSI code page.
struct SystemTexts {
    const char* title;     // no "||"
    const char* withBars;  // holds "||" after a character whose last byte may be "|"
    const char* expanded;  // withBars as the wizard shows it
};

bool TextsOfThisSystem(SystemTexts& texts) {
    switch (GetACP()) {
        case 1251:  // "Отчёт и Памятка", "Отчёт||Памятка"
            texts = {"\xCE\xF2\xF7\xB8\xF2 \xE8 \xCF\xE0\xEC\xFF\xF2\xEA\xE0",
                     "\xCE\xF2\xF7\xB8\xF2||\xCF\xE0\xEC\xFF\xF2\xEA\xE0",
                     "\xCE\xF2\xF7\xB8\xF2\r\xCF\xE0\xEC\xFF\xF2\xEA\xE0"};
            return true;
        case 932:  // "テンポ表 メモ", "テンポ||表" (ポ ends in the byte of "|")
            texts = {"\x83\x65\x83\x93\x83\x7C\x95\x5C \x83\x81\x83\x82",
                     "\x83\x65\x83\x93\x83\x7C||\x95\x5C", "\x83\x65\x83\x93\x83\x7C\r\x95\x5C"};
            return true;
        default:
            return false;
    }
}

class LocaleTexts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TextsOfThisSystem(texts_)) GTEST_SKIP() << "a Russian or Japanese system";
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        owner_ = CreateWindowExA(0, "STATIC", kCaption, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0,
                                 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        TUninstallState& u = Uninstaller();
        u.MainWindow = owner_;
        Pages().OwnerWindow = owner_;
    }
    void TearDown() override {
        DestroyCurrentPage();
        if (owner_) DestroyWindow(owner_);
    }

    void UseLog(const std::string& text) {
        const std::string path = ScratchDir() + "install.log";
        ASSERT_TRUE(WriteFileBytes(path, text));
        TUninstallState& u = Uninstaller();
        u.Log = OpenInstallLog(path);
        u.Display = ReadDisplaySettings(*u.Log);
        u.Display.ShowSubtitle = u.Display.ShowSubtitle && u.Display.ShowTitle;
    }

    SystemTexts texts_{};
    HWND owner_ = nullptr;
};

}  // namespace

TEST_F(LocaleTexts, DoubleBarsBreakBetweenTheCharactersOfTheSystemCodePage) {
    EXPECT_EQ(ExpandLineBreaks(texts_.withBars), texts_.expanded);
    EXPECT_EQ(ParseAddRegValue(std::string("7,") + texts_.withBars).Data,
              ReplaceAll(texts_.expanded, "\r", "\r\n"));
}

TEST_F(LocaleTexts, PageTextsAndTheHeaderShowTheSystemsCharacters) {
    std::string log = ReadFileBytes(FixturePath("wizard\\install.log"));
    ASSERT_NE(log.find("Charset=0\r\n"), std::string::npos);
    log = WithLine(log, "Title=Ready to repair Lumen Notes", std::string("Title=") + texts_.title);
    log = WithLine(log, "Subtitle=The setup program restores the installation.",
                   std::string("Subtitle=") + texts_.title);
    log = WithLine(log,
                   "104=Click Next to start the setup program in repair mode. The wizard closes "
                   "when setup starts.",
                   std::string("104=") + texts_.withBars);
    UseLog(log);
    std::string text104;
    THeaderDrawings drawn[2];
    const std::string failure =
        RunWithUser([&] { ShowPage(std::make_unique<TBeforeRepairPage>()); },
                    [&](TUser& user) {
                        HWND page = user.WaitWindow(kCaption);
                        text104 = user.Text(page, 104);
                        for (int k = 0; k < 2; ++k)
                            drawn[k] = DrawHeaderTextThreeWays(page, 400 + k);
                        user.Press(page, 103);
                    });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(text104, texts_.expanded);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "title" : "subtitle");
        EXPECT_NE(drawn[k].Wide, drawn[k].Ansi) << "the two decodings draw alike here";
        EXPECT_TRUE(drawn[k].Shown == drawn[k].Wide) << "the header decoded the text otherwise";
    }
}
