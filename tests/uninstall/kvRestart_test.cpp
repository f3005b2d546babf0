// wine-test: both-families
// Deletion at the next start goes through the pending-operations list on the NT family and
// through "wininit.ini" on Windows 95, 98 and Me; the _9x copy checks the second. Self-removal
// starts a real batch file and waits for it to finish its work.
#include "engine/kvRestart.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "TestEnv.h"
#include "engine/kvShared.h"
#include "kvIniFile/kvIniFile.h"
#include "support/kvFiles.h"
#include "support/kvRegistry.h"
#include "support/kvStrings.h"

namespace {

constexpr const char* kSessionManager = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kRunOnce = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

std::string WindowsFolder() {
    char buffer[MAX_PATH];
    const UINT n = GetWindowsDirectoryA(buffer, sizeof(buffer));
    return std::string(buffer, n) + "\\";
}
std::string WininitPath() { return WindowsFolder() + "wininit.ini"; }
std::string WininitBak() { return WindowsFolder() + "wininit.bak"; }

// True for folders as well as files, which the tests use for both.
bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Returns the path so that a test can create a file and name it in one step. The check is an
// EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
std::string MakeFile(const std::string& path, const std::string& bytes = "x") {
    EXPECT_TRUE(WriteFileBytes(path, bytes)) << path;
    return path;
}

// The pending operations as the NT family stores them, one entry per line.
std::vector<std::string> PendingOperations() {
    std::vector<std::string> entries;
    std::string text = RegReadText(kSessionManager, "PendingFileRenameOperations");
    size_t start = 0;
    // An empty text means no value and gives no entries. Otherwise the loop also runs with start
    // equal to the size, so an empty last entry is kept: "A\r\n" gives "A" and "". That empty
    // entry matters, because it is the half of a pair that means deletion.
    while (start <= text.size() && !text.empty()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        entries.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return entries;
}

class RestartTest : public ::testing::Test {
  protected:
    // These places belong to the whole system and not to one test, so entries left by an earlier
    // run would show up in the comparisons. The calls remove whatever is there, including entries
    // the tests did not write.
    void SetUp() override {
        RegDeleteValue(kSessionManager, "PendingFileRenameOperations");
        DeleteFileA(WininitPath().c_str());
        DeleteFileA(WininitBak().c_str());
        RegDeleteKey(kRunOnce, true);
    }
    // SetUp is virtual, so in a derived fixture this call runs the derived version, which resets
    // its own state as well.
    void TearDown() override { SetUp(); }
};

// The [Rename] entry lines that wininit.ini received, i.e. its lines after the file's own.
std::string WininitText() { return ReadFileBytes(WininitPath()); }

}  // namespace

TEST_F(RestartTest, MissingSourceSchedulesNothing) {
    const std::string missing = ScratchDir() + "missing.dll";
    EXPECT_FALSE(DeleteAtRestart(missing));
    EXPECT_FALSE(MoveAtRestart(missing, ScratchDir() + "target.dll"));
    EXPECT_TRUE(PendingOperations().empty());
    EXPECT_FALSE(PathExists(WininitPath()));
}

TEST_F(RestartTest, DeleteIsRegisteredForTheRunningFamily) {
    const std::string file = MakeFile(ScratchDir() + "in use.dll");
    ASSERT_TRUE(DeleteAtRestart(file));
    if (IsWin9x()) {
        // The comparison covers the whole file, so it also proves that nothing else was written.
        // Windows handles wininit.ini before long names are available, hence the short path;
        // "NUL=" in front of it means delete.
        EXPECT_EQ(WininitText(), "[Rename]\r\nNUL=" + ShortPathName(file) + "\r\n");
        EXPECT_TRUE(PendingOperations().empty());
    } else {
        EXPECT_EQ(PendingOperations(), (std::vector<std::string>{"\\??\\" + file, ""}));
        EXPECT_FALSE(PathExists(WininitPath()));
    }
    EXPECT_TRUE(PathExists(file)) << "only scheduled, not deleted now";
}

TEST_F(RestartTest, RelativeSourceIsTakenAsFullPath) {
    const std::string folder = ScratchDir();
    MakeFile(folder + "relative.dll");
    char old[MAX_PATH];
    GetCurrentDirectoryA(sizeof(old), old);
    SetCurrentDirectoryA(folder.c_str());
    // The result is kept and checked only after the old current folder is back, so a failure here
    // cannot leave later tests running in the scratch folder.
    const bool scheduled = DeleteAtRestart("relative.dll");
    SetCurrentDirectoryA(old);
    ASSERT_TRUE(scheduled);
    if (IsWin9x()) {
        EXPECT_EQ(WininitText(),
                  "[Rename]\r\nNUL=" + ShortPathName(folder + "relative.dll") + "\r\n");
    } else {
        EXPECT_EQ(PendingOperations()[0], "\\??\\" + folder + "relative.dll");
    }
}

TEST_F(RestartTest, MoveDeletesTheTargetFirstOnNt) {
    if (IsWin9x()) GTEST_SKIP() << "NT family only";
    const std::string folder = ScratchDir();
    const std::string source = MakeFile(folder + "new.dll");
    const std::string target = MakeFile(folder + "old.dll");
    ASSERT_TRUE(MoveAtRestart(source, target));
    // The pairs are carried out in order: the old target is deleted, then the source takes its
    // name. The "!" before the destination marks a move that may replace an existing file.
    EXPECT_EQ(
        PendingOperations(),
        (std::vector<std::string>{"\\??\\" + target, "", "\\??\\" + source, "!\\??\\" + target}));
}

// wininit.ini rewritten around an existing file. "{entry}" marks where the new entry must go.
struct WininitCase {
    const char* name;
    // nullptr means that no wininit.ini exists beforehand.
    const char* before;
    // "{entry}" stands for the whole line with its line end, so no "\r\n" follows it:
    // "{entry}[Other]" becomes "NUL=...\r\n[Other]".
    const char* after;
};

// In each case the entry goes to the end of the first [Rename] section: behind its last line, but
// before an empty line or the next header. The section is found whatever its case, and is added at
// the end of the file if there is none. A last line without a line end gets one first. Rewriting
// also trims blanks around lines and turns bare LF into CRLF, as the last case shows.
const WininitCase kWininitCases[] = {
    {"NoFile", nullptr, "[Rename]\r\n{entry}"},
    {"NoRenameSection", "[Other]\r\nA=1\r\n", "[Other]\r\nA=1\r\n[Rename]\r\n{entry}"},
    {"BeforeEmptyLineAndNextSection", "[Rename]\r\nNUL=C:\\OLD.DLL\r\n\r\n[Other]\r\nA=1\r\n",
     "[Rename]\r\nNUL=C:\\OLD.DLL\r\n{entry}\r\n[Other]\r\nA=1\r\n"},
    {"HeaderIsLastLine", "[Other]\r\nA=1\r\n[Rename]", "[Other]\r\nA=1\r\n[Rename]\r\n{entry}"},
    {"SectionRunsToEnd", "[rename]\r\nNUL=C:\\OLD.DLL", "[rename]\r\nNUL=C:\\OLD.DLL\r\n{entry}"},
    // Without an empty line between them the entry still stays out of the next section.
    {"NextSectionWithoutEmptyLine", "[Rename]\r\nNUL=C:\\A.DLL\r\n[Other]\r\nB=2\r\n",
     "[Rename]\r\nNUL=C:\\A.DLL\r\n{entry}[Other]\r\nB=2\r\n"},
    {"LinesTrimmedAndOnlyFirstSection",
     "  [Rename]  \n  NUL=C:\\A.DLL\n\n\n[Rename]\nNUL=C:\\B.DLL\n",
     "[Rename]\r\nNUL=C:\\A.DLL\r\n{entry}\r\n\r\n[Rename]\r\nNUL=C:\\B.DLL\r\n"},
};

// RestartTest brings the cleanup before and after each case, WithParamInterface the access to the
// case through GetParam.
class WininitInsertion : public RestartTest, public ::testing::WithParamInterface<WininitCase> {};

TEST_P(WininitInsertion, EntryLandsInTheRenameSection) {
    if (!IsWin9x()) GTEST_SKIP() << "Windows 95, 98 and Me only";
    const WininitCase& c = GetParam();
    if (c.before != nullptr) {
        ASSERT_TRUE(WriteFileBytes(WininitPath(), c.before));
    }
    const std::string file = MakeFile(ScratchDir() + "locked file.dll");
    ASSERT_TRUE(DeleteAtRestart(file));
    // The blank in "locked file.dll" rules it out as an 8.3 name, so the entry has to hold a
    // converted path and not the one passed in.
    EXPECT_EQ(WininitText(), ReplaceAll(c.after, "{entry}", "NUL=" + ShortPathName(file) + "\r\n"));
    EXPECT_FALSE(PathExists(WininitBak()));
}

// The case names become part of the test names, so each must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Cases, WininitInsertion, ::testing::ValuesIn(kWininitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RestartTest, WininitThatCannotBeBackedUpStaysAsItWas) {
    if (!IsWin9x()) GTEST_SKIP() << "Windows 95, 98 and Me only";
    const std::string before = "[Rename]\r\nNUL=C:\\OTHER.DLL\r\n";
    ASSERT_TRUE(WriteFileBytes(WininitPath(), before));
    // A folder where the backup must go cannot be deleted as a file.
    ASSERT_TRUE(CreateDirectoryA(WininitBak().c_str(), nullptr));
    const std::string file = MakeFile(ScratchDir() + "a.dll");
    EXPECT_THROW(DeleteAtRestart(file), EInOutError);
    // The fixture's cleanup uses DeleteFileA, which cannot remove a folder. Left standing, this
    // one would block the backup in later tests too.
    RemoveDirectoryA(WininitBak().c_str());
    EXPECT_EQ(WininitText(), before);
}

TEST_F(RestartTest, MoveToLongNameOn9xAddsTheRenameCommand) {
    if (!IsWin9x()) GTEST_SKIP() << "Windows 95, 98 and Me only";
    const std::string folder = ScratchDir();
    const std::string source = MakeFile(folder + "update.dll");
    const std::string target = folder + "Long target name.dll";
    ASSERT_TRUE(MoveAtRestart(source, target));
    EXPECT_FALSE(PathExists(target)) << "made only for its short name";

    const std::string text = WininitText();
    const std::string prefix = "[Rename]\r\nNUL=";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    // The file system picks the short name, so it cannot be written down beforehand. It is read
    // from the first entry, between "NUL=" and the line end, and the remaining checks are built on
    // it.
    const std::string shortTarget =
        text.substr(prefix.size(), text.find("\r\n", prefix.size()) - prefix.size());
    EXPECT_FALSE(SameText(shortTarget, target));
    // The first entry deletes whatever has the short target name, the second renames the source to
    // it. The long name cannot be given at this stage.
    EXPECT_EQ(text,
              prefix + shortTarget + "\r\n" + shortTarget + "=" + ShortPathName(source) + "\r\n");
    // The long name is restored by a command run once after the start. "ren" takes a path for the
    // old name but only a bare name for the new one, which is quoted because of its blanks.
    EXPECT_EQ(RegReadText(kRunOnce, "Rename " + shortTarget),
              "command.com /c ren " + shortTarget + " \"Long target name.dll\"");
}

TEST_F(RestartTest, MoveToShortNameOn9xNeedsNoRenameCommand) {
    if (!IsWin9x()) GTEST_SKIP() << "Windows 95, 98 and Me only";
    // Shortening the folder too makes the complete target path equal to its short form, so no long
    // name is lost and no command is needed.
    const std::string folder = ShortPathName(ScratchDir());
    const std::string source = MakeFile(folder + "UPDATE.DLL");
    const std::string target = MakeFile(folder + "OLD.DLL");
    ASSERT_TRUE(MoveAtRestart(source, target));
    EXPECT_EQ(WininitText(), "[Rename]\r\nNUL=" + target + "\r\n" + target + "=" + source + "\r\n");
    // Type 0 stands for a value that does not exist.
    EXPECT_EQ(RegValueType(kRunOnce, "Rename " + target), 0u);
    EXPECT_TRUE(PathExists(target)) << "an existing target is left for the restart";
}

// The short name the file system gives may differ from the target as written in case alone:
// that loses no long name, so it needs no rename command either.
TEST_F(RestartTest, MoveToAShortNameInOtherCaseOn9xNeedsNoRenameCommand) {
    if (!IsWin9x()) GTEST_SKIP() << "Windows 95, 98 and Me only";
    const std::string folder = ShortPathName(ScratchDir());
    const std::string source = MakeFile(folder + "UPDATE.DLL");
    MakeFile(folder + "OLD.DLL");
    std::string target = folder + "old.dll";
    // Lowers the whole path in place, folder included, so the target differs from its short form
    // in case only.
    CharLowerBuffA(target.data(), static_cast<DWORD>(target.size()));
    const std::string shortTarget = ShortPathName(target);
    // These two checks secure the premise: the same name, but not the same bytes. If the file
    // system echoed the case it was given, the test would prove nothing.
    ASSERT_TRUE(SameText(shortTarget, target));
    ASSERT_NE(shortTarget, target) << "the file system answered in the case asked for";
    ASSERT_TRUE(MoveAtRestart(source, target));
    EXPECT_EQ(WininitText(),
              "[Rename]\r\nNUL=" + shortTarget + "\r\n" + shortTarget + "=" + source + "\r\n");
    EXPECT_EQ(RegValueType(kRunOnce, "Rename " + shortTarget), 0u);
}

// Self-removal.

namespace {

// What RecordingStart saw at its last call. The batch text is kept here because the batch deletes
// itself and cannot be read afterwards.
struct StartRecord {
    int calls = 0;
    std::string application;
    std::string commandLine;
    std::string batchName;  // the name the command line gives after ".\"
    DWORD flags = 0;
    std::string folder;
    DWORD startFlags = 0;
    WORD show = 0;
    std::string batchText;
    // False makes RecordingStart report a failed start without starting anything.
    bool forward = true;
};
// Global because RecordingStart must have the signature of CreateProcessA, which has no room for a
// context pointer. RemoveSelfTest resets it before each test.
StartRecord record;

// Passed to RemoveProgram in place of CreateProcessA. It notes the arguments first and then hands
// them on unchanged, so the real batch runs unless forward is false.
BOOL WINAPI RecordingStart(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES a,
                           LPSECURITY_ATTRIBUTES t, BOOL inherit, DWORD flags, LPVOID env,
                           LPCSTR folder, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION process) {
    ++record.calls;
    record.application = application != nullptr ? application : "";
    record.commandLine = commandLine;
    // Takes what follows the last ".\": from "cmd.exe /c .\0ABCDEFG.bat" it keeps "0ABCDEFG.bat".
    // Without a ".\" the name stays empty.
    const size_t name = record.commandLine.rfind(".\\");
    record.batchName = name == std::string::npos ? "" : record.commandLine.substr(name + 2);
    record.flags = flags;
    record.folder = folder != nullptr ? folder : "";
    record.startFlags = startup->dwFlags;
    record.show = startup->wShowWindow;
    // Must come before the start, since a running batch may already be gone when the call returns.
    // The folder is joined without a separator, so it has to end in a backslash.
    record.batchText = ReadFileBytes(record.folder + record.batchName);
    if (!record.forward) return FALSE;
    return CreateProcessA(application, commandLine, a, t, inherit, flags, env, folder, startup,
                          process);
}

// A copy of a helper program standing in for the uninstaller, in a folder of its own.
struct InstalledProgram {
    std::string parent;  // with trailing backslash
    std::string folder;  // without
    std::string file;
};

// The program gets a folder of its own below the scratch folder, so a test can see that folder
// vanish while the parent, where the batch is written, remains.
InstalledProgram InstallProgram(const std::string& folderName = "Tarnwick App") {
    InstalledProgram p;
    p.parent = ScratchDir();
    p.folder = p.parent + folderName;
    EXPECT_TRUE(CreateDirectoryA(p.folder.c_str(), nullptr)) << p.folder;
    p.file = p.folder + "\\Uninstall.exe";
    EXPECT_TRUE(CopyFileA(ProgramPath("probe.exe").c_str(), p.file.c_str(), FALSE));
    return p;
}

// The folder must end in a backslash, because the pattern is appended directly: without one,
// "C:\T" would search for "C:\T*.bat".
std::vector<std::string> BatchFiles(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "*.bat").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        // FindFirstFileA has already delivered the first match, so the name is stored before the
        // next one is asked for.
        do names.push_back(data.cFileName);
        while (FindNextFileA(find, &data));
        FindClose(find);
    }
    return names;
}

// Waits until the batch that record saw started has deleted itself.
bool BatchEnded() {
    const std::string batch = record.folder + record.batchName;
    // Waits at most 300 times 100 ms, about 30 seconds. If nothing was recorded the path is empty,
    // counts as absent and gives true at once, so callers check record.calls first.
    for (int i = 0; i < 300 && PathExists(batch); ++i) Sleep(100);
    return !PathExists(batch);
}

}  // namespace

class RemoveSelfTest : public RestartTest {
  protected:
    void SetUp() override {
        RestartTest::SetUp();
        record = StartRecord();
    }
};

TEST_F(RemoveSelfTest, SharedCounterAboveOneKeepsTheProgram) {
    const InstalledProgram p = InstallProgram();
    ASSERT_TRUE(WriteSharedCounter(p.file, 2));
    // The counter drops from 2 to 1, which means another user of the file remains: no batch is
    // written or started.
    RemoveProgram(p.file, false, RecordingStart);
    EXPECT_EQ(record.calls, 0);
    EXPECT_EQ(RegValueType(kSharedDllsKey, p.file), kRegNumber);
    EXPECT_EQ(ReadSharedCounter(p.file), 1u);
    EXPECT_TRUE(PathExists(p.file));
    EXPECT_TRUE(BatchFiles(p.parent).empty());
    // The fixture does not clear shared counters, so a test that leaves one must remove it itself.
    DeleteSharedCounter(p.file);
}

TEST_F(RemoveSelfTest, CounterWrittenAsTextCountsAsItsNumber) {
    const InstalledProgram p = InstallProgram();
    ASSERT_TRUE(RegWriteText(kSharedDllsKey, p.file, "3"));
    RemoveProgram(p.file, false, RecordingStart);
    EXPECT_EQ(record.calls, 0);
    // The text "3" is read as a number, lowered to 2 and written back as a number, so the type of
    // the value changes.
    EXPECT_EQ(RegValueType(kSharedDllsKey, p.file), kRegNumber);
    EXPECT_EQ(RegReadNumber(kSharedDllsKey, p.file), 2u);
    DeleteSharedCounter(p.file);
}

TEST_F(RemoveSelfTest, BatchWaitsForTheProgramThenRemovesItItsFolderAndItself) {
    const InstalledProgram p = InstallProgram();
    // With a counter of 1 this is the last user: the value is removed instead of being left at 0,
    // and the program is deleted.
    ASSERT_TRUE(WriteSharedCounter(p.file, 1));

    // The program runs while the batch starts, so its file is in use at first.
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION running{};
    std::string line = "\"" + p.file + "\" 0 sleep=600";
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &running));

    RemoveProgram(p.file, false, RecordingStart);
    EXPECT_EQ(RegValueType(kSharedDllsKey, p.file), 0u) << "the counter goes";
    ASSERT_EQ(record.calls, 1);
    // The interpreter is named as a program, and the batch by its bare name in its folder: the
    // interpreter would expand a "%" of a path in its command line.
    if (IsWin9x()) {
        char comspec[MAX_PATH] = "";
        GetEnvironmentVariableA("ComSpec", comspec, sizeof(comspec));
        EXPECT_EQ(record.application, comspec);
    } else {
        // On the NT family the interpreter must come from the system folder and not from ComSpec,
        // which is used only on 9x.
        char system[MAX_PATH] = "";
        GetSystemDirectoryA(system, sizeof(system));
        EXPECT_EQ(record.application, std::string(system) + "\\cmd.exe");
        // "/d" skips the AutoRun commands set in the registry, and "/v:off" turns off delayed
        // expansion, so a "!" in a path stays an ordinary character.
        EXPECT_EQ(record.commandLine, "cmd.exe /d /v:off /c .\\" + record.batchName);
    }
    // Eight characters, the dot and "bat" make 12.
    EXPECT_EQ(record.batchName.size(), 12u) << "8.3 name: " << record.commandLine;
    // The first character outside the 32 allowed ones must be the dot at index 8, so the eight
    // before it all come from this set.
    EXPECT_EQ(record.batchName.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUV"), 8u);
    EXPECT_TRUE(SameText(record.batchName.substr(8), ".bat"));
    EXPECT_EQ(record.folder, p.parent) << "beside the program's folder";
    // The batch retries without a pause for as long as the file is in use, so it must not compete
    // with other programs for the processor.
    EXPECT_TRUE(record.flags & IDLE_PRIORITY_CLASS);
    EXPECT_TRUE(record.startFlags & STARTF_USESHOWWINDOW);
    EXPECT_EQ(record.show, SW_HIDE);
    // The last argument asks for the line that removes the program's folder.
    EXPECT_EQ(record.batchText, SelfRemovalBatch(p.file, record.batchName, true));

    WaitForSingleObject(running.hProcess, 10000);
    CloseHandle(running.hThread);
    CloseHandle(running.hProcess);
    // The batch ends by deleting itself.
    EXPECT_TRUE(BatchEnded());
    EXPECT_FALSE(PathExists(p.file));
    EXPECT_FALSE(PathExists(p.folder));
    EXPECT_TRUE(PathExists(p.parent));
}

TEST_F(RemoveSelfTest, BatchLeavesAFolderThatIsNotEmpty) {
    const InstalledProgram p = InstallProgram();
    // The batch uses "rd" without "/s", which refuses a folder that still holds something. The
    // batch goes on after that failure and still deletes itself.
    MakeFile(p.folder + "\\user notes.txt");
    RemoveProgram(p.file, false, RecordingStart);
    ASSERT_EQ(record.calls, 1);
    EXPECT_TRUE(BatchEnded());
    EXPECT_FALSE(PathExists(p.file));
    EXPECT_TRUE(PathExists(p.folder + "\\user notes.txt"));
}

// The lines name every path inside double quotes, in the OEM code page, with "%" doubled. The
// real interpreter's reading of them is shown by the next test; this one fixes the text.
TEST_F(RemoveSelfTest, BatchLinesQuoteEveryPathAndDoubleEachPercent) {
    struct Case {
        const char* folder;   // in the ANSI code page
        // nullptr means the expected text depends on the system's OEM code page and is computed in
        // the loop.
        const char* written;  // the folder as the batch writes it
    } const cases[] = {
        {"C:\\Apps\\Foo%1", "C:\\Apps\\Foo%%1"},
        {"C:\\Apps\\50%", "C:\\Apps\\50%%"},
        {"C:\\Apps\\My%OS%App", "C:\\Apps\\My%%OS%%App"},
        {"C:\\Apps\\Hi!there!", "C:\\Apps\\Hi!there!"},
        {"C:\\Apps\\a^b&c(d)e;f,g=h", "C:\\Apps\\a^b&c(d)e;f,g=h"},
        {"C:\\Program Files\\Caf\xe9 App", nullptr},  // OEM: the accented letter changes code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string program = std::string(c.folder) + "\\Uninstall.exe";
        std::string written;
        if (c.written) {
            written = c.written;
        } else {
            // The exact conversion fails when a letter has no place in the code page, so the test
            // stops here instead of comparing with a substitute letter.
            ASSERT_TRUE(WideToCodePageExact(CP_OEMCP, AnsiToWide(c.folder), written));
            // Where both code pages are the same the bytes do not change, so a difference can be
            // required only if they differ.
            if (GetOEMCP() != GetACP()) {
                EXPECT_NE(written, c.folder);
            }
        }
        // "del" is tried until the file is gone, which is how the batch waits for the program to
        // end. Only then can the folder go. The batch deletes itself last, because the interpreter
        // reads its lines from the file as it runs. Its bare name works only with its own folder
        // as the current one.
        EXPECT_EQ(SelfRemovalBatch(program, "0ABCDEFG.bat", true),
                  ":try\r\n"
                  "del \"" +
                      written +
                      "\\Uninstall.exe\"\r\n"
                      "if exist \"" +
                      written +
                      "\\Uninstall.exe\" goto try\r\n"
                      "rd \"" +
                      written +
                      "\"\r\n"
                      "del \"0ABCDEFG.bat\"\r\n");
        // With false the "rd" line is missing and everything else stays the same.
        EXPECT_EQ(SelfRemovalBatch(program, "0ABCDEFG.bat", false),
                  ":try\r\n"
                  "del \"" +
                      written +
                      "\\Uninstall.exe\"\r\n"
                      "if exist \"" +
                      written +
                      "\\Uninstall.exe\" goto try\r\n"
                      "del \"0ABCDEFG.bat\"\r\n");
    }
    // A name that the OEM code page cannot write and that has no short form is not written
    // at all: a best-fit letter would name another file.
    EXPECT_EQ(SelfRemovalBatch("C:\\Missing\\\x80uro\\Uninstall.exe", "0ABCDEFG.bat", true), "");
}

// Under the real interpreter (Wine's cmd.exe in the test prefix): a folder name holding any of
// the characters the interpreter treats specially, or one beyond ASCII, neither leads the batch
// to another folder nor keeps it from removing its own program and folder. Beside each stands
// the folder the unescaped text would have named.
TEST_F(RemoveSelfTest, FolderNamesOfEveryKindRemoveOnlyTheirOwnProgramAndFolder) {
    struct Case {
        const char* name;
        // With "Foo%1", an undoubled "%1" would expand to nothing, as the batch gets no arguments,
        // and the lines would name "Foo". With "My%OS%App" the value of the variable would be put
        // in.
        const char* decoy;  // what a wrong expansion would have removed, or nullptr
    } const cases[] = {
        {"Foo%1", "Foo"},
        {"50%", "50"},
        {"My%OS%App", "MyWindows_NTApp"},
        {"My%windir%", nullptr},
        {"Hi!OS!", "HiWindows_NT"},
        {"a^b", "ab"},
        {"a&b", "a"},
        {"(x)", nullptr},
        {"semi;colon", "semi"},
        {"com,ma", "com"},
        {"eq=ual", "eq"},
        {"Caf\xe9", nullptr},
        {"\x80uro \xa9", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InstalledProgram p = InstallProgram(c.name);
        std::string decoy;
        if (c.decoy) {
            // The wrongly named folder stands beside the real one and holds a file of the same
            // name, so a batch that misread its path would delete that file and be noticed.
            decoy = p.parent + c.decoy;
            ASSERT_TRUE(CreateDirectoryA(decoy.c_str(), nullptr));
            MakeFile(decoy + "\\Uninstall.exe");
        }
        // SetUp runs once per test and not once per case, so the record is cleared by hand;
        // otherwise calls would be 2 in the second case.
        record = StartRecord();
        RemoveProgram(p.file, false, RecordingStart);
        ASSERT_EQ(record.calls, 1);
        EXPECT_TRUE(BatchEnded());
        EXPECT_FALSE(PathExists(p.file));
        EXPECT_FALSE(PathExists(p.folder));
        if (c.decoy) {
            EXPECT_TRUE(PathExists(decoy + "\\Uninstall.exe")) << decoy;
        }
    }
}

// A program left alone on the Desktop takes only itself along: the empty folder is the user's.
TEST_F(RemoveSelfTest, AProgramAloneOnTheDesktopLeavesTheDesktop) {
    char desktop[MAX_PATH] = "";
    // TRUE creates the Desktop folder if it does not exist yet.
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, TRUE));
    const std::string file = std::string(desktop) + "\\Uninstall.exe";
    ASSERT_TRUE(CopyFileA(ProgramPath("probe.exe").c_str(), file.c_str(), FALSE));
    RemoveProgram(file, false, RecordingStart);
    ASSERT_EQ(record.calls, 1);
    // The batch must not even try "rd": on an empty Desktop it would succeed.
    EXPECT_EQ(record.batchText.find("rd "), std::string::npos) << record.batchText;
    EXPECT_TRUE(BatchEnded());
    EXPECT_FALSE(PathExists(file));
    EXPECT_TRUE(PathExists(desktop));
}

TEST_F(RemoveSelfTest, BatchThatCannotStartLeavesTheProgramAndNoBatch) {
    const InstalledProgram p = InstallProgram();
    // The start is refused after the batch has been written, so RemoveProgram has to take the
    // batch file away again.
    record.forward = false;
    RemoveProgram(p.file, false, RecordingStart);
    EXPECT_EQ(record.calls, 1);
    EXPECT_TRUE(PathExists(p.file));
    EXPECT_TRUE(BatchFiles(p.parent).empty());
}

TEST_F(RemoveSelfTest, RestartNeededDeletesTheProgramAtTheNextStart) {
    const InstalledProgram p = InstallProgram();
    ASSERT_TRUE(WriteSharedCounter(p.file, 1));
    // With true no batch is started: the file is entered for deletion at the next start, yet the
    // shared counter goes at once. Only the program file is entered, not its folder.
    RemoveProgram(p.file, true, RecordingStart);
    EXPECT_EQ(record.calls, 0);
    EXPECT_EQ(RegValueType(kSharedDllsKey, p.file), 0u);
    EXPECT_TRUE(PathExists(p.file));
    if (IsWin9x()) {
        EXPECT_EQ(WininitText(), "[Rename]\r\nNUL=" + ShortPathName(p.file) + "\r\n");
    } else {
        EXPECT_EQ(PendingOperations(), (std::vector<std::string>{"\\??\\" + p.file, ""}));
    }
}

// Restart.

namespace {

struct ExitRecord {
    int calls = 0;
    UINT flags = 0;
    DWORD reason = 0;
    // The answer RecordingExitWindows gives; a test sets it to FALSE to play a refused restart.
    BOOL result = TRUE;
} exitRecord;

// Takes the place of ExitWindowsEx, so the request can be checked without restarting the machine.
BOOL WINAPI RecordingExitWindows(UINT flags, DWORD reason) {
    ++exitRecord.calls;
    exitRecord.flags = flags;
    exitRecord.reason = reason;
    return exitRecord.result;
}

// Reads the privilege from the token of this process. A failed query, or a privilege the token
// does not hold, gives false.
bool ShutdownPrivilegeEnabled() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    LUID shutdown;
    LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &shutdown);
    DWORD size = 0;
    // This first call is meant to fail: it only reports the size needed, since the list of
    // privileges varies in length.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    bool enabled = false;
    if (GetTokenInformation(token, TokenPrivileges, buffer.data(), size, &size)) {
        const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
        for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
            const LUID& luid = privileges->Privileges[i].Luid;
            // A LUID has two halves and its value is assigned by the running system, so it is
            // looked up by name above and both halves are compared.
            if (luid.LowPart == shutdown.LowPart && luid.HighPart == shutdown.HighPart)
                enabled = (privileges->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED) != 0;
        }
    }
    CloseHandle(token);
    return enabled;
}

}  // namespace

TEST(RestartWindows, AsksForAnUnforcedRestartAndPassesTheAnswerOn) {
    exitRecord = ExitRecord();
    EXPECT_TRUE(RestartWindows(RecordingExitWindows));
    EXPECT_EQ(exitRecord.calls, 1);
    // Compared as a whole value, so an added force flag would fail the test; programs keep the
    // chance to refuse the restart.
    EXPECT_EQ(exitRecord.flags, static_cast<UINT>(EWX_REBOOT));
    EXPECT_EQ(exitRecord.reason, 0u);
    if (!IsWin9x()) {
        // The NT family refuses a restart unless this privilege is enabled in the calling process,
        // so RestartWindows has to enable it first.
        EXPECT_TRUE(ShutdownPrivilegeEnabled());
    }

    // The record is not reset in between, so the second call brings the count to 2.
    exitRecord.result = FALSE;
    EXPECT_FALSE(RestartWindows(RecordingExitWindows));
    EXPECT_EQ(exitRecord.calls, 2);
}

// Wine's restart without ending the session: "wineboot -r" carries out the pending operations
// and wininit.ini as a start of Windows does, so the entries are checked in the form the
// system reads them.
TEST_F(RestartTest, ScheduledOperationsAreCarriedOutAtTheNextStart) {
    const std::string folder = ScratchDir();
    const std::string gone = MakeFile(folder + "stale library.dll");
    // The different contents show later which of the two files ended up under the target name.
    const std::string source = MakeFile(folder + "NEW.DLL", "new");
    const std::string target = MakeFile(folder + "OLD.DLL", "old");
    ASSERT_TRUE(DeleteAtRestart(gone));
    ASSERT_TRUE(MoveAtRestart(source, target));

    char system[MAX_PATH];
    GetSystemDirectoryA(system, sizeof(system));
    std::string line = "\"" + std::string(system) + "\\wineboot.exe\" -r";
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    // The results exist only once the process has ended, so the checks wait for it, at most 60
    // seconds.
    WaitForSingleObject(pi.hProcess, 60000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    EXPECT_FALSE(PathExists(gone));
    EXPECT_FALSE(PathExists(source));
    // "new" proves that the source took the target's place; a target that was only deleted would
    // have no contents to read.
    EXPECT_EQ(ReadFileBytes(target), "new");
}
