/*
 * The dialog runs inside SHBrowseForFolderA, which calls back into BrowseCallback with the address
 * of a BrowseContext on the caller's stack. On opening, the callback dresses the window and sets
 * the starting folder; on each change of selection it decides whether OK may be pressed. That
 * decision turns the item into a path and compares it with two special folders, looked up afresh
 * each time. The caller's folder is written only after the dialog has closed with a usable result.
 */
#include "support/kvBrowse.h"

#include <objbase.h>
#include <shlobj.h>

#include "support/kvStrings.h"

namespace {

// Holds borrowed pointers only; the strings must outlive the dialog.
struct BrowseContext {
    HWND owner;
    const std::string* caption;
    const std::string* folder;
};

struct ButtonRelabel {
    int seen = 0;
};

BOOL CALLBACK RelabelButton(HWND child, LPARAM param) {
    auto* relabel = reinterpret_cast<ButtonRelabel*>(param);
    char className[32] = "";
    GetClassNameA(child, className, sizeof(className));
    if (lstrcmpiA(className, "Button") != 0) return TRUE;
    // Check boxes and group boxes also have the class "Button", so the type bits of the style pick
    // out the push buttons.
    const LONG style = GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK;
    if (style != BS_PUSHBUTTON && style != BS_DEFPUSHBUTTON) return TRUE;
    SetWindowTextA(child, relabel->seen == 0 ? "OK" : "Cancel");
    // Returning FALSE ends the enumeration: the first button makes seen 1 and the search goes on,
    // the second makes it 2 and stops it.
    return ++relabel->seen < 2;
}

BOOL CALLBACK ApplyFont(HWND child, LPARAM font) {
    SendMessageA(child, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
    return TRUE;
}

// Through the folder's item list: SHGetSpecialFolderPathA came only with a later shell, and one
// missing import would keep the whole uninstaller from starting on Windows 95 and NT 4.
std::string SpecialFolderPath(int csidl) {
    LPITEMIDLIST item = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &item)) || item == nullptr)
        return std::string();
    char path[MAX_PATH] = "";
    const bool found = SHGetPathFromIDListA(item, path) != FALSE;
    CoTaskMemFree(item);
    return found ? std::string(path) : std::string();
}

bool LiesIn(const std::string& path, const std::string& folder) {
    // A special folder that could not be found arrives here empty and rules nothing out.
    if (folder.empty()) return false;
    // The closing backslash on both sides keeps the match to whole folder names: "C:\Desk2\" does
    // not begin with "C:\Desk\", while the folder itself and everything below it do.
    const std::string inner = IncludeTrailingBackslash(path);
    const std::string outer = IncludeTrailingBackslash(folder);
    return inner.size() >= outer.size() && SameText(inner.substr(0, outer.size()), outer);
}

bool Acceptable(LPCITEMIDLIST item) {
    char path[MAX_PATH] = "";
    if (item == nullptr || !SHGetPathFromIDListA(item, path) || path[0] == '\0') return false;
    return !LiesIn(path, SpecialFolderPath(CSIDL_DESKTOPDIRECTORY)) &&
           !LiesIn(path, SpecialFolderPath(CSIDL_NETHOOD));
}

int CALLBACK BrowseCallback(HWND window, UINT message, LPARAM param, LPARAM data) {
    const auto* context = reinterpret_cast<const BrowseContext*>(data);
    switch (message) {
        case BFFM_INITIALIZED: {
            SetWindowTextA(window, context->caption->c_str());
            if (context->owner != nullptr) {
                const LPARAM font = SendMessageA(context->owner, WM_GETFONT, 0, 0);
                if (font != 0) {
                    // A window does not pass its font on to its children, so each child is told
                    // separately.
                    SendMessageA(window, WM_SETFONT, static_cast<WPARAM>(font), TRUE);
                    EnumChildWindows(window, ApplyFont, font);
                }
            }
            ButtonRelabel relabel;
            EnumChildWindows(window, RelabelButton, reinterpret_cast<LPARAM>(&relabel));
            // TRUE marks the last argument as a path string instead of an item list.
            SendMessageA(window, BFFM_SETSELECTIONA, TRUE,
                         reinterpret_cast<LPARAM>(context->folder->c_str()));
            break;
        }
        case BFFM_SELCHANGED: {
            const LPARAM enable = Acceptable(reinterpret_cast<LPCITEMIDLIST>(param)) ? 1 : 0;
            SendMessageA(window, BFFM_ENABLEOK, 0, enable);
            // Some browsers run their own check of the selection after this notification and
            // set OK again; the posted copy arrives after that check.
            PostMessageA(window, BFFM_ENABLEOK, 0, enable);
            break;
        }
        default:
            break;
    }
    return 0;
}

}  // namespace

bool BrowseForFolder(HWND owner, const std::string& caption, const std::string& instruction,
                     std::string& folder, UINT flags, int root) {
    LPITEMIDLIST rootItem = nullptr;
    // A null root makes the browser start at the desktop, the top of the shell's tree.
    if (FAILED(SHGetSpecialFolderLocation(owner, root, &rootItem))) rootItem = nullptr;

    char displayName[MAX_PATH] = "";
    const std::string initial = folder;
    BrowseContext context{owner, &caption, &initial};
    BROWSEINFOA info{};
    info.hwndOwner = owner;
    info.pidlRoot = rootItem;
    info.pszDisplayName = displayName;
    info.lpszTitle = instruction.c_str();
    info.ulFlags = flags;
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(&context);

    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    bool ok = false;
    if (chosen != nullptr) {
        if (flags & BIF_BROWSEFORCOMPUTER) {
            folder = displayName;
            ok = true;
        } else {
            char path[MAX_PATH] = "";
            // An item without a file-system path leaves folder untouched and the result false.
            if (SHGetPathFromIDListA(chosen, path)) {
                folder = path;
                ok = true;
            }
        }
        CoTaskMemFree(chosen);
    }
    if (rootItem != nullptr) CoTaskMemFree(rootItem);
    return ok;
}
