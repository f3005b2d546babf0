/*
 * Shows the progress page while a worker thread carries out the removal, and passes reports on to
 * that page. Run builds the page around the suspended thread; InitPage prepares the controls and
 * stores the window handle, and OnShown then resumes the thread. Reports go through page_, which
 * is cleared when the page's run is over, after which they do nothing. Finished ends the page's
 * loop, and WorkEnded does so when the thread stops without calling it.
 */
#include "wizard/kvProgressPage.h"

#include <commctrl.h>

#include <algorithm>

#include "engine/kvUninstallState.h"
#include "support/kvStrings.h"

namespace {

constexpr int kStages = 7;
constexpr const char* kStageIcons[3] = {"UItemNotUninstalled", "UItemUninstalling",
                                        "UItemUninstalled"};

// Switches the progress bar's visual style off, so that the bar takes the log's colour on
// systems whose themed bars ignore it. uxtheme.dll is missing before Windows XP.
void DropBarTheme(HWND bar) {
    HMODULE uxtheme = LoadLibraryA("uxtheme.dll");
    if (!uxtheme) return;
    using SetWindowThemeFn = HRESULT(WINAPI*)(HWND, LPCWSTR, LPCWSTR);
    if (auto setTheme = reinterpret_cast<SetWindowThemeFn>(
            reinterpret_cast<void*>(GetProcAddress(uxtheme, "SetWindowTheme")))) {
        setTheme(bar, L" ", L" ");
        // The unthemed bar draws no frame of its own.
        SetWindowLongA(bar, GWL_EXSTYLE, GetWindowLongA(bar, GWL_EXSTYLE) | WS_EX_STATICEDGE);
        // The added frame style takes effect once SWP_FRAMECHANGED makes the window recompute its
        // frame.
        SetWindowPos(bar, nullptr, 0, 0, 0, 0,
                     SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    FreeLibrary(uxtheme);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = FindLastPathDelimiter(path);
    if (slash == std::string::npos) return std::string();
    // "C:\x" keeps the root's backslash.
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, slash);
}

}  // namespace

void TProgressPage::InitPage() {
    handle_ = Handle();
    for (int id : {101, 102, 103}) EnableWindow(Item(id), FALSE);
    for (int k = 0; k < kStages; ++k) {
        for (int state = 0; state < 3; ++state) {
            // Ids run in threes, one per state: stage 2 running is 300 + 3 * 2 + 1 = 307. All
            // three icons are loaded here, and later calls merely show and hide them.
            HWND icon = Item(300 + 3 * k + state);
            RECT rect{};
            GetClientRect(icon, &rect);
            const int size = std::min(rect.right, rect.bottom);
            HANDLE image = LoadImageA(GetModuleHandleA(nullptr), kStageIcons[state], IMAGE_ICON,
                                      size, size, LR_SHARED);
            SendMessageA(icon, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(image));
            if (state > 0) ShowWindow(icon, SW_HIDE);
        }
    }
    HWND bar = Item(106);
    DropBarTheme(bar);
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageA(bar, PBM_SETSTEP, 1, 0);
    SendMessageA(bar, PBM_SETBARCOLOR, 0, static_cast<LPARAM>(Uninstaller().Display.ProgressColor));
}

void TProgressPage::OnShown() {
    if (started_ || !worker_) return;
    // The thread is resumed once, and not before the page is on screen, so its first report finds
    // a window.
    started_ = true;
    ResumeThread(worker_);
}

bool TProgressPage::WorkEnded() {
    // The zero timeout makes this a poll, so the page's loop is not held up by it.
    return started_ && worker_ && WaitForSingleObject(worker_, 0) == WAIT_OBJECT_0;
}

TSharedAnswer TDelSharedDialog::Ask(HWND owner) {
    const INT_PTR answer = RunModal("DLG_DELSHARED", owner);
    switch (answer) {
        case kAnswerYes:
        case kAnswerYesToAll:
        case kAnswerNoToAll:
            return static_cast<TSharedAnswer>(answer);
        // A dialog that cannot be created returns -1 and so counts as No.
        default:
            return kAnswerNo;
    }
}

BOOL TDelSharedDialog::OnInit() {
    ApplyPageTexts(Handle(), "DLG_DELSHARED");
    const std::string folder = FolderOf(path_);
    // A folder such as "C:\a" is followed by a backslash to skip, while "C:\" already ends in one:
    // "C:\a\b.dll" is cut at 5 and "C:\b.dll" at 3.
    const std::string name = path_.substr(folder.size() + (folder.size() > 3 ? 1 : 0));
    SetDlgItemTextA(Handle(), 104, name.c_str());
    SetDlgItemTextA(Handle(), 106, folder.c_str());
    CenterWindow(Handle());
    SetForegroundWindow(Handle());
    SetFocus(Item(107));
    return FALSE;
}

void TDelSharedDialog::OnCommand(int id, int notifyCode, HWND) {
    if (notifyCode != BN_CLICKED) return;
    switch (id) {
        case IDOK:
        case 107:
            EndModal(kAnswerYes);
            break;
        case 108:
            EndModal(kAnswerYesToAll);
            break;
        case IDCANCEL:
        case 109:
            EndModal(kAnswerNo);
            break;
        case 110:
            EndModal(kAnswerNoToAll);
            break;
        default:
            break;
    }
}

void TWizardRemovalUi::Run(HANDLE suspendedWorker) {
    bool started = false;
    auto page = std::make_unique<TProgressPage>(suspendedWorker, page_, started);
    try {
        ShowPage(std::move(page));
    } catch (...) {
        // Without its page the worker never ran: end it before it touches anything, so the
        // removal counts as failed and nothing is deleted.
        if (!started) TerminateThread(suspendedWorker, 1);
        page_ = nullptr;
        throw;
    }
    page_ = nullptr;
}

void TWizardRemovalUi::ShowStatus(const std::string& text) {
    // The text is set by the thread that owns the page, so a call from the worker waits until that
    // thread serves it.
    if (HWND page = page_) SetDlgItemTextA(page, 105, text.c_str());
}

void TWizardRemovalUi::ShowProgress(int32_t percent) {
    if (HWND page = page_) SendDlgItemMessageA(page, 106, PBM_SETPOS, WPARAM(percent), 0);
}

void TWizardRemovalUi::ShowStageIcon(int32_t stage, int shown, int hidden) {
    HWND page = page_;
    // Stages outside 0 to 6 are ignored, so no unrelated control is shown or hidden.
    if (!page || stage < 0 || stage >= kStages) return;
    ShowWindow(GetDlgItem(page, 300 + 3 * stage + shown), SW_SHOW);
    ShowWindow(GetDlgItem(page, 300 + 3 * stage + hidden), SW_HIDE);
}

// Each row shows one icon, that of its latest state.
void TWizardRemovalUi::ShowStageRunning(int32_t stage) { ShowStageIcon(stage, 1, 0); }

void TWizardRemovalUi::ShowStageDone(int32_t stage) {
    ShowStageIcon(stage, 2, 1);
    HWND page = page_;
    // Hides the first icon as well, for a stage reported done without having been reported
    // running.
    if (page && stage >= 0 && stage < kStages)
        ShowWindow(GetDlgItem(page, 300 + 3 * stage), SW_HIDE);
}

TSharedAnswer TWizardRemovalUi::AskDeleteShared(const std::string& path) {
    TDelSharedDialog dialog(path);
    return dialog.Ask(page_);
}

void TWizardRemovalUi::Finished() {
    // The result is stored before the message is posted, so the loop that WM_NULL wakes finds it
    // set; the message itself does nothing.
    Pages().PageResult = kPageNext;
    if (HWND page = page_) PostMessageA(page, WM_NULL, 0, 0);
}
