/*
 * Runs the questions before a removal or repair and defines how each page loads and stores its
 * answers. RunWizard is a small state machine: it shows one page, looks at the result and picks
 * the next. Pages pass nothing to each other directly; they read and write the shared state from
 * Uninstaller(), so a page must store its choice before RunWizard reads Mode or SetupFile. The
 * restart page keeps its answer in the same state but is not part of that loop.
 */
#include "wizard/kvWizardPages.h"

#include <objbase.h>
#include <shlobj.h>

#include "engine/kvUninstallState.h"
#include "support/kvBrowse.h"
#include "support/kvRegistry.h"
#include "support/kvStrings.h"

namespace {

// A folder of that name does not count, nor does a path whose attributes cannot be read.
bool IsExistingFile(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ItemText(HWND control) {
    const int length = GetWindowTextLengthA(control);
    // The extra character is room for the terminating null; the resize then cuts the text to the
    // count really copied.
    std::string text(size_t(length > 0 ? length : 0) + 1, '\0');
    text.resize(size_t(GetWindowTextA(control, text.data(), length + 1)));
    return text;
}

// The name starts after the last delimiter or drive colon, whichever is later: "C:\Setup\a.exe"
// gives "a.exe" from position 9, "C:a.exe" gives it from position 2.
std::string FileNamePart(const std::string& path) {
    const size_t slash = FindLastPathDelimiter(path);
    const size_t colon = path.find_last_of(':');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (colon != std::string::npos && colon + 1 > start) start = colon + 1;
    return path.substr(start);
}

// Keeps the final delimiter, so FolderPart followed by FileNamePart is the whole path again.
std::string FolderPart(const std::string& path) {
    return path.substr(0, path.size() - FileNamePart(path).size());
}

void Check(HWND page, int id, bool checked) {
    CheckDlgButton(page, id, checked ? BST_CHECKED : BST_UNCHECKED);
}

}  // namespace

bool RepairAvailable() {
    const TUninstallState& u = Uninstaller();
    if (!IsExistingFile(u.SilentSettingsFile)) return false;
    return RegReadNumber(u.UninstallKey, "NoRepair", 0) != 1;
}

void TStartPage::InitPage() {
    const TUninstallState& u = Uninstaller();
    ApplyFont(Item(104), u.Display.TitleFont);
    Check(Handle(), 106, u.Mode == kModeUninstall);
    Check(Handle(), 107, u.Mode == kModeRepair);
    EnableWindow(Item(101), FALSE);
    // If Mode was repair, this leaves neither button checked, and OnNext then stores kModeNone
    // unless the user picks removal.
    if (!RepairAvailable()) {
        Check(Handle(), 107, false);
        EnableWindow(Item(107), FALSE);
        EnableWindow(Item(110), FALSE);
    }
}

bool TStartPage::OnNext() {
    TUninstallState& u = Uninstaller();
    u.Mode = Checked(106) ? kModeUninstall : Checked(107) ? kModeRepair : kModeNone;
    return true;
}

// Matches the texts to the white panel: the background colour fills behind the letters, the
// returned brush the rest of the control. A stock brush needs no deleting.
INT_PTR TStartPage::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) {
    if (message == WM_CTLCOLORSTATIC) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, RGB(255, 255, 255));
        handled = true;
        return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
    }
    return TWizardPage::OnMessage(message, wParam, lParam, handled);
}

bool TStartPage::DrawItem(const DRAWITEMSTRUCT& item) {
    if (item.CtlType != ODT_STATIC || !(item.itemAction & ODA_DRAWENTIRE)) return false;
    if (item.CtlID != 100 && item.CtlID != 152) return false;
    if (repainting_) return true;
    if (item.CtlID == 100) {
        DrawWatermark(item);
        return true;
    }
    FillRect(item.hDC, &item.rcItem, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // The texts stand on the panel: draw them again now that it is white.
    repainting_ = true;
    // RDW_UPDATENOW makes the children paint before the call returns, while repainting_ is still
    // set. Painted later, the panel would cover the texts and start another round.
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    repainting_ = false;
    return true;
}

void TStartPage::DrawWatermark(const DRAWITEMSTRUCT& item) {
    const RECT& rect = item.rcItem;
    FillRect(item.hDC, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBITMAP picture = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), "WATERMARK",
                                                      IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    // Without the picture the white fill stays as the background.
    if (!picture) return;
    BITMAP info{};
    GetObjectA(picture, sizeof info, &info);
    HDC source = CreateCompatibleDC(item.hDC);
    HGDIOBJ old = SelectObject(source, picture);
    // HALFTONE scales more smoothly but can be refused, in which case the call returns 0. After
    // setting it, Windows requires the brush origin to be set again.
    if (!SetStretchBltMode(item.hDC, HALFTONE)) SetStretchBltMode(item.hDC, COLORONCOLOR);
    SetBrushOrgEx(item.hDC, 0, 0, nullptr);
    StretchBlt(item.hDC, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    // The bitmap must leave the device context before it is deleted, since a selected bitmap
    // cannot be deleted.
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(picture);
}

void TBeforeUninstallPage::InitPage() {
    TUninstallState& u = Uninstaller();
    Check(Handle(), 105, u.RemoveData);
    // A missing log counts as no data and is tested before it is dereferenced. One entry in either
    // section keeps the box visible.
    const bool noData = !u.Log || (LogSectionLines(*u.Log, LogSection::DataFiles).empty() &&
                                   LogSectionLines(*u.Log, LogSection::DataFolders).empty());
    if (noData) ShowWindow(Item(105), SW_HIDE);
}

void TBeforeUninstallPage::OnPageCommand(int id, int notifyCode, HWND control) {
    if (id == 105 && notifyCode == BN_CLICKED) {
        // When data removal is forced, a click cannot clear the box: the mark is put straight
        // back.
        if (Uninstaller().Display.ForceRemoveDataFiles) Check(Handle(), 105, true);
        return;
    }
    TWizardPage::OnPageCommand(id, notifyCode, control);
}

// Used for both Next and Back, so the box opens again as the user left it.
void TBeforeUninstallPage::KeepChoice() { Uninstaller().RemoveData = Checked(105); }

bool TBeforeUninstallPage::OnNext() {
    KeepChoice();
    return true;
}

void TBeforeUninstallPage::OnBack() { KeepChoice(); }

void TBrowseForSetupPage::InitPage() {
    // Only the folder can be edited; the file name stays in SetupFile, where OnNext takes it from.
    SetDlgItemTextA(Handle(), 106, FolderPart(Uninstaller().SetupFile).c_str());
    SelectFolderText();
}

void TBrowseForSetupPage::OnShown() {
    TWizardPage::OnShown();
    SelectFolderText();
}

void TBrowseForSetupPage::SelectFolderText() {
    SendDlgItemMessageA(Handle(), 106, EM_SETSEL, 0, -1);
    SetFocus(Item(106));
}

void TBrowseForSetupPage::OnPageCommand(int id, int notifyCode, HWND control) {
    if (id == 107 && notifyCode == BN_CLICKED) {
        Browse();
        return;
    }
    TWizardPage::OnPageCommand(id, notifyCode, control);
}

// Looks for the same file name in the entered folder: "D:\Files" with SetupFile "E:\setup.exe"
// tries "D:\Files\setup.exe". SetupFile changes only when that file exists.
bool TBrowseForSetupPage::OnNext() {
    TUninstallState& u = Uninstaller();
    const std::string folder = IncludeTrailingBackslash(ItemText(Item(106)));
    const std::string candidate = folder + FileNamePart(u.SetupFile);
    // With an empty folder the bare name would be looked up in the current directory.
    if (folder.empty() || !IsExistingFile(candidate)) {
        ShowWarning(u.LogString(2));
        SelectFolderText();
        return false;
    }
    u.SetupFile = candidate;
    return true;
}

void TBrowseForSetupPage::Browse() {
    TUninstallState& u = Uninstaller();
    const std::string section = "Dialog.DLG_BROWSEFORSETUP";
    const std::string caption = u.Log ? LogText(*u.Log, section, "200") : std::string();
    const std::string instruction = u.Log ? LogText(*u.Log, section, "201") : std::string();
    std::string folder = ItemText(Item(106));
    const HRESULT com = CoInitialize(nullptr);
    const bool chosen =
        BrowseForFolder(Handle(), caption, instruction, folder, BIF_RETURNONLYFSDIRS, CSIDL_DRIVES);
    // Each successful CoInitialize needs its CoUninitialize, even when COM was already running on
    // this thread; a failed one must not be balanced.
    if (SUCCEEDED(com)) CoUninitialize();
    if (!chosen) return;
    // A drive stays "C:\"; other folders lose their final backslash.
    if (folder.size() > 3) folder = ExcludeTrailingBackslash(folder);
    SetDlgItemTextA(Handle(), 106, folder.c_str());
    SelectFolderText();
}

// Puts the focus on the same button that InitPage checks.
int TRebootPage::FocusId() { return Uninstaller().RebootNeeded ? 105 : 106; }

void TRebootPage::InitPage() {
    EnableWindow(Item(101), FALSE);
    const bool restart = Uninstaller().RebootNeeded;
    Check(Handle(), 105, restart);
    Check(Handle(), 106, !restart);
}

bool TRebootPage::OnNext() {
    Uninstaller().RebootNeeded = Checked(105);
    return true;
}

void TRebootPage::OnBack() { Uninstaller().RebootNeeded = Checked(105); }

// Cancelling means no restart, whichever button is checked.
void TRebootPage::OnCancel() { Uninstaller().RebootNeeded = false; }

int32_t RunWizard() {
    TUninstallState& u = Uninstaller();
    enum class Page { Start, BeforeUninstall, BeforeRepair, BrowseForSetup } page = Page::Start;
    for (;;) {
        std::unique_ptr<TWizardPage> shown;
        switch (page) {
            case Page::Start:
                shown = std::make_unique<TStartPage>();
                break;
            case Page::BeforeUninstall:
                shown = std::make_unique<TBeforeUninstallPage>();
                break;
            case Page::BeforeRepair:
                shown = std::make_unique<TBeforeRepairPage>();
                break;
            case Page::BrowseForSetup:
                shown = std::make_unique<TBrowseForSetupPage>();
                break;
        }
        // Every pass builds a new page, so going back shows earlier answers only as far as they
        // were stored in the shared state.
        const int32_t result = ShowPage(std::move(shown));
        if (result == kPageCancel) return kPageCancel;
        switch (page) {
            case Page::Start:
                // The stored Mode decides here, not the result; with kModeNone the start page
                // simply appears again.
                page = u.Mode == kModeUninstall ? Page::BeforeUninstall
                       : u.Mode == kModeRepair  ? Page::BeforeRepair
                                                : Page::Start;
                break;
            case Page::BeforeUninstall:
                if (result == kPageNext) return kPageNext;
                page = Page::Start;
                break;
            case Page::BeforeRepair:
                if (result != kPageNext) {
                    page = Page::Start;
                    break;
                }
                // Read again each time the repair page is confirmed, replacing a folder chosen
                // earlier. If the recorded file is gone, the browse page opens with its folder
                // filled in.
                u.SetupFile = RegReadPath(u.UninstallKey, "InstallSourceFile");
                if (IsExistingFile(u.SetupFile)) return kPageNext;
                page = Page::BrowseForSetup;
                break;
            case Page::BrowseForSetup:
                // OnNext has already checked that the chosen setup file exists.
                if (result == kPageNext) return kPageNext;
                page = Page::BeforeRepair;
                break;
        }
    }
}
