// The page mechanism of the uninstaller's wizard: the hidden owner window, one modeless page at
// a time with its message loop and result, the page texts and fonts from the log, the header
// band, centring, and the error and warning boxes.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/kvInstallLog.h"
#include "wizard/kvDialog.h"

// Caption of every message box; "Error" or "Warning" stand in when it is empty.
extern std::string MessageBoxCaption;

// Font sizes the pages accept, in points; a log's size outside them is clamped, so no text
// vanishes or swamps its control.
inline constexpr int32_t kMinFontPoints = 6;
inline constexpr int32_t kMaxFontPoints = 36;

// A font for the screen from the log's font text ("face,size,colour,styles"): the size clamped,
// B bold, I italic, U underline, never struck out, in the character set given. An unknown face
// leaves the choice to the system's font mapper at that size. Owned by the caller.
HFONT BuildFont(const TFontSpec& spec, int32_t charset);
HFONT BuildFont(const std::string& specText, int32_t charset);

// Builds the font of specText (with Uninstaller().Display.Charset), sets it on window and on
// every window below it, and keeps it in window's property "Font" (freeing the one kept there
// before). FreeWindowFonts frees what window and its descendants keep.
void ApplyFont(HWND window, const std::string& specText);
void FreeWindowFonts(HWND window);

// The texts of the log's section "Dialog.<name>": Caption, Title (control 400), Subtitle (401),
// then every line whose name is a number as the text of that control; "||" becomes a line break.
void ApplyPageTexts(HWND page, const std::string& name);

// Draws the text of control (the header title or subtitle) into rect with the font and colours
// selected into dc, by the same conversion from the system's code page that the controls' own
// drawing uses, whatever character set the font names.
void DrawHeaderText(HDC dc, HWND control, RECT rect, UINT format);

// Places the window's centre at the centre of the desktop's work area, then moves it back onto
// the screen where it sticks out; the size, activation and z-order stay.
void CenterWindow(HWND window);

// Message boxes: stop or exclamation icon, task-modal, in the foreground, owned by the last
// active popup of the owner window, centred when they open.
void ShowError(const std::string& text);
void ShowWarning(const std::string& text);

// A wizard page: a modeless dialog from the template of its name with the common behaviour.
class TWizardPage : public TDialog {
  public:
    explicit TWizardPage(std::string name) : name_(std::move(name)) {}
    const std::string& Name() const { return name_; }

    // Called by ShowPage once the page is on screen: focuses FocusId() (Next by default).
    virtual void OnShown();
    // True when the work the page shows has ended by itself, whether or not it set the page's
    // result: the page's loop then ends as with Next.
    virtual bool WorkEnded() { return false; }

    // True while the page's own loop runs in ShowPage. Commands reach the page only then: a
    // click queued for the page before it, or for this page once it has ended, does nothing.
    bool Active() const { return active_; }
    void SetActive(bool active) { active_ = active; }

  protected:
    BOOL OnInit() override;
    // Commands of an active page go on to OnPageCommand; those of a page that is not active
    // are dropped.
    void OnCommand(int id, int notifyCode, HWND control) final;
    // The common buttons: Next, Back and Cancel.
    virtual void OnPageCommand(int id, int notifyCode, HWND control);
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    void OnDestroy() override;

    // The control that gets the focus when the page opens.
    virtual int FocusId() { return 102; }
    // What the page adds to opening; runs after the common texts and fonts.
    virtual void InitPage() {}
    // Next (or Enter): return false to stay on the page. Back and Cancel (or Escape) always end
    // it; OnBack and OnCancel see them first.
    virtual bool OnNext() { return true; }
    virtual void OnBack() {}
    virtual void OnCancel() {}
    // Owner-drawn controls: the header band, title and subtitle unless overridden.
    virtual bool DrawItem(const DRAWITEMSTRUCT& item);

    void SetResult(int32_t result);
    bool Checked(int id) const { return IsDlgButtonChecked(Handle(), id) == BST_CHECKED; }

  private:
    void DrawHeader(const DRAWITEMSTRUCT& item);
    // The banner, stretched to the header band, kept for the page's lifetime.
    HDC HeaderImage(int width, int height);

    std::string name_;
    bool active_ = false;
    HFONT titleFont_ = nullptr;
    HFONT subtitleFont_ = nullptr;
    HDC headerDc_ = nullptr;
    HBITMAP headerBitmap_ = nullptr;
    HGDIOBJ headerOld_ = nullptr;
    SIZE headerSize_{};
};

// The page state: one page exists at a time.
struct TPageState {
    std::string CurrentPageName;
    std::unique_ptr<TWizardPage> CurrentPage;
    // Owns new pages and message boxes: the main window, or the page whose loop runs.
    HWND OwnerWindow = nullptr;
    // 0 while the page runs; 101 Back, 102 Next, 103 Cancel. The removal's worker thread ends
    // the progress page by setting it.
    std::atomic<int32_t> PageResult{0};
    // The last mouse click taken by a page's loop (time and screen position of its button
    // release), and the page it went to: the second click of a double click whose first ended
    // a page must not act on the page after it.
    struct {
        bool Valid = false;
        DWORD Time = 0;
        POINT Where{};
        uint32_t Page = 0;
    } LastClick;
    uint32_t PageSerial = 0;
};
TPageState& Pages();

// Shows page (created from its template, owned by the owner window), destroys the previous
// page once the new one is visible, and services messages until the page sets a result, which
// it returns. Input meant for an earlier page never acts on this one: mouse and key messages
// stamped before the page began to take input are dropped, and so is a button press that makes
// a double click with the click that ended the previous page. The page stays on screen until the
// next ShowPage or DestroyCurrentPage. A page that cannot be created raises std::runtime_error
// naming it.
int32_t ShowPage(std::unique_ptr<TWizardPage> page);
void DestroyCurrentPage();
