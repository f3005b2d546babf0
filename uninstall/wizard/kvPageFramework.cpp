/*
 * Puts one wizard page at a time on screen and runs its message loop until a result appears.
 * ShowPage creates the window, during which OnInit fills in fonts, texts and position, then
 * activates it, passes waiting input through the gate, destroys the previous page and loops.
 * Button clicks travel from OnCommand to OnPageCommand, which stores a result in the state shared
 * through Pages(), and the loop ends on seeing it. The same state carries the last click and a
 * page serial from one page to the next, and gives message boxes their owner.
 */
#include "wizard/kvPageFramework.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "engine/kvUninstallState.h"

std::string MessageBoxCaption = "Tarnwick Uninstaller";

namespace {

constexpr char kFontProperty[] = "Font";

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// Falls back to 96 when there is no screen DC or it reports nothing usable, so BuildFont can still
// work out a height.
int ScreenLogPixelsY() {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

bool IsInputMessage(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

bool IsButtonPress(UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
            return true;
        default:
            return false;
    }
}

bool IsButtonRelease(UINT message) {
    return message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP ||
           message == WM_NCLBUTTONUP;
}

// Message times are tick counts that wrap after 49 days.
bool Earlier(DWORD time, DWORD than) { return static_cast<LONG>(time - than) < 0; }

// Decides which input a page takes. The page takes input from the moment it is made, before it
// is shown; what was stamped before then was meant for what the screen showed before it.
class TInputGate {
  public:
    TInputGate(TPageState& state) : state_(state), since_(GetTickCount()) {}

    // Windows pairs clicks within one window, so the second half of a double click that spans two
    // pages arrives as an ordinary press and has to be recognised here by time and distance. With
    // a double-click time of 500 ms, a release on page 4 at 1000 and a press in the same spot on
    // page 5 at 1300 are such a pair, and the press is dropped; a press at 1600 would be taken.
    bool Takes(const MSG& msg) {
        if (!IsInputMessage(msg.message)) return true;
        if (Earlier(msg.time, since_)) return false;
        if (IsButtonPress(msg.message)) {
            auto& last = state_.LastClick;
            const bool secondOfDouble =
                last.Valid && last.Page != state_.PageSerial &&
                msg.time - last.Time <= GetDoubleClickTime() &&
                std::abs(msg.pt.x - last.Where.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                std::abs(msg.pt.y - last.Where.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
            // Only the page's first press can be the second half of such a double click.
            last.Valid = false;
            if (secondOfDouble) {
                // The matching release must go as well, or the new page would get a button-up
                // without its button-down and it would be recorded as a click.
                dropRelease_ = true;
                return false;
            }
        } else if (IsButtonRelease(msg.message)) {
            if (dropRelease_) {
                dropRelease_ = false;
                return false;
            }
            state_.LastClick = {true, msg.time, msg.pt, state_.PageSerial};
        }
        return true;
    }

  private:
    TPageState& state_;
    DWORD since_;
    bool dropRelease_ = false;
};

// Takes every waiting message while a page is being put on screen; dialog keys go to the page.
// Input the gate refuses was meant for what the screen showed before: it is dropped, so that a
// click cannot even tick a box of the new page.
void ServicePending(HWND page, TInputGate& gate) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Reading WM_QUIT removes it, so it is posted again for the loop in ShowPage;
            // returning at once avoids reading it here for ever.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        if (!gate.Takes(msg)) continue;
        if (!page || !IsDialogMessageA(page, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

BOOL CALLBACK SetFontOnChild(HWND child, LPARAM font) {
    SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    return TRUE;
}

BOOL CALLBACK FreeChildFont(HWND child, LPARAM) {
    if (HGDIOBJ font = RemovePropA(child, kFontProperty)) DeleteObject(font);
    return TRUE;
}

// The message box being opened is centred by a hook on the calling thread that removes itself
// at the first activation (Wine reports the activation twice).
thread_local HHOOK centringHook = nullptr;
thread_local HWND centringOwner = nullptr;

// The owner may itself be a dialog of class #32770 and be activated first, so it is passed over
// and the hook goes on waiting for the box. centringHook is cleared before the box is moved, so a
// second activation is not handled again; the local copy still serves CallNextHookEx.
LRESULT CALLBACK CentreOnActivate(int code, WPARAM wParam, LPARAM lParam) {
    HHOOK hook = centringHook;
    if (code == HCBT_ACTIVATE && hook) {
        HWND window = reinterpret_cast<HWND>(wParam);
        char className[16] = {};
        GetClassNameA(window, className, sizeof className);
        if (window != centringOwner && std::strcmp(className, "#32770") == 0) {
            centringHook = nullptr;
            UnhookWindowsHookEx(hook);
            CenterWindow(window);
        }
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

void ShowMessageBox(const std::string& text, const char* fallbackCaption, UINT icon) {
    const std::string caption = MessageBoxCaption.empty() ? fallbackCaption : MessageBoxCaption;
    HWND owner = Pages().OwnerWindow ? Pages().OwnerWindow : Uninstaller().MainWindow;
    if (owner) owner = GetLastActivePopup(owner);
    if (centringHook) UnhookWindowsHookEx(centringHook);
    centringOwner = owner;
    centringHook = SetWindowsHookExA(WH_CBT, &CentreOnActivate, nullptr, GetCurrentThreadId());
    MessageBoxA(owner, text.c_str(), caption.c_str(),
                MB_OK | icon | MB_TASKMODAL | MB_SETFOREGROUND);
    // Still set when no box was activated, for example because MessageBoxA failed; left in place,
    // it would centre the next dialog this thread opens.
    if (centringHook) {
        UnhookWindowsHookEx(centringHook);
        centringHook = nullptr;
    }
}

}  // namespace

HFONT BuildFont(const TFontSpec& spec, int32_t charset) {
    LOGFONTA font{};
    const int32_t points = std::clamp(spec.Size, kMinFontPoints, kMaxFontPoints);
    // A negative height asks for character height, which is what point sizes mean: 9 points at 96
    // dpi give -(9 * 96 / 72) = -12. A size of 100 is first clamped to 36 and gives -48.
    font.lfHeight = -MulDiv(points, ScreenLogPixelsY(), 72);
    font.lfWeight = spec.Bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = spec.Italic;
    font.lfUnderline = spec.Underline;
    font.lfStrikeOut = FALSE;
    font.lfCharSet = static_cast<BYTE>(charset);
    const size_t length = std::min(spec.Face.size(), sizeof font.lfFaceName - 1);
    std::memcpy(font.lfFaceName, spec.Face.data(), length);
    return CreateFontIndirectA(&font);
}

HFONT BuildFont(const std::string& specText, int32_t charset) {
    return BuildFont(ParseFontSpec(specText), charset);
}

// WM_SETFONT hands over no ownership, so the font must last as long as the controls use it. The
// old one is deleted after window and its descendants have switched; the other order would leave
// them with a deleted handle. When no font can be built, the old one stays in use.
void ApplyFont(HWND window, const std::string& specText) {
    if (!window) return;
    HFONT font = BuildFont(specText, Uninstaller().Display.Charset);
    if (!font) return;
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    EnumChildWindows(window, &SetFontOnChild, reinterpret_cast<LPARAM>(font));
    if (HGDIOBJ old = RemovePropA(window, kFontProperty)) DeleteObject(old);
    SetPropA(window, kFontProperty, font);
}

void FreeWindowFonts(HWND window) {
    EnumChildWindows(window, &FreeChildFont, 0);
    FreeChildFont(window, 0);
}

void ApplyPageTexts(HWND page, const std::string& name) {
    TkvIniFile* log = Uninstaller().Log.get();
    if (!log || !page) return;
    const std::string section = "Dialog." + name;
    SetWindowTextA(page, LogText(*log, section, "Caption").c_str());
    SetDlgItemTextA(page, 400, LogText(*log, section, "Title").c_str());
    SetDlgItemTextA(page, 401, LogText(*log, section, "Subtitle").c_str());
    // Runs after the fixed controls, so a line named 400 or 401 replaces the text set above. Names
    // that give 0 are skipped, and so are ids for which the page has no control.
    for (const std::string& line : LogSectionLines(*log, section)) {
        const int32_t id = StrToIntDef(LineName(line), 0);
        if (id == 0) continue;
        if (HWND control = GetDlgItem(page, id))
            SetWindowTextA(control, ExpandLineBreaks(LineValue(line)).c_str());
    }
}

void CenterWindow(HWND window) {
    RECT area{}, rect{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0) || !GetWindowRect(window, &rect))
        return;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    int left = area.left + (area.right - area.left - width) / 2;
    int top = area.top + (area.bottom - area.top - height) / 2;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN),
              screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // The right and bottom edges are corrected before the left and top, so a window larger than
    // the screen ends up at 0 with its upper left corner visible.
    if (left + width > screenWidth) left = screenWidth - width;
    if (top + height > screenHeight) top = screenHeight - height;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

void ShowError(const std::string& text) { ShowMessageBox(text, "Error", MB_ICONSTOP); }
void ShowWarning(const std::string& text) { ShowMessageBox(text, "Warning", MB_ICONEXCLAMATION); }

TPageState& Pages() {
    static TPageState state;
    return state;
}

void TWizardPage::SetResult(int32_t result) { Pages().PageResult = result; }

// Runs inside CreateModeless, before the page is shown or active. The result is reset first, so
// one that InitPage sets survives and ends the page before its loop makes a pass. FALSE tells the
// system to keep the focus chosen here.
BOOL TWizardPage::OnInit() {
    const TUninstallState& u = Uninstaller();
    SetResult(kPageRunning);
    ApplyFont(Handle(), u.Display.DialogFont);
    ApplyPageTexts(Handle(), name_);
    SetClassLongPtrA(Handle(), GCLP_HICON,
                     reinterpret_cast<LONG_PTR>(LoadIconA(Instance(), "MAINICON")));
    CenterWindow(Handle());
    InitPage();
    if (HWND focus = Item(FocusId())) SetFocus(focus);
    return FALSE;
}

void TWizardPage::OnShown() {
    HWND focus = Item(FocusId());
    if (focus && IsWindowEnabled(focus) && IsWindowVisible(focus)) SetFocus(focus);
}

void TWizardPage::OnCommand(int id, int notifyCode, HWND control) {
    if (!active_) return;
    OnPageCommand(id, notifyCode, control);
}

void TWizardPage::OnPageCommand(int id, int notifyCode, HWND) {
    if (notifyCode != BN_CLICKED) return;
    // Enter and Escape stand for Next and Cancel only while those buttons can be pressed, so
    // a page that disabled them (the progress page) cannot be left by a key.
    auto usable = [&](int button) {
        // A button the template lacks counts as usable, so Enter or Escape still works on a page
        // without it.
        HWND control = Item(button);
        return !control || IsWindowEnabled(control);
    };
    switch (id) {
        case IDOK:
        case 102:
            if (usable(102) && OnNext()) SetResult(kPageNext);
            break;
        case IDCANCEL:
        case 103:
            if (!usable(103)) break;
            OnCancel();
            SetResult(kPageCancel);
            break;
        case 101:
            if (!usable(101)) break;
            OnBack();
            SetResult(kPageBack);
            break;
        default:
            break;
    }
}

INT_PTR TWizardPage::OnMessage(UINT message, WPARAM, LPARAM lParam, bool& handled) {
    if (message == WM_DRAWITEM) {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        handled = DrawItem(item);
        return TRUE;
    }
    return 0;
}

// The header fonts are not kept in a window property, so FreeWindowFonts misses them and they are
// deleted here. A bitmap cannot be deleted while it is selected into a DC, so the DC first gets
// its original one back.
void TWizardPage::OnDestroy() {
    FreeWindowFonts(Handle());
    if (titleFont_) DeleteObject(titleFont_);
    if (subtitleFont_) DeleteObject(subtitleFont_);
    titleFont_ = subtitleFont_ = nullptr;
    if (headerDc_) {
        SelectObject(headerDc_, headerOld_);
        DeleteDC(headerDc_);
        DeleteObject(headerBitmap_);
        headerDc_ = nullptr;
        headerBitmap_ = nullptr;
    }
}

bool TWizardPage::DrawItem(const DRAWITEMSTRUCT& item) {
    if (item.CtlType != ODT_STATIC || !(item.itemAction & ODA_DRAWENTIRE)) return false;
    if (item.CtlID != 100 && item.CtlID != 400 && item.CtlID != 401) return false;
    DrawHeader(item);
    return true;
}

// Keeps one picture and rebuilds it when the requested size differs. The DC returned stays owned
// by the page, so callers must not delete it. On failure both handles are cleared: the next paint
// tries again, and DrawHeader fills with white meanwhile.
HDC TWizardPage::HeaderImage(int width, int height) {
    if (headerDc_ && headerSize_.cx == width && headerSize_.cy == height) return headerDc_;
    if (headerDc_) {
        SelectObject(headerDc_, headerOld_);
        DeleteDC(headerDc_);
        DeleteObject(headerBitmap_);
        headerDc_ = nullptr;
    }
    HDC screen = GetDC(nullptr);
    headerDc_ = CreateCompatibleDC(screen);
    // Made compatible with the screen, not with the new memory DC, which starts out with a
    // one-pixel monochrome bitmap and would yield a monochrome picture.
    headerBitmap_ = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    if (!headerDc_ || !headerBitmap_) {
        if (headerDc_) DeleteDC(headerDc_);
        if (headerBitmap_) DeleteObject(headerBitmap_);
        headerDc_ = nullptr;
        headerBitmap_ = nullptr;
        return nullptr;
    }
    headerOld_ = SelectObject(headerDc_, headerBitmap_);
    headerSize_ = {width, height};
    RECT all{0, 0, width, height};
    FillRect(headerDc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (HBITMAP banner = static_cast<HBITMAP>(
            LoadImageA(Instance(), "BANNER", IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))) {
        BITMAP info{};
        GetObjectA(banner, sizeof info, &info);
        HDC source = CreateCompatibleDC(headerDc_);
        HGDIOBJ old = SelectObject(source, banner);
        // Windows 95, 98 and Me lack the halftone mode.
        if (!SetStretchBltMode(headerDc_, HALFTONE)) SetStretchBltMode(headerDc_, COLORONCOLOR);
        // Windows asks for the brush origin to be set after HALFTONE is chosen, or the brush
        // pattern may be misaligned.
        SetBrushOrgEx(headerDc_, 0, 0, nullptr);
        StretchBlt(headerDc_, 0, 0, width, height, source, 0, 0, info.bmWidth, info.bmHeight,
                   SRCCOPY);
        SelectObject(source, old);
        DeleteDC(source);
        DeleteObject(banner);
    }
    return headerDc_;
}

void DrawHeaderText(HDC dc, HWND control, RECT rect, UINT format) {
    const int length = GetWindowTextLengthA(control);
    std::string text(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(control, text.data(), length + 1)));
    // The controls hold their texts converted from the system's code page; DrawTextA would
    // decode the bytes by the font's character set instead (Western for Charset 0), which on
    // a Japanese or Russian system garbles the header while every control is right. Windows
    // 95, 98 and Me draw no wide text, and decode by the font there for every control alike.
    const std::wstring wide = AnsiToWide(text);
    if (!wide.empty() &&
        DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rect, format) != 0)
        return;
    DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
}

// The band, and below the title and subtitle the part of the band they cover, so each draws
// correctly whichever of them Windows repaints first.
void TWizardPage::DrawHeader(const DRAWITEMSTRUCT& item) {
    const TDisplaySettings& display = Uninstaller().Display;
    HWND band = Item(100);
    RECT bandRect{}, itemRect{};
    GetWindowRect(band, &bandRect);
    GetWindowRect(item.hwndItem, &itemRect);
    const int width = item.rcItem.right - item.rcItem.left;
    const int height = item.rcItem.bottom - item.rcItem.top;
    // Screen coordinates give the item's place within the band: with the band at (100, 100) and
    // the title at (120, 110), the copy starts at (20, 10) of the picture, so the title's
    // background continues the band's.
    if (HDC image = HeaderImage(bandRect.right - bandRect.left, bandRect.bottom - bandRect.top)) {
        BitBlt(item.hDC, item.rcItem.left, item.rcItem.top, width, height, image,
               itemRect.left - bandRect.left, itemRect.top - bandRect.top, SRCCOPY);
    } else {
        FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    if (item.CtlID == 100) return;
    const bool title = item.CtlID == 400;
    if (title ? !display.ShowTitle : !(display.ShowTitle && display.ShowSubtitle)) return;
    const std::string& specText = title ? display.TitleFont : display.SubtitleFont;
    HFONT& font = title ? titleFont_ : subtitleFont_;
    const TFontSpec spec = ParseFontSpec(specText);
    if (!font) font = BuildFont(spec, display.Charset);
    HGDIOBJ oldFont = SelectObject(item.hDC, font);
    // The top byte of a COLORREF selects palette forms, so it is cleared to leave a plain RGB
    // colour.
    SetTextColor(item.hDC, spec.Color & 0x00FFFFFF);
    SetBkMode(item.hDC, TRANSPARENT);
    DrawHeaderText(item.hDC, item.hwndItem, item.rcItem,
                   DT_NOPREFIX | (title ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK));
    SelectObject(item.hDC, oldFont);
}

// Blocks its caller until the page ends. If creation fails, the previous page stays current and on
// screen, though the name and serial have already moved on. After a normal return the page lives
// on in CurrentPage, inactive.
int32_t ShowPage(std::unique_ptr<TWizardPage> page) {
    TPageState& state = Pages();
    state.CurrentPageName = page->Name();
    state.PageResult = kPageRunning;
    ++state.PageSerial;
    TInputGate gate(state);
    HWND owner = state.OwnerWindow ? state.OwnerWindow : Uninstaller().MainWindow;
    HWND window = page->CreateModeless(page->Name().c_str(), owner);
    if (!window) {
        // Read before the message is built, since string work may change the thread's last error.
        const DWORD error = GetLastError();
        throw std::runtime_error("Cannot show the page " + page->Name() + " (error " +
                                 IntToStr(error) + ").");
    }
    // Active before anyone can see it, so that no click on the page shown is lost; the page
    // before it took its last command when its loop ended.
    struct ActiveUntilReturn {
        TWizardPage& page;
        ~ActiveUntilReturn() { page.SetActive(false); }
    } active{*page};
    page->SetActive(true);
    ShowWindow(window, SW_SHOW);
    ServicePending(window, gate);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
    ServicePending(window, gate);
    // The old page goes only now, so the screen never shows no page.
    if (state.CurrentPage) state.CurrentPage->Destroy();
    state.CurrentPage = std::move(page);
    state.CurrentPage->OnShown();

    struct OwnerRestore {
        TPageState& state;
        HWND saved;
        ~OwnerRestore() { state.OwnerWindow = saved; }
    } restore{state, state.OwnerWindow};
    // Boxes opened by the page's handlers are owned by it while its loop runs; restore puts the
    // former owner back on every way out, exceptions included.
    state.OwnerWindow = window;

    MSG msg;
    while (state.PageResult == kPageRunning) {
        // The window can vanish without setting a result, for instance together with its owner,
        // and the loop would then wait for ever.
        if (!IsWindow(window)) {
            state.PageResult = kPageCancel;
            break;
        }
        if (state.CurrentPage->WorkEnded()) {
            state.PageResult = kPageNext;
            break;
        }
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                state.PageResult = kPageCancel;
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            if (!gate.Takes(msg)) continue;
            if (!IsDialogMessageA(window, &msg)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        } else {
            // The worker thread may set PageResult, or end, without a message arriving, so the
            // wait lasts about 1 ms at most before both are tested again.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
        }
    }
    return state.PageResult;
}

void DestroyCurrentPage() {
    TPageState& state = Pages();
    // Destroy must come before reset: it runs OnDestroy, which frees the fonts and the header
    // picture, and the destructor alone would skip that.
    if (state.CurrentPage) state.CurrentPage->Destroy();
    state.CurrentPage.reset();
}
