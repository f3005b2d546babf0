// Uninstall.exe /s on a real installation of a test product of ours: files and masks, nested
// folders, application data, shortcuts, registry values and created keys, INI entries,
// environment variables in both scopes, shared files, a COM server DLL, a server program, a type
// library, a font of our own, assemblies through a gacutil.exe stand-in; then the batch file that
// removes the uninstaller and its folder after the process has ended. The same product removed
// through the wizard, by a user answering its pages, leaves the same.
// wine-test: gui
// wine-test: both-families
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/kvShared.h"
#include "support/TestEnv.h"
#include "support/WizardUser.h"
#include "support/kvEnvironment.h"
#include "support/kvRegistry.h"

namespace {

// Ends in a backslash because the application's id is appended to it. The servers key below lies
// under kTestsKey, so deleting that key with its subkeys clears both.
const char* const kUninstallKey = "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char* const kServersKey = "HKCU\\Software\\Tarnwick Tests\\Servers";
const char* const kTestsKey = "HKCU\\Software\\Tarnwick Tests";
const char* const kLibraryKey = "HKCR\\TypeLib\\{9E4D2A17-5C3B-4F60-8B21-0D7A6E3C5F22}";
const char* const kServerLibraryKey = "HKCR\\TypeLib\\{3B6F0C61-8D2A-4E55-9A1C-6C0E2B7D4F11}";

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failure therefore
// ends Put, not the calling test, though the test is marked failed. The path needs a folder part:
// for C:\a\b.txt the folder C:\a is made first.
void Put(const std::string& path, const std::string& bytes = "x") {
    MakeDirs(path.substr(0, path.rfind('\\')));
    ASSERT_TRUE(WriteFileBytes(path, bytes)) << path;
}

void CopyProgram(const std::string& name, const std::string& target) {
    MakeDirs(target.substr(0, target.rfind('\\')));
    // FALSE lets the copy replace an existing file.
    ASSERT_TRUE(CopyFileA(ProgramPath(name).c_str(), target.c_str(), FALSE)) << name;
}

// Takes a plain function pointer, so a lambda passed here cannot capture anything; what it looks
// at has to come in as path. The default allows 600 checks, 50 ms apart, and one more after the
// last sleep.
bool WaitUntil(bool (*done)(const std::string&), const std::string& path, int ms = 30000) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (done(path)) return true;
        Sleep(50);
    }
    return done(path);
}

// Every file and folder below root, relative, folders with a trailing backslash.
void ListTree(const std::string& root, const std::string& relative, std::set<std::string>& out) {
    WIN32_FIND_DATAA data;
    // root and relative must each be empty or end in a backslash. With relative "Nested\" the
    // search is for root + "Nested\*", and a folder Deep found there is listed as "Nested\Deep\"
    // and then searched itself. A missing folder adds nothing.
    HANDLE find = FindFirstFileA((root + relative + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = data.cFileName;
        // Following these two entries would recurse without end.
        if (name == "." || name == "..") continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // The folder is listed before its contents are read, so empty folders show up in the
            // result too.
            out.insert(relative + name + "\\");
            ListTree(root, relative + name + "\\", out);
        } else {
            out.insert(relative + name);
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

std::set<std::string> Tree(const std::string& root) {
    std::set<std::string> out;
    ListTree(root, "", out);
    return out;
}

// Gives each test a scratch folder of its own with the product under Program\. The registry is
// shared between tests and they use the same id, so that part is cleared after each one.
class UninstallExe : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = ScratchDir();
        program_ = root_ + "Program\\";
        // Wine gives the Windows 98 version by program name: the uninstaller started from the
        // _9x test runs in the same family as the test.
        if (IsWin9x()) {
            RegWriteText("HKCU\\Software\\Wine\\AppDefaults\\Uninstall.exe", "Version", "win98");
        }
    }
    void TearDown() override {
        // Runs after a failed assertion as well, so leftovers of one test do not reach the next.
        // Both keys go with their subkeys.
        RegDeleteKey(kTestsKey, true);
        RegDeleteKey(std::string(kUninstallKey) + appId_, true);
    }

    std::string LogHead() const {
        // The id is the link to the uninstall entry: RegisterEntry writes under the same appId_.
        // The text ends inside [Strings] with a line end, so a caller must go on with a section
        // header.
        return "[Strings]\r\nAppID=" + appId_ +
               "\r\n1=Tarnwick Test Product\r\n3=Administrator rights are required.\r\n"
               "10=Deleting file %s\r\n";
    }

    // The uninstall entry as the installer leaves it.
    void RegisterEntry(const std::string& settingsFile) {
        const std::string key = std::string(kUninstallKey) + appId_;
        RegWriteText(key, "DisplayName", "Tarnwick Test Product");
        RegWriteText(key, "UninstallString", program_ + "Uninstall.exe");
        // Without a settings file the value is not written at all, which differs from an empty
        // one.
        if (!settingsFile.empty()) RegWriteText(key, "SilentSettings", settingsFile);
    }

    long Uninstall(const std::string& arguments = " /s") {
        // The arguments are appended as they are and so need their leading space. RunCommand gives
        // -2 when the program did not start, which keeps that apart from the -1 the failure tests
        // expect.
        return RunCommand("\"" + program_ + "Uninstall.exe\"" + arguments);
    }

    // Uninstall.exe without "/s", and a user who goes through its pages: removal with the data,
    // "Yes to all" for the shared files (what silent mode answers), a restart when one is
    // offered (what silent mode does). The log needs kPageTexts.
    long UninstallThroughTheWizard() {
        long code = -2;
        // The pages belong to the started process, so without this the user would find none of
        // them. It is switched off again below whatever the outcome, since the switch outlives
        // this call.
        WatchOtherProcesses(true);
        const std::string failure =
            RunWithUser([&] { code = Uninstall(""); },
                        [&](TUser& user) {
                            HWND start = user.WaitWindow("Tarnwick Test Product");
                            user.Press(start, 102);
                            HWND before = user.WaitPage("Tarnwick Test Product", "Ready to remove");
                            // Nothing in the script ticks the box: it must be on when the page
                            // opens. The exception ends the script, and RunWithUser then cancels
                            // the open pages so that the uninstaller can end.
                            if (!user.Checked(before, 105))
                                throw std::runtime_error("data removal is off");
                            user.Press(before, 102);
                            user.Press(user.WaitWindow("Shared file"), 108);
                            HWND last = nullptr;
                            // Either page may come last, so both titles are tried in each round.
                            // The progress page has the same caption, but its title "Removing"
                            // matches neither, so it is passed over.
                            user.WaitFor(
                                [&] {
                                    last = user.FindPage("Tarnwick Test Product", "Restart needed");
                                    if (!last)
                                        last = user.FindPage("Tarnwick Test Product", "Removed");
                                    return last != nullptr;
                                },
                                "the restart or the success page");
                            // FindPage does not wait for the window to become active as WaitPage
                            // does, hence this pause before the click.
                            Sleep(50);
                            user.Press(last, 102);
                        });
        WatchOtherProcesses(false);
        // EXPECT, not ASSERT, because ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(failure, "");
        return code;
    }

    std::string appId_ = "TarnwickE2E";
    std::string root_;
    std::string program_;
};

// The wizard's texts for the test product.
const char* const kPageTexts =
    "[Dialog.DLG_START]\r\nCaption=Tarnwick Test Product\r\n"
    "[Dialog.DLG_BEFOREUNINSTALL]\r\nCaption=Tarnwick Test Product\r\nTitle=Ready to remove\r\n"
    "[Dialog.DLG_UNINSTALL]\r\nCaption=Tarnwick Test Product\r\nTitle=Removing\r\n"
    "[Dialog.DLG_DELSHARED]\r\nCaption=Shared file\r\n"
    "[Dialog.DLG_REBOOT]\r\nCaption=Tarnwick Test Product\r\nTitle=Restart needed\r\n"
    "[Dialog.DLG_UNINSTALLSUCCEEDED]\r\nCaption=Tarnwick Test Product\r\nTitle=Removed\r\n";

// The parameter is false for the silent run and true for the wizard; one set of expectations
// serves both.
class UninstallProduct : public UninstallExe, public ::testing::WithParamInterface<bool> {};

// The whole product, installed as an installer would and logged in install.log; removed
// silently or through the wizard.
TEST_P(UninstallProduct, RemovalLeavesExactlyWhatMustStay) {
    const bool throughTheWizard = GetParam();
    const std::string& r = root_;
    const std::string& p = program_;
    CopyProgram("Uninstall.exe", p + "Uninstall.exe");
    CopyProgram("gacutil.exe", p + "gacutil.exe");
    CopyProgram("com_server.dll", p + "server.dll");
    CopyProgram("program_server.exe", p + "srvprog.exe");
    CopyProgram("test_library.tlb", p + "types.tlb");
    // guide.gid and guide.fts are not named in the log, yet the final tree must lack them: they
    // have to go along with guide.hlp. settings.dat is logged as a data file, apart from the
    // program's own files.
    for (const char* f : {"app.exe", "guide.hlp", "guide.gid", "guide.fts", "Nested\\mid.txt",
                          "Nested\\Deep\\deep.txt", "settings.dat"})
        Put(p + f);
    // A raster font of our own; whether another process lists it is Wine's business, so the
    // test checks its file and registration.
    ASSERT_TRUE(
        CopyFileA(FixturePath("fonts\\tarnwick.fnt").c_str(), (p + "tarnwick.fnt").c_str(), FALSE));
    Put(r + "Data\\a.txt");
    Put(r + "Data\\sub\\deeper\\b.txt");
    // The log names the mask *.tmp. x.tmp and y.tmp match it, while keep.tmpx has a longer
    // extension and must stay.
    for (const char* f : {"x.tmp", "y.tmp", "keep.tmpx"}) Put(r + "Masks\\" + f);
    // Three states of the shared counter: shared0.dll has none, shared1.dll gets 1 and shared2.dll
    // gets 2. Taking one use away leaves just shared2.dll in use.
    for (const char* f : {"shared0.dll", "shared1.dll", "shared2.dll"}) Put(r + "Common\\" + f);
    // App.lnk is in the log. App.pif is not, but has to go with it; Keep.lnk belongs to someone
    // else and stays.
    for (const char* f : {"App.lnk", "App.pif", "Keep.lnk"}) Put(r + "Links\\" + f);
    // The log restores Key1 to "old" and gives no former value for Key2, which is deleted. Its
    // third INI line names no key; the section still survives, with Other in it.
    Put(r + "app.ini", "[Main]\r\nKey1=new\r\nKey2=new\r\nOther=stay\r\n");
    Put(r + "Settings\\setup.iss", "settings");

    // Registered servers, counters, font, registry values and keys, variables.
    HMODULE server = LoadLibraryA((p + "server.dll").c_str());
    ASSERT_NE(server, nullptr);
    auto registerServer =
        reinterpret_cast<HRESULT(WINAPI*)()>(GetProcAddress(server, "DllRegisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);
    // While the DLL is loaded in this process its file is in use and could not be deleted by the
    // uninstaller.
    FreeLibrary(server);
    ASSERT_EQ(RunCommand("\"" + p + "srvprog.exe\" /REGSERVER"), 0);
    {
        // Given -1, the conversion counts the terminator as well, so 1 is taken off to make the
        // string's length match its text.
        std::wstring tlb(MAX_PATH, L'\0');
        tlb.resize(
            MultiByteToWideChar(CP_ACP, 0, (p + "types.tlb").c_str(), -1, tlb.data(), MAX_PATH) -
            1);
        ITypeLib* library = nullptr;
        ASSERT_EQ(LoadTypeLibEx(tlb.c_str(), REGKIND_REGISTER, &library), S_OK);
        // The registration stays in the registry; the release just gives up this process's hold on
        // the library.
        library->Release();
    }
    // Makes sure the library really is registered; otherwise its absence at the end would prove
    // nothing.
    ASSERT_NE(RegValueType(std::string(kLibraryKey) + "\\1.3\\0\\win32", ""), 0u);
    ASSERT_TRUE(WriteSharedCounter(r + "Common\\shared1.dll", 1));
    ASSERT_TRUE(WriteSharedCounter(r + "Common\\shared2.dll", 2));
    const std::string fontKey = FontsKey();
    ASSERT_TRUE(RegWriteText(fontKey, "Tarnwick Test Bitmap", p + "tarnwick.fnt"));
    const std::string existing = std::string(kTestsKey) + "\\Existing";
    const std::string product = std::string(kTestsKey) + "\\Product";
    // One value for each case: the log says Installed is new, so it is deleted; Restored had the
    // value "old" and gets it back; Mine is not logged and must not change.
    RegWriteText(existing, "Installed", "new");
    RegWriteText(existing, "Restored", "new");
    RegWriteText(existing, "Mine", "user's");
    // Puts a value into the innermost key, so the removal has to cope with created keys that are
    // not empty.
    RegWriteText(product + "\\Sub\\Deeper", "v", "x");
    // Windows 95, 98 and Me have no separate machine scope, so the variables are then written and
    // read through the same one.
    const bool machine = !IsWin9x();
    // Windows 95, 98 and Me keep variables in autoexec.bat, which is only edited, never made.
    const bool madeAutoexec = IsWin9x() && !FileExists("c:\\autoexec.bat");
    if (madeAutoexec) {
        ASSERT_TRUE(WriteFileBytes("c:\\autoexec.bat", "@ECHO OFF\r\n"));
    }
    ASSERT_TRUE(SetEnvVar("TARN_HOME", p, false));
    // Four items: the user's C:\Tools, the program folder, C:\Tools again in lower case, and the
    // Nested folder. With the two logged folders taken out and the repeat dropped, "C:\Tools" is
    // what must remain.
    ASSERT_TRUE(SetEnvVar("TARN_PATH", "C:\\Tools;" + p + ";c:\\tools;" + p + "Nested", false));
    ASSERT_TRUE(SetEnvVar("TARN_MACHINE", "1", machine));
    // The log lists Path without naming an item to take out, so this value has to be the same
    // after the removal.
    const std::string path = GetEnvVar("Path", machine);
    if (IsWin9x()) {
        // The running system's values: what autoexec.bat set when Windows started.
        SetEnvironmentVariableA("TARN_HOME", p.c_str());
        // Set in this process because the uninstaller is started from it and inherits its
        // variables.
        SetEnvironmentVariableA("TARN_PATH",
                                ("C:\\Tools;" + p + ";c:\\tools;" + p + "Nested").c_str());
        SetEnvironmentVariableA("TARN_MACHINE", "1");
    }
    RegisterEntry(r + "Settings\\setup.iss");
    const std::string probeReport = r + "Settings\\ran.txt";
    // Inherited by the uninstaller and then by probe.exe, the log's last program. The file ran.txt
    // in the final tree shows that it ran.
    SetEnvironmentVariableA("BW_PROBE_OUT", probeReport.c_str());

    // The order within sections is part of the test. [CreateKeys] and [CreateDirs] name parents
    // before their children, and still both levels must go. In [EnvVars] the number is the scope:
    // 0 for the user's variables, 1 for the machine's. The shared files appear both with their
    // counters and among the copied files, so the counter has to decide about deletion.
    const std::string log = LogHead() + "[PreRunApp]\r\nfirst=" + ProgramPath("exit_code.exe") +
                            ",0,,0,Preparing\r\n"
                            "[SharedFiles]\r\n" +
                            r + "Common\\shared0.dll=1\r\n" + r + "Common\\shared1.dll=1\r\n" + r +
                            "Common\\shared2.dll=1\r\n"
                            "[SharedAssemblies]\r\nasm=Tarn.Assembly,Version=1.0.0.0\r\n"
                            "[Shortcuts]\r\n" +
                            r +
                            "Links\\App.lnk=1\r\n"
                            "[AddReg]\r\n" +
                            existing + "\\Installed=0\r\n" + existing +
                            "\\Restored=1,old\r\n"
                            "[CreateKeys]\r\n" +
                            product + "=\r\n" + product + "\\Sub\\Deeper=\r\n" + product +
                            "\\Sub=\r\n"
                            "[AddIni]\r\n" +
                            r + "app.ini,Main,Key1=old\r\n" + r + "app.ini,Main,Key2=\r\n" + r +
                            "app.ini,Main,=\r\n"
                            "[EnvVars]\r\nTARN_HOME=0\r\nTARN_PATH=0," +
                            p + ";" + p +
                            "Nested\r\nTARN_MACHINE=1\r\nPath=1\r\n"
                            "[RegFonts]\r\nTarnwick Test Bitmap=" +
                            p +
                            "tarnwick.fnt\r\n"
                            "[RegServers]\r\n" +
                            p + "server.dll=1\r\n" + p + "srvprog.exe=1\r\n" + p +
                            "types.tlb=1\r\n"
                            "[DataFiles]\r\n" +
                            p +
                            "settings.dat=1\r\n"
                            "[CopyFiles]\r\n" +
                            p + "app.exe=1\r\n" + p + "guide.hlp=1\r\n" + p +
                            "Nested\\mid.txt=1\r\n" + p + "Nested\\Deep\\deep.txt=1\r\n" + p +
                            "server.dll=1\r\n" + p + "srvprog.exe=1\r\n" + p + "types.tlb=1\r\n" +
                            p + "gacutil.exe=1\r\n" + r + "Masks\\*.tmp=1\r\n" + r +
                            "Common\\shared0.dll=1\r\n" + r + "Common\\shared1.dll=1\r\n" + r +
                            "Common\\shared2.dll=1\r\n"
                            "[DataFolders]\r\n" +
                            r +
                            "Data=1\r\n"
                            "[CreateDirs]\r\n" +
                            p + "=1\r\n" + p + "Nested=1\r\n" + p + "Nested\\Deep=1\r\n" + r +
                            "Common=1\r\n"
                            "[RunApp]\r\nlast=" +
                            ProgramPath("probe.exe") + ",0\r\n" + kPageTexts;
    Put(p + "install.log", log);

    if (throughTheWizard) {
        ASSERT_EQ(UninstallThroughTheWizard(), 0);
    } else {
        ASSERT_EQ(Uninstall(), 0);
    }
    // A running program cannot delete its own file. The process has already ended with its exit
    // code when the batch gets to work, so the file may still be there for a while.
    ASSERT_TRUE(WaitUntil([](const std::string& f) { return !EntryExists(f); }, p + "Uninstall.exe"));
    // The batch that removed it goes last; the tree is looked at once it has gone too.
    ASSERT_TRUE(WaitUntil(
        [](const std::string& root) {
            // The lambda cannot capture, so the root comes in as its argument. For "x.bat" the
            // length is 5 and the comparison starts at position 1.
            for (const std::string& entry : Tree(root))
                if (entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".bat") == 0)
                    return false;
            return true;
        },
        r));

    // Files: the log named everything else.
    const std::set<std::string> expected{
        "Common\\",   "Common\\shared2.dll", "Links\\",   "Links\\Keep.lnk",
        "Masks\\",    "Masks\\keep.tmpx",    "Program\\", "Program\\gacutil.log",
        "Settings\\", "Settings\\ran.txt",   "app.ini",
    };
    EXPECT_EQ(Tree(r), expected);
    // gacutil.exe is itself among the copied files, so the assembly must have been taken out
    // before that program was deleted.
    EXPECT_EQ(ReadFileBytes(p + "gacutil.log"), "/ur Tarn.Assembly,Version=1.0.0.0\r\n");
    const std::string ini = ReadFileBytes(r + "app.ini");
    // rfind with position 0 tests for a beginning, so whatever follows these lines does not
    // matter.
    EXPECT_EQ(ini.rfind("[Main]\r\nKey1=old\r\nOther=stay\r\n", 0), 0u) << ini;

    // Registry.
    EXPECT_EQ(RegValueType(std::string(kUninstallKey) + appId_, "DisplayName"), 0u);
    EXPECT_EQ(RegValueType(existing, "Installed"), 0u);
    EXPECT_EQ(RegReadText(existing, "Restored"), "old");
    EXPECT_EQ(RegReadText(existing, "Mine"), "user's");
    std::vector<std::string> names;
    // False means the key could not be listed: Product is gone together with Sub and Deeper.
    EXPECT_FALSE(RegListSubkeys(product, names));
    // shared0.dll had no counter to begin with, and the removal must not have made one.
    EXPECT_EQ(RegValueType(kSharedDllsKey, r + "Common\\shared0.dll"), 0u);
    EXPECT_EQ(RegValueType(kSharedDllsKey, r + "Common\\shared1.dll"), 0u);
    // One use was taken from the 2 set above, and the other product's use is left.
    EXPECT_EQ(ReadSharedCounter(r + "Common\\shared2.dll"), 1u);
    // This counter lies outside the keys TearDown deletes, so the test takes it away itself.
    DeleteSharedCounter(r + "Common\\shared2.dll");
    EXPECT_EQ(RegValueType(fontKey, "Tarnwick Test Bitmap"), 0u);
    // The DLL leaves this mark under its own path when it is unregistered, which had to happen
    // while its file still existed.
    EXPECT_EQ(RegReadText(kServersKey, p + "server.dll"), "unregistered");
    // The server program is started and not waited for.
    EXPECT_TRUE(WaitUntil(
        [](const std::string& f) { return RegReadText(kServersKey, f) == "unregistered"; },
        p + "srvprog.exe"));
    EXPECT_FALSE(RegListSubkeys(kLibraryKey, names));
    EXPECT_FALSE(RegListSubkeys(kServerLibraryKey, names));

    // Variables.
    if (IsWin9x()) {
        const std::string after = ReadFileBytes("c:\\autoexec.bat");
        EXPECT_EQ(after.find("TARN_HOME"), std::string::npos) << after;
        EXPECT_EQ(after.find("TARN_MACHINE"), std::string::npos) << after;
        // The line end is part of the search: it shows that nothing follows C:\Tools, neither a
        // folder nor a stray semicolon.
        EXPECT_NE(after.find("SET TARN_PATH=C:\\Tools\r\n"), std::string::npos) << after;
    } else {
        EXPECT_EQ(GetEnvVar("TARN_HOME", false), "");
        EXPECT_EQ(GetEnvVar("TARN_PATH", false), "C:\\Tools");
        EXPECT_EQ(GetEnvVar("TARN_MACHINE", true), "");
        EXPECT_EQ(GetEnvVar("Path", true), path);
    }
    // What remained of this variable was the user's part, so the removal kept it and the test has
    // to clear it.
    SetEnvVar("TARN_PATH", "", false);
    if (madeAutoexec) DeleteFileA("c:\\autoexec.bat");
}
// The names replace the index in the test's name, so a filter or a report says Silent or Wizard.
INSTANTIATE_TEST_SUITE_P(Exe, UninstallProduct, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Wizard" : "Silent"; });

TEST_F(UninstallExe, TheBatchRemovesTheProgramAndItsFolder) {
    CopyProgram("Uninstall.exe", program_ + "Uninstall.exe");
    Put(program_ + "app.exe");
    RegisterEntry("");
    // The program folder is logged as created, but Uninstall.exe still lies in it during the
    // removal. It can go only after that file, and so falls to the batch.
    Put(program_ + "install.log", LogHead() + "[CopyFiles]\r\n" + program_ +
                                      "app.exe=1\r\n[CreateDirs]\r\n" + program_ + "=1\r\n");
    ASSERT_EQ(Uninstall(), 0);
    // Without a trailing backslash, so that the folder itself is looked up.
    EXPECT_TRUE(WaitUntil([](const std::string& f) { return !EntryExists(f); }, root_ + "Program"));
    // The batch file deleted itself as well: nothing is left beside the folder.
    EXPECT_TRUE(WaitUntil([](const std::string& f) { return Tree(f).empty(); }, root_))
        << Tree(root_).size();
    EXPECT_EQ(RegValueType(std::string(kUninstallKey) + appId_, "DisplayName"), 0u);
}

// A careless log, as an installer with a wrong mask or a stray line writes it: what the system
// needs stays, what the log names one by one goes, no device is scheduled, and with nothing
// waiting for a restart the batch removes the uninstaller at once.
TEST_F(UninstallExe, ACarelessLogTakesNothingTheSystemNeeds) {
    char windowsFolder[MAX_PATH] = "";
    GetWindowsDirectoryA(windowsFolder, sizeof windowsFolder);
    const std::string windows = windowsFolder;
    const std::string sessionManager = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager";
    // The places where a system keeps work for its next start, and the settings a removal could
    // damage, are recorded first. A file that does not exist reads as "" both times, so its later
    // creation would show as a difference.
    std::vector<unsigned char> pendingBefore;
    RegReadBinary(sessionManager, "PendingFileRenameOperations", pendingBefore);
    const std::string wininitBefore = ReadFileBytes(windows + "\\wininit.ini");
    const std::string autoexecBefore = ReadFileBytes("c:\\autoexec.bat");
    const std::string pathBefore = GetEnvVar("Path", true);

    CopyProgram("Uninstall.exe", program_ + "Uninstall.exe");
    Put(program_ + "app.exe");
    // One bait for each kind of entry: a file the *.ini mask matches, a file inside a logged data
    // folder, one named outright, and below one in the root of the drive for C:\*.
    Put(windows + "\\tarnwick-careless.ini");
    Put(windows + "\\Tarnwick Careless\\keep.dat");
    Put(windows + "\\tarnwick-named.txt");
    Put("C:\\tarnwick-careless.txt");
    // The settings file of the entry lies in the Windows folder here. It has to stay, while a
    // settings file in the product's own folders is deleted.
    RegisterEntry(windows + "\\tarnwick-careless.ini");
    // Masks over the Windows folder and the drive's root, device names with and without a folder
    // or extension, network paths that lead back to this machine, and system folders given as data
    // folders. Among them are two ordinary lines, tarnwick-named.txt and app.exe, which must still
    // be carried out.
    std::string log = LogHead() + "[CopyFiles]\r\n" + windows + "\\*.ini=1\r\n" + windows +
                      "\\tarnwick-named.txt=1\r\nC:\\*=1\r\nNUL=1\r\n" + program_ + "con=1\r\n" +
                      program_ + "app.exe=1\r\n[DataFiles]\r\n" + program_ +
                      "data\\aux.txt=1\r\n\\\\localhost\\c$\\*.txt=1\r\n[DataFolders]\r\n" +
                      windows + "\\Tarnwick Careless=1\r\n\\\\localhost\\ADMIN$\\inf=1\r\n" +
                      windows + "\\system32\\drivers=1\r\n";
    // On the NT family the machine's Path with every one of its items taken out.
    if (!IsWin9x()) log += "[EnvVars]\r\nPath=1," + pathBefore + "\r\n";
    Put(program_ + "install.log", log);

    // Entries that are passed over do not make the run fail: the exit code is 0.
    ASSERT_EQ(Uninstall(), 0);
    for (const std::string& kept :
         {windows + "\\win.ini", windows + "\\system.ini", windows + "\\tarnwick-careless.ini",
          windows + "\\Tarnwick Careless\\keep.dat", windows + "\\inf",
          windows + "\\system32\\drivers", std::string("C:\\tarnwick-careless.txt")})
        EXPECT_TRUE(EntryExists(kept)) << kept;
    // Lies in the Windows folder like the files that stay, but the log gives its full name instead
    // of a mask.
    EXPECT_FALSE(EntryExists(windows + "\\tarnwick-named.txt"));
    EXPECT_FALSE(EntryExists(program_ + "app.exe"));
    EXPECT_EQ(RegValueType(std::string(kUninstallKey) + appId_, "DisplayName"), 0u);
    std::vector<unsigned char> pendingAfter;
    RegReadBinary(sessionManager, "PendingFileRenameOperations", pendingAfter);
    // An unchanged list shows that no device name was put down for deletion at the next start.
    EXPECT_EQ(pendingAfter, pendingBefore);
    EXPECT_EQ(ReadFileBytes(windows + "\\wininit.ini"), wininitBefore);
    EXPECT_EQ(ReadFileBytes("c:\\autoexec.bat"), autoexecBefore);
    if (!IsWin9x()) {
        // Even with each of its items logged for removal, the machine's Path keeps its value.
        EXPECT_EQ(GetEnvVar("Path", true), pathBefore);
    }
    // Nothing waited for a restart: the batch, not the next start, removes the program.
    EXPECT_TRUE(
        WaitUntil([](const std::string& f) { return !EntryExists(f); }, program_ + "Uninstall.exe"));

    // These files lie outside the scratch folder, so they are taken away by hand; the folder can
    // go only once it is empty.
    DeleteFileA((windows + "\\tarnwick-careless.ini").c_str());
    DeleteFileA((windows + "\\Tarnwick Careless\\keep.dat").c_str());
    RemoveDirectoryA((windows + "\\Tarnwick Careless").c_str());
    DeleteFileA("C:\\tarnwick-careless.txt");
}

TEST_F(UninstallExe, FailingPreRunAppLeavesEverything) {
    CopyProgram("Uninstall.exe", program_ + "Uninstall.exe");
    Put(program_ + "app.exe");
    RegisterEntry(root_ + "setup.iss");
    Put(root_ + "setup.iss");
    Put(program_ + "install.log", LogHead() +
                                      "[PreRunApp]\r\nfail=" + ProgramPath("exit_code.exe") +
                                      ",4\r\n[CopyFiles]\r\n" + program_ +
                                      "app.exe=1\r\n[CreateDirs]\r\n" + program_ + "=1\r\n");
    // The program before the removal reports failure, and the run stops there with -1. As nothing
    // has been touched yet, the files, the log and the entry are still complete and the removal
    // can be started again.
    EXPECT_EQ(Uninstall(), -1);
    EXPECT_TRUE(EntryExists(program_ + "app.exe"));
    EXPECT_TRUE(EntryExists(program_ + "install.log"));
    EXPECT_TRUE(EntryExists(program_ + "Uninstall.exe"));
    EXPECT_TRUE(EntryExists(root_ + "setup.iss"));
    EXPECT_EQ(RegReadText(std::string(kUninstallKey) + appId_, "DisplayName"),
              "Tarnwick Test Product");
}

TEST_F(UninstallExe, FailingRunAppRemovesEverythingButTheEntry) {
    CopyProgram("Uninstall.exe", program_ + "Uninstall.exe");
    Put(program_ + "app.exe");
    RegisterEntry(root_ + "setup.iss");
    Put(root_ + "setup.iss");
    Put(program_ + "install.log",
        LogHead() + "[CopyFiles]\r\n" + program_ +
            "app.exe=1\r\n[RunApp]\r\nfail=" + ProgramPath("exit_code.exe") + ",5\r\n");
    // Here the failing program comes after the removal, so app.exe is already gone. The result is
    // still -1, and the log, the settings file, the uninstaller and its entry stay.
    EXPECT_EQ(Uninstall(), -1);
    EXPECT_FALSE(EntryExists(program_ + "app.exe"));
    EXPECT_TRUE(EntryExists(program_ + "install.log"));
    EXPECT_TRUE(EntryExists(root_ + "setup.iss"));
    EXPECT_TRUE(EntryExists(program_ + "Uninstall.exe"));
    EXPECT_EQ(RegReadText(std::string(kUninstallKey) + appId_, "DisplayName"),
              "Tarnwick Test Product");
}

TEST_F(UninstallExe, MissingLogFailsSilently) {
    CopyProgram("Uninstall.exe", program_ + "Uninstall.exe");
    Put(program_ + "app.exe");
    // A file by that name without an AppID is no log either.
    Put(program_ + "install.log",
        "[Strings]\r\nAppID=\r\n[CopyFiles]\r\n" + program_ + "app.exe=1\r\n");
    // Both spellings of the switch, "/s" and "-S", end with -1 and leave app.exe in place,
    // although the file's [CopyFiles] section names it.
    EXPECT_EQ(Uninstall(), -1);
    EXPECT_EQ(Uninstall(" -S"), -1);
    EXPECT_TRUE(EntryExists(program_ + "app.exe"));
    EXPECT_TRUE(EntryExists(program_ + "Uninstall.exe"));
}

TEST_F(UninstallExe, ALogGivenAsArgumentWinsOverTheOneBeside) {
    CopyProgram("Uninstall.exe", program_ + "Uninstall.exe");
    Put(program_ + "own.txt");
    Put(program_ + "install.log",
        "[Strings]\r\nAppID=Beside\r\n[CopyFiles]\r\n" + program_ + "own.txt=1\r\n");
    // The two logs have different ids and name different files, so what is missing afterwards
    // tells which one was used.
    const std::string other = root_ + "Other\\";
    Put(other + "other.txt");
    Put(other + "install.log", LogHead() + "[CopyFiles]\r\n" + other + "other.txt=1\r\n");
    RegisterEntry("");
    // "s" alone is no switch, and an argument that names no log is passed over.
    EXPECT_EQ(Uninstall(" s \"" + root_ + "missing.log\" \"" + other + "install.log\" /S"), 0);
    // The chosen log is deleted with the file it names, wherever it lies; the one beside the
    // program is neither used nor removed.
    EXPECT_FALSE(EntryExists(other + "other.txt"));
    EXPECT_FALSE(EntryExists(other + "install.log"));
    EXPECT_TRUE(EntryExists(program_ + "own.txt"));
    EXPECT_TRUE(EntryExists(program_ + "install.log"));
    EXPECT_EQ(RegValueType(std::string(kUninstallKey) + appId_, "DisplayName"), 0u);
}

TEST_F(UninstallExe, AnEntryUnderNeitherRootStillUninstalls) {
    CopyProgram("Uninstall.exe", program_ + "Uninstall.exe");
    Put(program_ + "app.exe");
    // RegisterEntry is not called, so the id in this log has no uninstall entry. The log beside
    // the program is enough, and the missing entry does not count as a failure.
    Put(program_ + "install.log", LogHead() + "[CopyFiles]\r\n" + program_ + "app.exe=1\r\n");
    EXPECT_EQ(Uninstall(), 0);
    EXPECT_FALSE(EntryExists(program_ + "app.exe"));
    EXPECT_FALSE(EntryExists(program_ + "install.log"));
}

}  // namespace
