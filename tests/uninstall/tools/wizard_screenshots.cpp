// Shows every page of the wizard with the test product's log (its own fonts and colours) and
// saves a picture of each as a .bmp file, for looking at the pages as a user sees them.
// Run by hand under Xvfb through scripts/wizard-screenshots, which converts them to PNG.
//
//   wizard_screenshots.exe OUTPUT_FOLDER [DPI]
//
// With a DPI other than the screen's, the program stores it as the user's LogPixels and runs
// itself again, since the system reads it only when a program starts.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "TestEnv.h"
#include "engine/kvInstallLog.h"
#include "engine/kvUninstallState.h"
#include "support/kvRegistry.h"
#include "wizard/kvPageFramework.h"
#include "wizard/kvProgressPage.h"
#include "wizard/kvWizardPages.h"

namespace {

// Ends in a backslash once main has set it, so a picture's name is appended directly.
std::string g_Output;

bool SaveWindow(HWND window, const std::string& name) {
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // Copies from the screen, not from the window, so the frame is included and so is anything
    // lying over it: the window must be uncovered.
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    // GetDIBits requires that the bitmap is not selected into a device context.
    SelectObject(memory, old);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    // Rows of a BMP fill whole groups of 4 bytes. A width of 5 needs 15 bytes: 15 + 3 = 18,
    // rounded down to 16. A width of 4 needs 12 and stays at 12.
    const int stride = (width * 3 + 3) & ~3;
    std::string bits(size_t(stride) * height, '\0');
    GetDIBits(memory, bitmap, 0, height, bits.data(), reinterpret_cast<BITMAPINFO*>(&info),
              DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    // 0x4D42 is "BM" in little-endian order. The pixels start at 14 + 40 = 54, right after both
    // headers, since 24-bit pictures have no colour table.
    BITMAPFILEHEADER file{0x4D42, DWORD(sizeof(BITMAPFILEHEADER) + sizeof info + bits.size()), 0, 0,
                          DWORD(sizeof(BITMAPFILEHEADER) + sizeof info)};
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
    bytes.append(reinterpret_cast<const char*>(&info), sizeof info);
    bytes += bits;
    return WriteFileBytes(g_Output + name + ".bmp", bytes);
}

HWND WaitForDialog(const char* caption, HWND notThis) {
    for (int i = 0; i < 500; ++i) {
        HWND found = nullptr;
        // Passing the last find back in continues the search behind it, so several windows with
        // one caption are tried. After 500 rounds, about 5 seconds, the result is null.
        while ((found = FindWindowExA(nullptr, found, "#32770", caption)))
            if (found != notThis && IsWindowVisible(found)) return found;
        Sleep(10);
    }
    return nullptr;
}

// Shows page and photographs it once it is painted, then cancels it.
void Shoot(std::unique_ptr<TWizardPage> page, const std::string& name) {
    // Taken before page is moved into ShowPage below; the thread could not use the moved-from
    // pointer.
    TWizardPage* shown = page.get();
    std::thread user([&] {
        for (int i = 0; i < 500 && !(shown->Handle() && IsWindowVisible(shown->Handle())); ++i)
            Sleep(10);
        // Visible does not yet mean painted; the pause leaves time for that before the picture is
        // taken.
        Sleep(400);
        if (!SaveWindow(shown->Handle(), name))
            std::fprintf(stderr, "%s not saved\n", name.c_str());
        // Set even when saving failed, so that the page does not stay open and the run goes on to
        // the next one.
        Pages().PageResult = kPageCancel;
    });
    ShowPage(std::move(page));
    user.join();
}

// Brings the progress page to the middle of a removal, asks about a shared file there and
// photographs both.
struct MidRemoval {
    IRemovalUi* ui;
    // A thread entry must be a plain function, so the object comes in as self. It has to live
    // until the thread ends; Photograph waits for that.
    static DWORD WINAPI Run(void* self) {
        IRemovalUi& ui = *static_cast<MidRemoval*>(self)->ui;
        ui.ShowStageRunning(0);
        ui.ShowStageDone(0);
        ui.ShowStageRunning(1);
        ui.ShowStageDone(1);
        ui.ShowStageRunning(2);
        ui.ShowProgress(45);
        ui.ShowStatus(
            "Removing registry value HKCU\\Software\\Lumen Notes\\Settings\\Recent files "
            "list of the notebook window\\Last");
        Sleep(500);
        SaveWindow(Pages().CurrentPage->Handle(), "progress");
        // Started before the question is asked, because AskDeleteShared holds this thread until
        // there is an answer. The helper finds the box, photographs it and posts the answer as
        // command 109.
        std::thread user([] {
            HWND ask = WaitForDialog("Shared file", nullptr);
            Sleep(400);
            if (ask) {
                SaveWindow(ask, "delshared");
                PostMessageA(ask, WM_COMMAND, 109, 0);
            }
        });
        ui.AskDeleteShared("C:\\Program Files\\Common Files\\Lumen\\lumencore.dll");
        // Joined before Finished, so the helper is done with the question box by then.
        user.join();
        ui.Finished();
        return 0;
    }
};

int Photograph() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    TUninstallState& u = Uninstaller();
    u.Log = OpenInstallLog(FixturePath("wizard\\install.log"));
    // Needs the log opened one line above; both must be in place before the first page is built.
    u.Display = ReadDisplaySettings(*u.Log);
    u.UninstallKey = "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\WizardTest";
    u.SilentSettingsFile = FixturePath("wizard\\install.log");
    u.SetupFile = "D:\\Lumen Notes 3.2\\setup.exe";
    u.MainWindow = CreateWindowExA(0, "STATIC", "Lumen Notes Uninstall",
                                   WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 0, 0,
                                   nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    Shoot(std::make_unique<TStartPage>(), "start");
    Shoot(std::make_unique<TBeforeUninstallPage>(), "beforeuninstall");
    Shoot(std::make_unique<TBeforeRepairPage>(), "beforerepair");
    Shoot(std::make_unique<TBrowseForSetupPage>(), "browseforsetup");
    TWizardRemovalUi removalUi;
    MidRemoval removal{&removalUi};
    // Created suspended and never resumed here: Run gets the handle and has to start it, so no
    // progress call can come before the page's side is ready.
    HANDLE worker = CreateThread(nullptr, 0, &MidRemoval::Run, &removal, CREATE_SUSPENDED, nullptr);
    removalUi.Run(worker);
    WaitForSingleObject(worker, 20000);
    CloseHandle(worker);
    // Set after the removal pages and before the restart page; it stays set for the success page
    // as well.
    u.RebootNeeded = true;
    Shoot(std::make_unique<TRebootPage>(), "reboot");
    Shoot(std::make_unique<TSucceededPage>(), "succeeded");
    DestroyCurrentPage();
    return 0;
}

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    // The vertical resolution, fixed for the life of the process, which is why a changed value
    // needs a new one.
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wizard_screenshots OUTPUT_FOLDER [DPI]\n");
        return 2;
    }
    g_Output = IncludeTrailingBackslash(argv[1]);
    CreateDirectoryA(g_Output.c_str(), nullptr);
    // Without a second argument dpi equals the screen's value, so the branch below is skipped.
    const int dpi = argc > 2 ? std::atoi(argv[2]) : ScreenDpi();
    if (dpi != ScreenDpi()) {
        RegWriteNumber("HKCU\\Control Panel\\Desktop", "LogPixels", uint32_t(dpi));
        char self[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, self, MAX_PATH);
        // The DPI is left out on purpose of the new command line: the second run accepts the
        // screen's value and cannot start a third.
        std::string line = std::string("\"") + self + "\" \"" + argv[1] + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process))
            return 1;
        // The first run just waits and hands on the second one's exit code. The stored LogPixels
        // value remains afterwards.
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        return int(code);
    }
    std::printf("screen at %d dpi\n", dpi);
    return Photograph();
}
