/*
 * Drives RunAndWait and ServiceMessages against real processes and real window messages. Most
 * tests start a small probe program whose first argument becomes its exit code and which writes
 * its working folder and arguments to a report file, so that both the returned code and the
 * command line can be checked. ProbeReport names that file through an environment variable the
 * child inherits, and so must be alive before the probe starts. CountingWindow shows whether
 * messages posted to this thread were dispatched while a call was running.
 */
#include "support/kvProcess.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>

#include "UtilsTestSupport.h"

using utils_test::Exists;
using utils_test::ScratchFolder;

namespace {

std::string Probe() { return ProgramPath("probe.exe"); }

// Points the probe's report at a file in the scratch folder for the lifetime of the object.
class ProbeReport {
  public:
    explicit ProbeReport(const ScratchFolder& dir) : path_(dir / "report.txt") {
        // A child process gets a copy of this environment when it is created, so the variable has
        // to be set before RunAndWait is called. The destructor passes a null value, which removes
        // the variable again for later tests.
        SetEnvironmentVariableA("BW_PROBE_OUT", path_.c_str());
    }
    ~ProbeReport() { SetEnvironmentVariableA("BW_PROBE_OUT", nullptr); }
    const std::string& Path() const { return path_; }
    // The file is read anew on each call, so a test that runs the probe twice must call this again
    // after the second run.
    std::vector<std::string> Lines() const { return utils_test::Lines(ReadFileBytes(path_)); }

  private:
    std::string path_;
};

// Counts the messages that reach a window of its own.
class CountingWindow {
  public:
    // The class stays registered after the first object is gone, so a later RegisterClassA call
    // fails because the name exists. That does no harm: CreateWindowA finds the earlier
    // registration with the same procedure.
    CountingWindow() {
        WNDCLASSA cls{};
        cls.lpfnWndProc = Proc;
        cls.hInstance = GetModuleHandleA(nullptr);
        cls.lpszClassName = "UcCountingWindow";
        RegisterClassA(&cls);
        // HWND_MESSAGE makes a message-only window: it is never shown and gets no broadcasts, but
        // posted messages reach it through the thread's queue like those of an ordinary window.
        window_ = CreateWindowA(cls.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                cls.hInstance, nullptr);
        // The counter is shared by all objects of the class, so each new window starts it from
        // zero.
        count_ = 0;
    }
    ~CountingWindow() { DestroyWindow(window_); }
    HWND Handle() const { return window_; }
    static int Count() { return count_; }

  private:
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        // Counts just the 100 values from WM_APP to WM_APP + 99. The messages Windows sends while
        // creating the window must go to DefWindowProcA, since a zero answer to WM_NCCREATE would
        // make the creation fail.
        if (m >= WM_APP && m < WM_APP + 100) {
            ++count_;
            return 0;
        }
        return DefWindowProcA(w, m, wp, lp);
    }
    // Static because the window procedure is a plain callback without an object. Two windows alive
    // at once would add to the same number.
    static inline int count_ = 0;
    HWND window_;
};

}  // namespace

TEST(RunAndWait, ReturnsTheProgramsExitCode) {
    ASSERT_TRUE(Exists(Probe())) << Probe();
    // 70000 does not fit in 16 bits and would come back as 4464 if the code were cut to a word;
    // 255 does the same duty for a signed byte, which would turn it into -1, the failure result.
    for (int code : {0, 3, 255, 70000}) {
        EXPECT_EQ(RunAndWait(nullptr, Probe(), std::to_string(code), SW_HIDE, ""), code);
    }
}

TEST(RunAndWait, MissingProgramGivesMinusOne) {
    ScratchFolder dir;
    // The parameter is "1", so a program that did start would give 1 and could not be mistaken for
    // the failure value -1.
    EXPECT_EQ(RunAndWait(nullptr, dir / "missing.exe", "1", SW_HIDE, ""), -1);
    EXPECT_EQ(RunAndWait(nullptr, dir / "no such folder\\tool.exe", "", SW_HIDE, ""), -1);
    // An existing document of a type nothing opens fails the same way, without any dialog.
    WriteFileBytes(dir / "orphan.bwnothing", "x");
    EXPECT_EQ(RunAndWait(nullptr, dir / "orphan.bwnothing", "", SW_HIDE, ""), -1);
}

TEST(RunAndWait, PassesParametersAndWorkingFolder) {
    ScratchFolder dir;
    CreateDirectoryA((dir / "work here").c_str(), nullptr);
    ProbeReport report(dir);
    // Program and folder may come quoted and padded, the way the log writes them.
    const int code = RunAndWait(nullptr, "  \"" + Probe() + "\"", "4 alpha \"b c\" sleep=200",
                                SW_SHOWNORMAL, "  \"" + (dir / "work here") + "\"  ");
    EXPECT_EQ(code, 4);
    // The report is written last, so finding it proves the wait lasted to the end.
    const std::vector<std::string> lines = report.Lines();
    // One line for the working folder and one for each of the four arguments. It has to be an
    // ASSERT because the checks below index into the list.
    ASSERT_EQ(lines.size(), 5u) << ReadFileBytes(report.Path());
    // The folder is compared without regard to case, because the system may report a path in other
    // letter case than the one it was given.
    EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, lines[0].c_str(), -1,
                             ("cwd=" + (dir / "work here")).c_str(), -1),
              CSTR_EQUAL)
        << lines[0];
    EXPECT_EQ(lines[1], "arg1=4");
    EXPECT_EQ(lines[2], "arg2=alpha");
    // The quotes group "b c" into one argument and are gone by the time the probe sees it.
    EXPECT_EQ(lines[3], "arg3=b c");
    EXPECT_EQ(lines[4], "arg4=sleep=200");
}

TEST(RunAndWait, RunsBatchFiles) {
    ScratchFolder dir;
    ProbeReport report(dir);
    const std::string batch = dir / "Step.BAT";
    // The batch puts its own 6 first and then hands on the two parameters, so the probe sees 6,
    // first and second, and its exit code 6 becomes that of the batch.
    WriteFileBytes(batch, "@echo off\r\n\"" + Probe() + "\" 6 %1 %2\r\n");
    // The batch file's own exit code is that of its last command.
    EXPECT_EQ(RunAndWait(nullptr, batch, "first second", SW_HIDE, dir.Path()), 6);
    const std::vector<std::string> lines = report.Lines();
    ASSERT_EQ(lines.size(), 4u) << ReadFileBytes(report.Path());
    EXPECT_EQ(lines[2], "arg2=first");
    EXPECT_EQ(lines[3], "arg3=second");
}

// A document goes to the program its type is registered with, and that program is waited for.
TEST(RunAndWait, OpensDocumentsThroughTheShellAndWaits) {
    const char* extKey = ".bwdoc";
    const char* progKey = "Bytewell.TestDocument";
    // The command supplies the exit code 7 itself, and the quotes around %1 keep a document path
    // with blanks in one argument. The sleep gives a call that returned too early time to be
    // noticed, as neither code nor report would be there yet.
    const std::string command = "\"" + Probe() + "\" 7 \"%1\" sleep=300";
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, extKey, &key), ERROR_SUCCESS);
    // The size 22 is the 21 characters of the name plus its closing zero. The literal repeats
    // progKey, so the two texts and the size have to be changed together.
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("Bytewell.TestDocument"),
                   22);
    RegCloseKey(key);
    ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT,
                            (std::string(progKey) + "\\shell\\open\\command").c_str(), &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>(command.size() + 1));
    RegCloseKey(key);

    ScratchFolder dir;
    ProbeReport report(dir);
    const std::string document = dir / "notes.bwdoc";
    WriteFileBytes(document, "document");
    const int code = RunAndWait(nullptr, document, "", SW_HIDE, dir.Path());

    // The registration is removed before the results are checked, so a failed ASSERT below cannot
    // leave it on the machine. The deepest key goes first because RegDeleteKeyA on Windows NT
    // refuses a key that still has subkeys.
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string(progKey) + "\\shell\\open\\command").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string(progKey) + "\\shell\\open").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, (std::string(progKey) + "\\shell").c_str());
    RegDeleteKeyA(HKEY_CLASSES_ROOT, progKey);
    RegDeleteKeyA(HKEY_CLASSES_ROOT, extKey);

    EXPECT_EQ(code, 7);
    const std::vector<std::string> lines = report.Lines();
    ASSERT_EQ(lines.size(), 4u) << ReadFileBytes(report.Path());
    EXPECT_EQ(lines[1], "arg1=7");
    EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, lines[2].c_str(), -1,
                             ("arg2=" + document).c_str(), -1),
              CSTR_EQUAL)
        << lines[2];
}

// Writes a .lnk file through the shell's own COM object, so COM must already be initialized on the
// calling thread. The result covers creating the object, getting its file interface and saving;
// the interfaces obtained are released on either outcome.
bool MakeShortcut(const std::string& path, const std::string& target, const std::string& args,
                  const std::string& folder) {
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link)))) {
        return false;
    }
    link->SetPath(target.c_str());
    link->SetArguments(args.c_str());
    link->SetWorkingDirectory(folder.c_str());
    IPersistFile* file = nullptr;
    bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)));
    if (ok) {
        // IPersistFile takes wide paths, so the ANSI path is converted first; the buffer holds
        // MAX_PATH characters including the closing zero.
        wchar_t widePath[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, widePath, MAX_PATH);
        ok = SUCCEEDED(file->Save(widePath, TRUE));
        file->Release();
    }
    link->Release();
    return ok;
}

// The system cannot start a shortcut as a process; its target is started instead.
TEST(RunAndWait, StartsTheTargetOfAShortcut) {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ScratchFolder dir;
    CreateDirectoryA((dir / "link folder").c_str(), nullptr);
    ProbeReport report(dir);
    const std::string shortcut = dir / "Probe.LNK";
    ASSERT_TRUE(MakeShortcut(shortcut, Probe(), "8 from-link", dir / "link folder"));

    // The caller's parameters follow those stored in the shortcut: "8 from-link" and "extra"
    // arrive as 8, from-link, extra. With an empty folder argument the shortcut's own folder
    // applies.
    EXPECT_EQ(RunAndWait(nullptr, shortcut, "extra", SW_HIDE, ""), 8);
    std::vector<std::string> lines = report.Lines();
    ASSERT_EQ(lines.size(), 4u) << ReadFileBytes(report.Path());
    EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, lines[0].c_str(), -1,
                             ("cwd=" + (dir / "link folder")).c_str(), -1),
              CSTR_EQUAL)
        << lines[0];
    EXPECT_EQ(lines[2], "arg2=from-link");
    EXPECT_EQ(lines[3], "arg3=extra");

    // A folder given by the caller wins over the shortcut's.
    EXPECT_EQ(RunAndWait(nullptr, shortcut, "", SW_HIDE, dir.Path()), 8);
    lines = report.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, lines[0].c_str(), -1,
                             ("cwd=" + dir.Path()).c_str(), -1),
              CSTR_EQUAL)
        << lines[0];

    // Arguments longer than a path reach the target whole.
    const std::string longArgument(700, 'a');
    const std::string longShortcut = dir / "Long.lnk";
    // The stored arguments are 702 characters long, well past the 260 of MAX_PATH, so a path-sized
    // buffer on the way would cut them and lose "last" or part of the long one.
    ASSERT_TRUE(MakeShortcut(longShortcut, Probe(), "8 " + longArgument, dir.Path()));
    EXPECT_EQ(RunAndWait(nullptr, longShortcut, "last", SW_HIDE, ""), 8);
    lines = report.Lines();
    ASSERT_EQ(lines.size(), 4u) << ReadFileBytes(report.Path());
    EXPECT_EQ(lines[2], "arg2=" + longArgument);
    EXPECT_EQ(lines[3], "arg3=last");

    // A damaged shortcut starts nothing.
    WriteFileBytes(dir / "broken.lnk", "not a shortcut");
    EXPECT_EQ(RunAndWait(nullptr, dir / "broken.lnk", "", SW_HIDE, ""), -1);
    CoUninitialize();
}

TEST(RunAndWait, KeepsServicingTheThreadsMessages) {
    CountingWindow window;
    // Posted before the call, and nothing else in the test pumps messages, so a count of 1
    // afterwards can come only from RunAndWait dispatching while the probe sleeps.
    PostMessageA(window.Handle(), WM_APP, 0, 0);
    EXPECT_EQ(RunAndWait(nullptr, Probe(), "0 sleep=300", SW_HIDE, ""), 0);
    EXPECT_EQ(CountingWindow::Count(), 1);
}

TEST(ServiceMessages, DispatchesWaitingMessagesAndStopsAtQuit) {
    CountingWindow window;
    PostMessageA(window.Handle(), WM_APP, 0, 0);
    PostMessageA(window.Handle(), WM_APP + 1, 0, 0);
    ServiceMessages();
    EXPECT_EQ(CountingWindow::Count(), 2);

    PostMessageA(window.Handle(), WM_APP + 2, 0, 0);
    // Windows hands out the quit message only once no other posted message is waiting, so WM_APP +
    // 2 is still dispatched first and the count goes from 2 to 3.
    PostQuitMessage(0);
    ServiceMessages();
    EXPECT_EQ(CountingWindow::Count(), 3);
    // The quit message was taken; what came after it still waits.
    PostMessageA(window.Handle(), WM_APP + 3, 0, 0);
    MSG message;
    // Looks for a quit message without removing one. Had it been left in the queue or posted
    // again, this would find it and the next ServiceMessages call could stop on it.
    EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    ServiceMessages();
    EXPECT_EQ(CountingWindow::Count(), 4);
}
