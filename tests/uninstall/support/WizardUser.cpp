/*
 * Plays a user for dialogs of class #32770: top-level windows are enumerated until one matches a
 * caption, and clicks, keys and texts then go to its controls as messages. RunWithUser keeps the
 * interface on the calling thread and gives the script a TUser on a second one; a wait that times
 * out throws there and becomes the returned failure. The two threads meet in uiDone, which ends
 * the second thread's waiting and cancelling loops. DrawHeaderTextThreeWays stands apart: it
 * paints a header control into memory bitmaps whose pixels can be compared.
 */
#include "WizardUser.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/kvUninstallState.h"
#include "support/kvStrings.h"
#include "wizard/kvPageFramework.h"

namespace {

constexpr int kTimeoutMs = 10000;

// Travels through the LPARAM of EnumWindows: the first fields and seen are the question, found is
// the answer. It must outlive the enumeration, which holds just for stack objects because
// EnumWindows returns after its last callback.
struct Search {
    std::string caption;
    HWND notThis;
    HWND found;
    const std::set<HWND>* seen = nullptr;
};

// Atomic because the test's thread sets it while the user's thread reads it in IsOurDialog.
std::atomic<bool> watchAll{false};

bool IsOurDialog(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    // Overwriting the owner's id makes the process comparison below succeed for a foreign window;
    // class and visibility still have to match.
    if (watchAll) process = GetCurrentProcessId();
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    return process == GetCurrentProcessId() && std::strcmp(className, "#32770") == 0 &&
           IsWindowVisible(window);
}

BOOL CALLBACK FindCaption(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<Search*>(data);
    if (window == search.notThis || !IsOurDialog(window)) return TRUE;
    if (search.seen && search.seen->count(window)) return TRUE;
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    if (search.caption != text) return TRUE;
    search.found = window;
    // FALSE ends the enumeration, so the first match in window order wins; the TRUE returns above
    // mean "go on".
    return FALSE;
}

BOOL CALLBACK CountDialogs(HWND window, LPARAM data) {
    if (IsOurDialog(window)) ++*reinterpret_cast<int*>(data);
    return TRUE;
}

BOOL CALLBACK CancelDialog(HWND window, LPARAM) {
    // Posted, not sent, so a dialog whose thread is busy cannot hold up the cancelling loop.
    if (IsOurDialog(window)) PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR result = 0;
    // After 5 seconds without an answer result is still 0, so a hung interface reads as an empty
    // text or an unchecked box instead of blocking the user's thread.
    SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, 5000, &result);
    return static_cast<LRESULT>(result);
}

// A window that has just appeared is still being activated: a click that arrives meanwhile can be
// lost when the activation moves the focus. Wait (up to 2 s) until it is the active window.
void Settle(HWND window) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    // At most 200 rounds of 10 ms. A window that never becomes active is no error here: the script
    // goes on with it.
    for (int waited = 0; waited < 2000; waited += 10) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (GetForegroundWindow() == window && GetGUIThreadInfo(thread, &info) &&
            info.hwndActive == window)
            break;
        Sleep(10);
    }
    Sleep(50);
}

}  // namespace

void TUser::WaitFor(const std::function<bool()>& condition, const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    // The condition is tested before the clock, so one that already holds returns without
    // sleeping, and it is tested at least once.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) throw std::runtime_error("timed out: " + what);
        Sleep(10);
    }
}

HWND TUser::WaitWindow(const std::string& caption, HWND notThis) {
    Search search{caption, notThis, nullptr, &seen_};
    WaitFor(
        [&] {
            search.found = nullptr;
            EnumWindows(&FindCaption, reinterpret_cast<LPARAM>(&search));
            return search.found != nullptr;
        },
        "a window captioned \"" + caption + "\"");
    // Remembering the handle makes later searches by this TUser pass over the window. Pages that
    // share a caption can thus be waited for one after another.
    seen_.insert(search.found);
    Settle(search.found);
    return search.found;
}

HWND TUser::FindPage(const std::string& caption, const std::string& title) {
    Search search{caption, nullptr, nullptr, &seen_};
    EnumWindows(&FindCaption, reinterpret_cast<LPARAM>(&search));
    // Just the first unseen window with the caption is compared by title. Nothing is added to
    // seen_, so a polling caller can find the same page again.
    return search.found && Text(search.found, 400) == title ? search.found : nullptr;
}

HWND TUser::WaitPage(const std::string& caption, const std::string& title) {
    HWND page = nullptr;
    WaitFor([&] { return (page = FindPage(caption, title)) != nullptr; },
            "the page \"" + title + "\"");
    seen_.insert(page);
    Settle(page);
    return page;
}

void TUser::WaitGone(HWND window) {
    WaitFor([&] { return !IsWindow(window) || !IsWindowVisible(window); }, "a window to close");
}

std::string TUser::Text(HWND window, int id) {
    HWND control = id ? GetDlgItem(window, id) : window;
    char text[2048] = {};
    // WM_GETTEXT also reads a control of another process, which GetWindowTextA does not. The size
    // includes the terminator, so longer texts are cut at 2047 characters.
    Send(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

bool TUser::Checked(HWND page, int id) {
    return Send(GetDlgItem(page, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool TUser::Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }

bool TUser::Visible(HWND page, int id) { return IsWindowVisible(GetDlgItem(page, id)) != FALSE; }

LOGFONTA TUser::Font(HWND page, int id) {
    LOGFONTA font{};
    HGDIOBJ handle =
        reinterpret_cast<HGDIOBJ>(Send(id ? GetDlgItem(page, id) : page, WM_GETFONT, 0, 0));
    // A null handle means the control uses the system font; the result then stays all zeros.
    if (handle) GetObjectA(handle, sizeof font, &font);
    return font;
}

// Returns before the click is handled. A sent click would wait for as long as the dialog it opens
// stays up, so scripts wait for the next window instead.
void TUser::Press(HWND page, int id) { PostMessageA(GetDlgItem(page, id), BM_CLICK, 0, 0); }

void TUser::Key(HWND page, WORD key) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    HWND target = nullptr;
    // Focus belongs to a thread, so it is asked of the page's own thread, and it counts only when
    // it lies on this page or inside it.
    if (GetGUIThreadInfo(GetWindowThreadProcessId(page, nullptr), &info) && info.hwndFocus &&
        (info.hwndFocus == page || IsChild(page, info.hwndFocus)))
        target = info.hwndFocus;
    if (!target) target = GetWindow(page, GW_CHILD);
    PostMessageA(target, WM_KEYDOWN, key, 1);
    // The low word is a repeat count of 1; the two top bits mark a key that was down and is now
    // released, as a real key-up carries them.
    PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

void TUser::SetText(HWND page, int id, const std::string& text) {
    Send(GetDlgItem(page, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void TUser::SetCheck(HWND page, int id, bool checked) {
    // BM_SETCHECK changes the mark without a click notification to the page; use Press where the
    // page must react.
    Send(GetDlgItem(page, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void WatchOtherProcesses(bool on) { watchAll = on; }

int VisibleDialogCount() {
    int count = 0;
    EnumWindows(&CountDialogs, reinterpret_cast<LPARAM>(&count));
    return count;
}

std::string RunWithUser(const std::function<void()>& ui, const std::function<void(TUser&)>& user) {
    std::string failure;
    std::atomic<bool> uiDone{false};
    std::thread userThread([&] {
        TUser person;
        try {
            user(person);
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "the user's script failed";
        }
        if (failure.empty()) {
            // A finished script leaves the interface 10 seconds to return by itself; after that
            // the run counts as failed and its windows are cancelled.
            for (int waited = 0; !uiDone && waited < kTimeoutMs; waited += 10) Sleep(10);
            if (uiDone) return;
            failure = "the interface was still waiting after the user's last step";
        }
        // Close whatever is still open so the interface returns.
        while (!uiDone) {
            // Repeated every 50 ms, because cancelling one window can bring up another.
            Pages().PageResult = 103;
            EnumWindows(&CancelDialog, 0);
            Sleep(50);
        }
    });
    try {
        ui();
    } catch (const std::exception& e) {
        if (failure.empty()) failure = std::string("the interface raised: ") + e.what();
    }
    // Must come before the join: the user's thread leaves its loops only once this is set.
    uiDone = true;
    userThread.join();
    return failure;
}

namespace {

// A 32-bit picture the size of a control, filled white.
struct Canvas {
    explicit Canvas(const RECT& rect) : width(rect.right), height(rect.bottom) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // A negative height stores the top row first, so the pixels run from the top left corner.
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
        // A bitmap still selected into a device context cannot be deleted, so the old one goes
        // back first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    std::vector<uint32_t> Pixels() const {
        // GDI may hold drawing calls back in a batch; without the flush the memory could lack the
        // last ones.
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
    // The message a static owner-draw control sends its parent, but with the canvas as target.
    // Being sent, it returns once the page has painted.
    SendMessageA(page, WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&item));
}

}  // namespace

THeaderDrawings DrawHeaderTextThreeWays(HWND page, int id) {
    const TDisplaySettings& display = Uninstaller().Display;
    HWND control = GetDlgItem(page, id);
    RECT rect{};
    GetClientRect(control, &rect);
    Canvas shown(rect), background(rect), wide(rect), ansi(rect);
    DrawAsThePage(page, id, shown);
    const int length = GetWindowTextLengthA(control);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(control, text.data(), length + 1)));
    // The band alone, as the page draws it under an empty text.
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    DrawAsThePage(page, id, background);
    // The text goes back right after the empty band is drawn, so the page keeps its title.
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    const TFontSpec spec = ParseFontSpec(id == 400 ? display.TitleFont : display.SubtitleFont);
    HFONT font = BuildFont(spec, display.Charset);
    const UINT format = DT_NOPREFIX | (id == 400 ? DT_SINGLELINE | DT_VCENTER : DT_WORDBREAK);
    const std::wstring converted = AnsiToWide(text);
    for (Canvas* canvas : {&wide, &ansi}) {
        // Both copies start from the same band, so they can differ only in how the text was drawn.
        BitBlt(canvas->dc, 0, 0, rect.right, rect.bottom, background.dc, 0, 0, SRCCOPY);
        HGDIOBJ old = SelectObject(canvas->dc, font);
        SetTextColor(canvas->dc, spec.Color & 0x00FFFFFF);
        SetBkMode(canvas->dc, TRANSPARENT);
        RECT area = rect;
        if (canvas == &wide) {
            DrawTextW(canvas->dc, converted.c_str(), -1, &area, format);
        } else {
            DrawTextA(canvas->dc, text.c_str(), -1, &area, format);
        }
        SelectObject(canvas->dc, old);
    }
    DeleteObject(font);
    return {shown.Pixels(), wide.Pixels(), ansi.Pixels()};
}
