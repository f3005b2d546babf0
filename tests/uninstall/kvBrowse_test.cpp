// wine-test: gui
// Drives Wine's real folder browser from a second thread while the test thread sits in
// BrowseForFolder, the way a user would: look at it, pick folders, press a button.
#include "support/kvBrowse.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "UtilsTestSupport.h"

using utils_test::ImportsFrom;
using utils_test::RemoveAll;

namespace {

const char kCaption[] = "Choose the Bytewell setup folder";

std::string WindowText(HWND window) {
    char text[512] = "";
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

std::string ClassOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof(name));
    return name;
}

BOOL CALLBACK CollectChild(HWND child, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
    return TRUE;
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> children;
    EnumChildWindows(parent, CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

// Bound at run time, so that this program's imports are those of the code under test alone.
std::string SpecialFolder(int csidl) {
    using GetPathFn = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);
    const auto getPath = reinterpret_cast<GetPathFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("shell32.dll"), "SHGetSpecialFolderPathA")));
    char path[MAX_PATH] = "";
    if (getPath != nullptr) getPath(nullptr, path, csidl, TRUE);
    return path;
}

// What the driving thread saw of the browser.
struct Observed {
    bool found = false;
    std::string title;
    std::vector<std::string> buttons;  // push buttons in child order
    std::string selectedItem;          // the tree's selected item when the browser opened
    bool okEnabledAtStart = false;
    std::vector<HFONT> childFonts;
    std::vector<std::pair<std::string, bool>> okEnabledFor;  // path selected, OK enabled
};

// The steps the driving thread takes once the browser is up: choose folders, then press a
// button (IDOK or IDCANCEL).
struct Script {
    std::vector<std::string> visit;
    int press = IDOK;
};

// The caption is set first in the browser's start-up callback, before its fonts, buttons and
// selection; the dialog is shown only once that callback has returned.
HWND FindBrowser() {
    for (int i = 0; i < 200; ++i) {
        HWND window = FindWindowA(nullptr, kCaption);
        if (window != nullptr && IsWindowVisible(window)) return window;
        Sleep(50);
    }
    return nullptr;
}

HWND OkButton(HWND browser) { return GetDlgItem(browser, IDOK); }

std::string ItemText(HWND tree, HTREEITEM item) {
    char text[MAX_PATH] = "";
    TVITEMA tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = sizeof(text);
    if (item == nullptr || !SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv))) {
        return std::string();
    }
    return text;
}

std::string SelectedItem(HWND tree) {
    return ItemText(
        tree, reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)));
}

HTREEITEM ChildNamed(HWND tree, HTREEITEM parent, const std::string& name, bool drive) {
    SendMessageA(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(parent));
    auto item = reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(parent)));
    for (; item != nullptr;
         item = reinterpret_cast<HTREEITEM>(
             SendMessageA(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
        const std::string text = ItemText(tree, item);
        // A drive shows as its label with the drive letter in parentheses.
        const bool match = drive ? text.find("(" + name + ")") != std::string::npos ||
                                       lstrcmpiA(text.c_str(), name.c_str()) == 0
                                 : lstrcmpiA(text.c_str(), name.c_str()) == 0;
        if (match) return item;
    }
    return nullptr;
}

// Opens the tree down to path the way a user clicks through it, from the drive to the folder,
// and selects it.
bool Select(HWND browser, const std::string& path) {
    HWND tree = FindWindowExA(browser, nullptr, WC_TREEVIEWA, nullptr);
    auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    size_t start = 0;
    bool drive = true;
    while (item != nullptr && start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        item = ChildNamed(tree, item, path.substr(start, end - start), drive);
        drive = false;
        start = end + 1;
    }
    if (item == nullptr) return false;
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    // Give the browser's queue time for what the selection change posted.
    Sleep(150);
    return true;
}

void Drive(const Script& script, Observed& seen) {
    HWND browser = FindBrowser();
    if (browser == nullptr) return;
    seen.found = true;
    Sleep(200);
    seen.title = WindowText(browser);
    for (HWND child : Children(browser)) {
        seen.childFonts.push_back(reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0)));
        const std::string cls = ClassOf(child);
        if (cls == "Button") {
            const LONG type = GetWindowLongA(child, GWL_STYLE) & BS_TYPEMASK;
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
                seen.buttons.push_back(WindowText(child));
            }
        } else if (cls == WC_TREEVIEWA) {
            seen.selectedItem = SelectedItem(child);
        }
    }
    seen.okEnabledAtStart = IsWindowEnabled(OkButton(browser)) != FALSE;
    for (const std::string& path : script.visit) {
        if (!Select(browser, path)) {
            seen.okEnabledFor.emplace_back("not found in the tree: " + path, false);
            continue;
        }
        seen.okEnabledFor.emplace_back(path, IsWindowEnabled(OkButton(browser)) != FALSE);
    }
    // The press goes to the dialog as the button's own notification; an OK that the browser
    // disabled ignores it no more than a real click would, so the script enables nothing.
    HWND button = GetDlgItem(browser, script.press);
    PostMessageA(browser, WM_COMMAND, MAKEWPARAM(script.press, BN_CLICKED),
                 reinterpret_cast<LPARAM>(button));
}

struct DriverArgs {
    const Script* script;
    Observed* seen;
};

DWORD WINAPI DriverThread(void* param) {
    auto* args = static_cast<DriverArgs*>(param);
    Drive(*args->script, *args->seen);
    return 0;
}

// An owner window with a font of its own, which the browser should take over.
class Owner {
  public:
    Owner() {
        font_ = CreateFontA(-15, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0,
                            0, "Tahoma");
        WNDCLASSA cls{};
        cls.lpfnWndProc = Proc;
        cls.hInstance = GetModuleHandleA(nullptr);
        cls.lpszClassName = "UcBrowseOwner";
        RegisterClassA(&cls);
        window_ = CreateWindowA(cls.lpszClassName, "Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20,
                                20, 300, 200, nullptr, nullptr, cls.hInstance, nullptr);
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(font_));
    }
    ~Owner() {
        DestroyWindow(window_);
        DeleteObject(font_);
    }
    HWND Handle() const { return window_; }
    HFONT Font() const { return font_; }

  private:
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == WM_GETFONT) return GetWindowLongPtrA(w, GWLP_USERDATA);
        return DefWindowProcA(w, m, wp, lp);
    }
    HWND window_;
    HFONT font_;
};

class Browse : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        RemoveAll(base);
        CreateDirectoryA(base.c_str(), nullptr);
        CreateDirectoryA(initial.c_str(), nullptr);
        CreateDirectoryA(chosen.c_str(), nullptr);
    }
    void TearDown() override {
        RemoveAll(base);
        CoUninitialize();
    }

    bool Run(const Script& script, Observed& seen, std::string& folder) {
        DriverArgs args{&script, &seen};
        HANDLE driver = CreateThread(nullptr, 0, DriverThread, &args, 0, nullptr);
        const bool result =
            BrowseForFolder(owner.Handle(), kCaption, "Where is the setup program?", folder,
                            BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS, CSIDL_DRIVES);
        WaitForSingleObject(driver, 15000);
        CloseHandle(driver);
        return result;
    }

    const std::string base = "C:\\uc-browse";
    const std::string initial = base + "\\Initial Folder";
    const std::string chosen = base + "\\Chosen";
    Owner owner;
};

}  // namespace

TEST_F(Browse, OpensDressedAtTheFolderAndReturnsTheChoice) {
    Script script;
    script.visit = {chosen};
    Observed seen;
    std::string folder = initial;
    ASSERT_TRUE(Run(script, seen, folder));
    ASSERT_TRUE(seen.found) << "no window titled " << kCaption;

    EXPECT_EQ(seen.title, kCaption);
    ASSERT_GE(seen.buttons.size(), 2u);
    EXPECT_EQ(seen.buttons[0], "OK");
    EXPECT_EQ(seen.buttons[1], "Cancel");
    EXPECT_EQ(seen.selectedItem, "Initial Folder");
    EXPECT_TRUE(seen.okEnabledAtStart);
    ASSERT_FALSE(seen.childFonts.empty());
    for (HFONT font : seen.childFonts) EXPECT_EQ(font, owner.Font());
    EXPECT_EQ(folder, chosen);
}

TEST_F(Browse, CancelLeavesTheFolderAlone) {
    Script script;
    script.visit = {chosen};
    script.press = IDCANCEL;
    Observed seen;
    std::string folder = initial;
    EXPECT_FALSE(Run(script, seen, folder));
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(folder, initial);
}

TEST_F(Browse, OkIsDisabledInsideTheDesktopAndNetworkFolders) {
    const std::string desktop = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
    const std::string nethood = SpecialFolder(CSIDL_NETHOOD);
    ASSERT_FALSE(desktop.empty());
    ASSERT_FALSE(nethood.empty());
    ASSERT_TRUE(CreateDirectoryA((desktop + "\\uc-inside").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((nethood + "\\uc-inside").c_str(), nullptr));
    // A sibling whose name merely starts like the desktop's is no part of it.
    const std::string lookalike = desktop + " Archive";
    ASSERT_TRUE(CreateDirectoryA(lookalike.c_str(), nullptr));

    Script script;
    script.visit = {desktop, desktop + "\\uc-inside", chosen, nethood + "\\uc-inside", lookalike,
                    initial};
    Observed seen;
    std::string folder = initial;
    const bool result = Run(script, seen, folder);
    RemoveAll(desktop + "\\uc-inside");
    RemoveAll(nethood + "\\uc-inside");
    RemoveAll(lookalike);

    ASSERT_TRUE(seen.found);
    const std::vector<std::pair<std::string, bool>> expected = {
        {desktop, false},  {desktop + "\\uc-inside", false},
        {chosen, true},    {nethood + "\\uc-inside", false},
        {lookalike, true}, {initial, true}};
    EXPECT_EQ(seen.okEnabledFor, expected);
    EXPECT_TRUE(result);
    EXPECT_EQ(folder, initial);
}

// A function the system's shell library lacks keeps the whole program from starting. Windows 95
// and NT 4 without the later shell update have only the older set of shell functions.
TEST(BrowseImports, UseOnlyShellFunctionsOfTheFirstShell) {
    const std::vector<std::string> firstShell = {
        "SHBrowseForFolderA", "SHGetPathFromIDListA", "SHGetSpecialFolderLocation",
        "SHGetMalloc",        "SHGetDesktopFolder",   "ShellExecuteA",
        "ShellExecuteExA",    "SHFileOperationA",     "SHChangeNotify",
        "SHGetFileInfoA",     "Shell_NotifyIconA",    "DragQueryFileA"};
    const std::vector<std::string> imports = ImportsFrom("shell32.dll");
    EXPECT_FALSE(imports.empty());
    for (const std::string& name : imports)
        EXPECT_TRUE(std::count(firstShell.begin(), firstShell.end(), name) != 0) << name;
}
