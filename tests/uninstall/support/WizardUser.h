// Drives the uninstaller's windows from a second thread the way a user would: find a page by
// its caption, read texts, fonts and states, press buttons and keys. The interface under test
// runs on the test's own thread meanwhile (RunWithUser).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

class TUser {
  public:
    // A visible dialog of this process with that caption, different from notThis and from every
    // window found before (the page a click left may still be on screen for a moment); waits up
    // to 10 s and throws std::runtime_error when none appears.
    HWND WaitWindow(const std::string& caption, HWND notThis = nullptr);
    // A page with that caption whose header title (control 400) reads title.
    HWND WaitPage(const std::string& caption, const std::string& title);
    // The same without waiting: null when there is none.
    HWND FindPage(const std::string& caption, const std::string& title);
    // Waits until window is gone (destroyed or hidden); throws after 10 s.
    void WaitGone(HWND window);
    // Waits until condition holds (polled every 10 ms); throws with what after 10 s.
    void WaitFor(const std::function<bool()>& condition, const std::string& what);

    std::string Text(HWND window, int id = 0);  // id 0: the window's own text
    bool Checked(HWND page, int id);
    bool Enabled(HWND page, int id);
    bool Visible(HWND page, int id);
    LOGFONTA Font(HWND page, int id);

    // A click on the button (through the page's message loop, as a mouse click arrives).
    void Press(HWND page, int id);
    // A key on the focused control of the page (or its first child).
    void Key(HWND page, WORD key);
    void SetText(HWND page, int id, const std::string& text);
    void SetCheck(HWND page, int id, bool checked);

  private:
    std::set<HWND> seen_;
};

// Runs ui on the calling thread while user acts on a second thread. Returns the user's failure
// (empty when the user's script ran to its end); after a failure every window left open is
// cancelled so ui returns.
std::string RunWithUser(const std::function<void()>& ui, const std::function<void(TUser&)>& user);

// The visible dialogs (#32770) of this process.
int VisibleDialogCount();

// While on, TUser finds (and RunWithUser cancels) the dialogs of every process, for driving a
// program started by the test.
void WatchOtherProcesses(bool on);

// The header control id of page (400 title, 401 subtitle) three ways, as 32-bit pixels: as the
// page draws it on request of its owner-draw message, and as the band under it with the
// control's text drawn over it in the log's font and colour by DrawTextW of its conversion from
// the system's code page (what the page's controls show) and by DrawTextA (decoded by the
// font's character set). Call it from the user's thread while the page is shown.
struct THeaderDrawings {
    std::vector<uint32_t> Shown, Wide, Ansi;
};
THeaderDrawings DrawHeaderTextThreeWays(HWND page, int id);
