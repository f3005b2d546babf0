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

// A 32-bit picture the size of a control.
struct Canvas {
    explicit Canvas(const RECT& rect) : width(rect.right), height(rect.bottom) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
        PatBlt(dc, 0, 0, width, height, WHITENESS);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    std::vector<uint32_t> Pixels() const {
        GdiFlush();
        const auto* p = static_cast<const uint32_t*>(bits);
        return std::vector<uint32_t>(p, p + static_cast<size_t>(width) * height);
    }
    int width, height;
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    void* bits = nullptr;
};

void DrawAsThePage(HWND page, int id, const Canvas& canvas) {
    HWND control = GetDlgItem(page, id);
    DRAWITEMSTRUCT item{};
    item.CtlType = ODT_STATIC;
    item.CtlID = static_cast<UINT>(id);
    item.itemAction = ODA_DRAWENTIRE;
    item.hwndItem = control;
    item.hDC = canvas.dc;
    GetClientRect(control, &item.rcItem);
    SendMessageA(page, WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&item));
}

class LocaleTexts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!TextsOfThisSystem(texts_)) GTEST_SKIP() << "a Russian or Japanese system";
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        owner_ = CreateWindowExA(0, "STATIC", kCaption, WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0,
                                 0, 0, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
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
    struct Drawn {
        std::vector<uint32_t> shown, right, wrong;
    } drawn[2];
    const std::string failure = RunWithUser(
        [&] { ShowPage(std::make_unique<TBeforeRepairPage>()); },
        [&](TUser& user) {
            HWND page = user.WaitWindow(kCaption);
            text104 = user.Text(page, 104);
            const TDisplaySettings& display = Uninstaller().Display;
            for (int k = 0; k < 2; ++k) {
                const int id = 400 + k;
                HWND control = GetDlgItem(page, id);
                RECT rect{};
                GetClientRect(control, &rect);
                Canvas shown(rect), background(rect), right(rect), wrong(rect);
                DrawAsThePage(page, id, shown);
                const std::string text = user.Text(page, id);
                SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
                DrawAsThePage(page, id, background);
                SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
                const TFontSpec spec =
                    ParseFontSpec(k == 0 ? display.TitleFont : display.SubtitleFont);
                HFONT font = BuildFont(spec, display.Charset);
                const UINT format =
                    DT_NOPREFIX | (k == 0 ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK);
                const std::wstring wide = AnsiToWide(text);
                for (Canvas* canvas : {&right, &wrong}) {
                    BitBlt(canvas->dc, 0, 0, rect.right, rect.bottom, background.dc, 0, 0,
                           SRCCOPY);
                    HGDIOBJ old = SelectObject(canvas->dc, font);
                    SetTextColor(canvas->dc, spec.Color & 0x00FFFFFF);
                    SetBkMode(canvas->dc, TRANSPARENT);
                    RECT area = rect;
                    if (canvas == &right)
                        DrawTextW(canvas->dc, wide.c_str(), -1, &area, format);
                    else
                        DrawTextA(canvas->dc, text.c_str(), -1, &area, format);
                    SelectObject(canvas->dc, old);
                }
                DeleteObject(font);
                drawn[k] = {shown.Pixels(), right.Pixels(), wrong.Pixels()};
            }
            user.Press(page, 103);
        });
    ASSERT_EQ(failure, "");
    EXPECT_EQ(text104, texts_.expanded);
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "title" : "subtitle");
        EXPECT_NE(drawn[k].right, drawn[k].wrong) << "the two decodings draw alike here";
        EXPECT_TRUE(drawn[k].shown == drawn[k].right) << "the header decoded the text otherwise";
    }
}
