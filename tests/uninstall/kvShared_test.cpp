// wine-test: both-families
// The font registry key and the way a file in use is scheduled differ by family; the _9x copy
// runs every case as Windows 98 too.
#include "engine/kvShared.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "engine/kvInstallLog.h"
#include "engine/kvUninstallState.h"
#include "support/kvFiles.h"
#include "support/kvRegistry.h"
#include "support/kvStrings.h"

namespace {

// Under this key the test servers leave a value named by their own full path, holding "registered"
// or "unregistered". The tests read it to see which copy of a server ran and what it was asked to
// do.
constexpr const char* kServersKey = "HKCU\\Software\\Tarnwick Tests\\Servers";
// On the NT family the system reads PendingFileRenameOperations under this key at startup, before
// files are in use again.
constexpr const char* kSessionManager = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager";
// The libraries of com_server.idl and test_library.idl.
constexpr const char* kServerTypeLib = "HKCR\\TypeLib\\{3B6F0C61-8D2A-4E55-9A1C-6C0E2B7D4F11}";
constexpr const char* kLibraryTypeLib = "HKCR\\TypeLib\\{9E4D2A17-5C3B-4F60-8B21-0D7A6E3C5F22}";

// True for folders as well as files, since only the attributes are asked for.
bool PathExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The listed names are thrown away; the answer is whether the key could be listed, so a key
// without subkeys need not be told apart by its empty list.
bool KeyExists(const std::string& path) {
    std::vector<std::string> names;
    return RegListSubkeys(path, names);
}

// Answers the shared-file questions from a script and records what the removal reports.
class ScriptedUi final : public IRemovalUi {
  public:
    // Taken from the front, one for each question. A question that finds the queue empty fails the
    // test, so the number of answers also limits how often the code may ask.
    std::deque<TSharedAnswer> answers;
    std::vector<std::string> asked;
    std::vector<std::string> statuses;

    void Run(HANDLE) override {}
    void ShowStatus(const std::string& text) override { statuses.push_back(text); }
    void ShowProgress(int32_t) override {}
    void ShowStageRunning(int32_t) override {}
    void ShowStageDone(int32_t) override {}
    TSharedAnswer AskDeleteShared(const std::string& path) override {
        // Recorded before the queue is looked at, so an unexpected question shows up in the list
        // too. The fallback answer is No, the one that deletes nothing.
        asked.push_back(path);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question about " << path;
            return kAnswerNo;
        }
        const TSharedAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Finished() override {}
};

// UseLog puts this section in front of every log. The numbered entries are the status texts, with
// %s replaced by the item: entry 18 with a path gives "Shared file " and that path, which is what
// the tests compare with.
const char* const kStrings =
    "[Strings]\r\nAppID=TarnwickTest\r\n16=Unregistering %s\r\n17=Removing font %s\r\n"
    "18=Shared file %s\r\n19=Assembly %s\r\n";

class SharedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CoInitialize(nullptr);
        folder = ScratchDir();
        // The state object outlives a single test, so every field these tests read or change is
        // set back here. Otherwise steps, kept files or the silent flag of one test would decide
        // the result of the next.
        TUninstallState& u = Uninstaller();
        u.Log.reset();
        u.KeptShared.clear();
        // KeptShared was just changed directly, so the state is told about it before IsKeptShared
        // is used again.
        u.KeptSharedChanged();
        u.SectionLines.clear();
        u.Silent = false;
        u.RebootNeeded = false;
        u.StepsDone = 0;
        u.TotalSteps = 100;
        u.ProgramFolder = folder;
        // The state only borrows the pointer. It points into the fixture, so TearDown has to clear
        // it before the fixture is destroyed.
        u.Ui = &ui;
    }
    void TearDown() override {
        TUninstallState& u = Uninstaller();
        u.Ui = nullptr;
        u.Log.reset();
        // The counters are registry values, not files in the scratch folder, so they must be
        // deleted one by one or they would stay on the machine after the test.
        for (const std::string& file : counters) DeleteSharedCounter(file);
        CoUninitialize();
    }

    // Opens a log made of the Strings section and the given sections.
    void UseLog(const std::string& sections) {
        const std::string path = folder + "install.log";
        // A failed assertion leaves only this helper, not the test that called it; the log then
        // stays unset as SetUp left it.
        ASSERT_TRUE(WriteFileBytes(path, std::string(kStrings) + sections));
        Uninstaller().Log = OpenInstallLog(path);
    }
    // A file of the installation, with its counter (0: none).
    std::string SharedFile(const std::string& name, uint32_t counter) {
        const std::string path = folder + name;
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return nothing.
        EXPECT_TRUE(WriteFileBytes(path, "shared"));
        // An earlier value is deleted first, so that a counter of 0 really means no value at all
        // and not a stored zero.
        DeleteSharedCounter(path);
        if (counter != 0) WriteSharedCounter(path, counter);
        // Noted even when no counter was written, since a test may store one itself later, as
        // ReadAsTheirNumber does.
        counters.push_back(path);
        return path;
    }
    static std::vector<std::string> KeptNames() {
        std::vector<std::string> names;
        // KeptShared holds whole lines of the log, such as "C:\dir\a.dll=". PathKey cuts a line
        // down to its path, so the result can be compared with the paths the test made, in the
        // order of the log.
        for (const std::string& line : Uninstaller().KeptShared) names.push_back(PathKey(line));
        return names;
    }

    std::string folder;
    ScriptedUi ui;
    std::vector<std::string> counters;
};

}  // namespace

// Shared files.

TEST_F(SharedTest, CounterAboveOneIsCountedDownWithoutAQuestion) {
    const std::string dll = SharedFile("common.dll", 3);
    // The file has to be in both sections: SharedFiles makes it a shared file, and CopyFiles shows
    // that this installation holds one of the references. Without the second line the counter
    // would stay at 3.
    UseLog("[SharedFiles]\r\n" + dll + "=\r\n[CopyFiles]\r\n" + dll + "=\r\n");
    DecideSharedFiles();
    EXPECT_TRUE(ui.asked.empty());
    // The type is checked apart from the number because ReadSharedCounter also understands text
    // and binary values; the counter must be written back as a number.
    EXPECT_EQ(RegValueType(kSharedDllsKey, dll), kRegNumber);
    EXPECT_EQ(ReadSharedCounter(dll), 2u);
    EXPECT_EQ(KeptNames(), std::vector<std::string>{dll});
    EXPECT_TRUE(Uninstaller().IsKeptShared(dll));
    EXPECT_EQ(ui.statuses, std::vector<std::string>{"Shared file " + dll});
    EXPECT_EQ(Uninstaller().StepsDone, 0) << "no progress steps";
}

TEST_F(SharedTest, MissingCounterAsksAndNoKeepsTheFileWithoutACounter) {
    const std::string dll = SharedFile("nocount.dll", 0);
    UseLog("[SharedFiles]\r\n" + dll + "=\r\n[CopyFiles]\r\n" + dll + "=\r\n");
    ui.answers = {kAnswerNo};
    DecideSharedFiles();
    EXPECT_EQ(ui.asked, std::vector<std::string>{dll});
    // A type of 0 means there is no such value. Keeping the file must not create a counter that
    // was not there before.
    EXPECT_EQ(RegValueType(kSharedDllsKey, dll), 0u);
    EXPECT_TRUE(Uninstaller().IsKeptShared(dll));
}

TEST_F(SharedTest, YesLetsTheFileGoAndDeletesItsCounter) {
    const std::string a = SharedFile("a.dll", 1);
    const std::string b = SharedFile("b.dll", 1);
    UseLog("[SharedFiles]\r\n" + a + "=\r\n" + b + "=\r\n[CopyFiles]\r\n" + a + "=\r\n" + b +
           "=\r\n");
    // Both counters are 1, so this installation holds the last known reference and each file is
    // asked about. Yes for a.dll deletes its counter and lets it go; No for b.dll keeps the file
    // and leaves the counter at 1 instead of taking it to 0.
    ui.answers = {kAnswerYes, kAnswerNo};
    DecideSharedFiles();
    EXPECT_EQ(ui.asked, (std::vector<std::string>{a, b}));
    EXPECT_EQ(RegValueType(kSharedDllsKey, a), 0u);
    EXPECT_EQ(ReadSharedCounter(b), 1u);
    EXPECT_EQ(RegValueType(kSharedDllsKey, b), kRegNumber);
    EXPECT_EQ(KeptNames(), std::vector<std::string>{b});
    EXPECT_FALSE(Uninstaller().IsKeptShared(a));
}

// One installation holds one reference to a file, however often and in whatever spelling its
// log lists it: 3 becomes 2, 2 becomes 1 and the counter stays.
TEST_F(SharedTest, AFileListedTwiceIsCountedDownOnce) {
    const std::string three = SharedFile("three.dll", 3);
    const std::string two = SharedFile("Shared Library Two.dll", 2);
    // The 8.3 alias names the same file with different text, so comparing strings without regard
    // to case is not enough to find the duplicate.
    const std::string twoShort = ShortPathName(two);
    ASSERT_NE(twoShort, two) << "the file system gave no 8.3 alias";
    std::string threeLower = three;
    CharLowerBuffA(threeLower.data(), static_cast<DWORD>(threeLower.size()));
    UseLog("[SharedFiles]\r\n" + three + "=\r\n" + threeLower + "=\r\n" + two + "=\r\n" + twoShort +
           "=\r\n" + folder + "sub\\..\\three.dll=\r\n[CopyFiles]\r\n" + three + "=\r\n" +
           twoShort + "=\r\n" + two + "=\r\n" + folder + "sub\\..\\three.dll=\r\n");
    DecideSharedFiles();
    // This catches a second count as well. If the alias of the second file were handled on its
    // own, it would find the counter already at 1 and ask.
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(ReadSharedCounter(three), 2u);
    EXPECT_EQ(ReadSharedCounter(two), 1u);
    EXPECT_EQ(RegValueType(kSharedDllsKey, two), kRegNumber);
    // Every line of SharedFiles stays in the kept list, not every file: three spellings of
    // three.dll and two of the other file make 5.
    EXPECT_EQ(KeptNames().size(), 5u);
}

// Asked once, and the answer holds for every line of the file: Yes lets each spelling go, so
// that no line left behind keeps the file.
TEST_F(SharedTest, AFileListedTwiceIsAskedAboutOnce) {
    const std::string dll = SharedFile("Shared Library One.dll", 1);
    const std::string alias = ShortPathName(dll);
    ASSERT_NE(alias, dll) << "the file system gave no 8.3 alias";
    const std::string other = SharedFile("other.dll", 1);
    UseLog("[SharedFiles]\r\n" + dll + "=\r\n" + alias + "=\r\n" + other + "=\r\n" + dll +
           "=\r\n[CopyFiles]\r\n" + dll + "=\r\n" + alias + "=\r\n" + other + "=\r\n");
    // Four lines but two files, so two answers. Yes covers lines one, two and four; No is for
    // other.dll. If the alias were asked about separately, it would use up the No and the question
    // about other.dll would find no answer left.
    ui.answers = {kAnswerYes, kAnswerNo};
    DecideSharedFiles();
    EXPECT_EQ(ui.asked, (std::vector<std::string>{dll, other}));
    EXPECT_EQ(RegValueType(kSharedDllsKey, dll), 0u);
    EXPECT_EQ(KeptNames(), std::vector<std::string>{other});
    EXPECT_FALSE(Uninstaller().IsKeptShared(alias));
}

// An answer "to all" is given once and holds for every later file of the run; counters above
// one are still counted down.
struct ToAllCase {
    const char* name;
    TSharedAnswer answer;
    // Whether files whose counter is 1 or missing are expected to stay after this answer.
    bool keep;
};

class SharedToAll : public SharedTest, public ::testing::WithParamInterface<ToAllCase> {};

TEST_P(SharedToAll, AnswerIsRememberedForTheRun) {
    const std::string first = SharedFile("first.dll", 1);
    const std::string busy = SharedFile("busy.dll", 4);
    const std::string second = SharedFile("second.dll", 0);
    const std::string third = SharedFile("third.dll", 1);
    UseLog("[SharedFiles]\r\n" + first + "=\r\n" + busy + "=\r\n" + second + "=\r\n" + third +
           "=\r\n[CopyFiles]\r\n" + first + "=\r\n" + busy + "=\r\n" + second + "=\r\n" + third +
           "=\r\n");
    // One answer for four files. The first file uses it, busy.dll goes from 4 to 3 without needing
    // one, and the second and third files must take the remembered answer, as another question
    // would fail the test.
    ui.answers = {GetParam().answer};
    DecideSharedFiles();
    EXPECT_EQ(ui.asked, std::vector<std::string>{first});
    EXPECT_EQ(ReadSharedCounter(busy), 3u);
    if (GetParam().keep) {
        // The file that was counted down stands between the others, so the kept list has to follow
        // the order of the log and not the reason for keeping.
        EXPECT_EQ(KeptNames(), (std::vector<std::string>{first, busy, second, third}));
        EXPECT_EQ(RegValueType(kSharedDllsKey, first), kRegNumber);
        EXPECT_EQ(RegValueType(kSharedDllsKey, second), 0u);
    } else {
        // Yes to all does not reach busy.dll: three other references remain, so it is kept
        // whatever was answered.
        EXPECT_EQ(KeptNames(), std::vector<std::string>{busy});
        EXPECT_EQ(RegValueType(kSharedDllsKey, first), 0u);
        EXPECT_EQ(RegValueType(kSharedDllsKey, third), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SharedToAll,
                         ::testing::Values(ToAllCase{"YesToAll", kAnswerYesToAll, false},
                                           ToAllCase{"NoToAll", kAnswerNoToAll, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharedTest, SilentModeLetsEveryFileWithCounterOneOrMissingGo) {
    const std::string one = SharedFile("one.dll", 1);
    const std::string none = SharedFile("none.dll", 0);
    const std::string two = SharedFile("two.dll", 2);
    UseLog("[SharedFiles]\r\n" + one + "=\r\n" + none + "=\r\n" + two + "=\r\n[CopyFiles]\r\n" +
           one + "=\r\n" + none + "=\r\n" + two + "=\r\n");
    // Silent mode answers for files at their last reference only. two.dll goes from 2 to 1 and is
    // still kept.
    Uninstaller().Silent = true;
    DecideSharedFiles();
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_TRUE(ui.statuses.empty()) << "silent mode shows nothing";
    EXPECT_EQ(KeptNames(), std::vector<std::string>{two});
    EXPECT_EQ(RegValueType(kSharedDllsKey, one), 0u);
    EXPECT_EQ(ReadSharedCounter(two), 1u);
}

TEST_F(SharedTest, EntryNotCopiedIsNeverAskedAndKeepsItsCounter) {
    const std::string other = SharedFile("other.dll", 1);
    const std::string copied = SharedFile("copied.dll", 1);
    // CopyFiles names the copied file in other letter case.
    UseLog("[SharedFiles]\r\n" + other + "=\r\n" + copied + "=\r\n[CopyFiles]\r\n" +
           UpperCase(copied) + "=\r\n");
    // The entry that was not copied comes first in the log, so a question about it would take this
    // only answer and leave none for the copied file.
    ui.answers = {kAnswerYes};
    DecideSharedFiles();
    EXPECT_EQ(ui.asked, std::vector<std::string>{copied});
    EXPECT_EQ(KeptNames(), std::vector<std::string>{other});
    // This installation holds no reference to a file it did not copy, so there is nothing to count
    // down.
    EXPECT_EQ(ReadSharedCounter(other), 1u);
    EXPECT_EQ(RegValueType(kSharedDllsKey, other), kRegNumber);
}

TEST_F(SharedTest, WithoutSharedFilesNothingIsKept) {
    UseLog("[CopyFiles]\r\n" + folder + "x.dll=\r\n");
    // Set after SetUp to show that DecideSharedFiles replaces the list of an earlier run even when
    // the log has no shared files, and that the lookup by path forgets the old entry with it.
    Uninstaller().KeptShared = {"left over from before="};
    DecideSharedFiles();
    EXPECT_TRUE(Uninstaller().KeptShared.empty());
    EXPECT_FALSE(Uninstaller().IsKeptShared("left over from before"));
}

// Counters that installers stored in other forms.
struct CounterCase {
    const char* name;
    uint32_t type;
    std::string data;  // as RegWriteTyped takes it
    uint32_t counter;
};

class SharedCounterForms : public SharedTest, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(SharedCounterForms, ReadAsTheirNumber) {
    const CounterCase& c = GetParam();
    // Made without a counter, so the value written next is the only one. SharedFile has noted the
    // path, and TearDown removes the value.
    const std::string dll = SharedFile("form.dll", 0);
    ASSERT_TRUE(RegWriteTyped(kSharedDllsKey, dll, c.type, c.data));
    EXPECT_EQ(ReadSharedCounter(dll), c.counter);
}

// Binary data is read with the lowest byte first: 02 01 00 00 is 2 + 1 * 256 = 258, and a single
// byte counts as it stands. Forms that give no number, such as other text, five bytes or a text
// list, read as 1. A file with counter 1 is asked about and not silently counted down.
INSTANTIATE_TEST_SUITE_P(
    Forms, SharedCounterForms,
    ::testing::Values(CounterCase{"Number", kRegNumber, "7", 7},
                      CounterCase{"Text", kRegText, "2", 2},
                      CounterCase{"TextWithBlanks", kRegText, " 3 ", 3},
                      CounterCase{"TextNotANumber", kRegText, "many", 1},
                      CounterCase{"BinaryFourBytes", kRegBinary, "02 01 00 00", 258},
                      CounterCase{"BinaryOneByte", kRegBinary, "05", 5},
                      CounterCase{"BinaryTooLong", kRegBinary, "0200000000", 1},
                      CounterCase{"TextList", kRegTextList, "2", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharedTest, AskDeleteSharedIsYesToAllInSilentModeWithoutAsking) {
    Uninstaller().Silent = true;
    // The path is only passed on, so no such file has to exist.
    EXPECT_EQ(AskDeleteShared("C:\\x.dll"), kAnswerYesToAll);
    EXPECT_TRUE(ui.asked.empty());
    Uninstaller().Silent = false;
    ui.answers = {kAnswerNoToAll};
    EXPECT_EQ(AskDeleteShared("C:\\x.dll"), kAnswerNoToAll);
    Uninstaller().Ui = nullptr;
    EXPECT_EQ(AskDeleteShared("C:\\x.dll"), kAnswerNo) << "nobody to ask: the file stays";
}

// Assemblies.

TEST_F(SharedTest, AssembliesGoToTheCacheToolOneByOne) {
    // ProgramFolder is this folder, so the copy placed here is the one that runs. It writes its
    // command line to gacutil.log beside itself, one line for each call.
    ASSERT_TRUE(
        CopyFileA(ProgramPath("gacutil.exe").c_str(), (folder + "gacutil.exe").c_str(), FALSE));
    UseLog(
        "[SharedAssemblies]\r\nCore=Tarnwick.Core,Version=1.0.0.0,Culture=neutral\r\n"
        "Ui='Tarnwick, Ui',Version=2.0\r\n");
    RemoveAssemblies();
    // The tool gets the whole value after the equals sign, quotes included, while the status shows
    // only the name up to the first comma outside quotes, without the quotes. So 'Tarnwick,
    // Ui',Version=2.0 is shown as Tarnwick, Ui.
    EXPECT_EQ(ReadFileBytes(folder + "gacutil.log"),
              "/ur Tarnwick.Core,Version=1.0.0.0,Culture=neutral\r\n"
              "/ur 'Tarnwick, Ui',Version=2.0\r\n");
    EXPECT_EQ(ui.statuses,
              (std::vector<std::string>{"Assembly Tarnwick.Core", "Assembly Tarnwick, Ui"}));
    EXPECT_EQ(Uninstaller().StepsDone, 2);
}

TEST_F(SharedTest, AssemblyToolFailingOrMissingStillCountsItsSteps) {
    UseLog("[SharedAssemblies]\r\nCore=Tarnwick.Core\r\n");
    // The tool is not in the program folder yet. The step still counts, or the progress would fall
    // behind its total.
    RemoveAssemblies();
    EXPECT_EQ(Uninstaller().StepsDone, 1);

    ASSERT_TRUE(
        CopyFileA(ProgramPath("gacutil.exe").c_str(), (folder + "gacutil.exe").c_str(), FALSE));
    // The child process inherits the environment, which is how the tool learns its exit code. The
    // variable is cleared right after the call so that later tests do not pass it on.
    SetEnvironmentVariableA("BW_GACUTIL_EXIT", "3");
    RemoveAssemblies();
    SetEnvironmentVariableA("BW_GACUTIL_EXIT", nullptr);
    // The count goes on from the first call: one step without the tool and one with the tool
    // failing.
    EXPECT_EQ(Uninstaller().StepsDone, 2);
    EXPECT_EQ(ReadFileBytes(folder + "gacutil.log"), "/ur Tarnwick.Core\r\n");
}

// COM servers and type libraries.

namespace {

std::string CopyProgram(const std::string& name, const std::string& target) {
    EXPECT_TRUE(CopyFileA(ProgramPath(name).c_str(), target.c_str(), FALSE)) << target;
    return target;
}

bool RegisterDll(const std::string& path) {
    // The library is loaded into the test process and its own export does the registering. It is
    // freed again before returning, so that the test does not keep the file in use.
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) return false;
    using Fn = HRESULT(STDAPICALLTYPE*)();
    auto reg =
        reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
    const bool ok = reg != nullptr && SUCCEEDED(reg());
    FreeLibrary(module);
    return ok;
}

bool RegisterTypeLibFile(const std::string& path) {
    // Each byte becomes one wide character, which is right for plain ASCII paths only.
    std::wstring wide(path.begin(), path.end());
    ITypeLib* library = nullptr;
    if (FAILED(LoadTypeLibEx(wide.c_str(), REGKIND_REGISTER, &library))) return false;
    // Only the object is released; the registration made by loading stays in the registry.
    library->Release();
    return true;
}

// A program server is started and not waited for: its marker comes a little later.
std::string WaitForMarker(const std::string& path, const std::string& expected) {
    std::string marker;
    // Waits at most 200 * 50 ms = 10 seconds. After that the last text read is returned, so a
    // failing comparison shows what was there instead.
    for (int i = 0; i < 200; ++i) {
        marker = RegReadText(kServersKey, path);
        if (marker == expected) break;
        Sleep(50);
    }
    return marker;
}

}  // namespace

TEST_F(SharedTest, ServerDllIsUnregisteredWithItsTypeLibrary) {
    const std::string dll = CopyProgram("com_server.dll", folder + "com_server.dll");
    ASSERT_TRUE(RegisterDll(dll));
    ASSERT_EQ(RegReadText(kServersKey, dll), "registered");
    ASSERT_TRUE(KeyExists(kServerTypeLib));

    EXPECT_TRUE(UnregisterFile(dll));
    EXPECT_EQ(RegReadText(kServersKey, dll), "unregistered");
    EXPECT_FALSE(KeyExists(kServerTypeLib));
    EXPECT_TRUE(PathExists(dll)) << "unregistering deletes nothing";
}

TEST_F(SharedTest, TypeLibraryFileIsUnregistered) {
    const std::string tlb = CopyProgram("test_library.tlb", folder + "test_library.tlb");
    ASSERT_TRUE(RegisterTypeLibFile(tlb));
    ASSERT_TRUE(KeyExists(kLibraryTypeLib));
    EXPECT_TRUE(UnregisterFile(tlb));
    EXPECT_FALSE(KeyExists(kLibraryTypeLib));
}

TEST_F(SharedTest, ProgramWithoutServerExportIsRunWithUnregserver) {
    // A folder with a blank, and a program named by the path's first word: the command line must
    // start the server, never "My.exe".
    const std::string decoy = CopyProgram("program_server.exe", folder + "My.exe");
    // With an unquoted command line, CreateProcess tries the path up to the first blank with .exe
    // added, here the program My.exe, before it tries the longer path.
    CreateDirectoryA((folder + "My Server").c_str(), nullptr);
    const std::string exe = CopyProgram("program_server.exe", folder + "My Server\\server.exe");
    EXPECT_TRUE(UnregisterFile(exe));
    EXPECT_EQ(WaitForMarker(exe, "unregistered"), "unregistered");
    // Each server leaves its marker under its own path, so an empty text shows that the decoy left
    // none. It is read only after the real server has reported.
    EXPECT_EQ(RegReadText(kServersKey, decoy), "");
}

// Files that are not servers: only a type library is tried, and there is none.
struct NotAServerCase {
    const char* name;
    const char* fileName;
    // A std::string and not a char pointer, because the contents may hold zero bytes or be empty.
    std::string bytes;
};

class SharedNotAServer : public SharedTest, public ::testing::WithParamInterface<NotAServerCase> {};

TEST_P(SharedNotAServer, IsNotUnregistered) {
    const NotAServerCase& c = GetParam();
    const std::string path = folder + c.fileName;
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    EXPECT_FALSE(UnregisterFile(path));
    EXPECT_TRUE(PathExists(path));
}

// The short.exe case is 2 + 58 + 4 = 64 bytes long. The last four bytes stand at offset 60, where
// an MZ file keeps the position of its PE header, and they say 255. The code must notice that this
// lies outside the file before reading there. The explicit length 4 keeps the zero bytes in the
// string.
INSTANTIATE_TEST_SUITE_P(
    Files, SharedNotAServer,
    ::testing::Values(NotAServerCase{"TextFile", "readme.txt", "This is not a server.\r\n"},
                      NotAServerCase{"TextNamedExe", "notes.exe", "MZ but only text after it.\r\n"},
                      // "MZ" and a header offset past the end of the file.
                      NotAServerCase{"HeaderOffsetOutside", "short.exe",
                                     std::string("MZ") + std::string(58, '\0') +
                                         std::string("\xff\x00\x00\x00", 4)},
                      NotAServerCase{"Empty", "empty.dll", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SharedTest, MissingFileIsNotUnregistered) {
    EXPECT_FALSE(UnregisterFile(folder + "missing.dll"));
}

TEST_F(SharedTest, UnregisterServersSkipsKeptSharedFilesButCountsTheirSteps) {
    const std::string kept = CopyProgram("com_server.dll", folder + "kept.dll");
    const std::string gone = CopyProgram("com_server.dll", folder + "gone.dll");
    ASSERT_TRUE(RegisterDll(kept));
    ASSERT_TRUE(RegisterDll(gone));
    const std::string missing = folder + "missing.dll";
    // kept.dll is shared and not copied by this installation: it stays registered.
    UseLog("[SharedFiles]\r\n" + kept + "=\r\n[RegServers]\r\n" + kept + "=\r\n" + gone + "=\r\n" +
           missing + "=\r\n");
    // Must run before UnregisterServers, because it fills the list of kept files which the later
    // stage asks. The statuses it showed are cleared so that only those of the unregistering are
    // compared.
    DecideSharedFiles();
    ui.statuses.clear();
    UnregisterServers();
    EXPECT_EQ(RegReadText(kServersKey, kept), "registered");
    EXPECT_EQ(RegReadText(kServersKey, gone), "unregistered");
    EXPECT_EQ(ui.statuses,
              (std::vector<std::string>{"Unregistering " + gone, "Unregistering " + missing}));
    // One step for each line of RegServers: the kept file, the one unregistered and the missing
    // one. The missing file even shows its status, while the kept one shows none.
    EXPECT_EQ(Uninstaller().StepsDone, 3);
}

// Fonts.

namespace {

// The key of the family that is not running, used to check that removal leaves it alone.
const char* OtherFontsKey() { return IsWin9x() ? kFontsKeyNt : kFontsKey9x; }

constexpr const char* kTestFace = "Tarnwick Test Bitmap";

int CALLBACK CountFamily(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM count) {
    ++*reinterpret_cast<int*>(count);
    // Any value but 0 lets the enumeration go on.
    return 1;
}

// Whether the system lists the face of fixtures\fonts\tarnwick.fnt among its fonts.
bool TestFaceInstalled() {
    HDC dc = GetDC(nullptr);
    LOGFONTA font{};
    // With DEFAULT_CHARSET the face is found whatever character set the font declares; only the
    // name narrows the search.
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpyA(font.lfFaceName, kTestFace);
    int count = 0;
    EnumFontFamiliesExA(dc, &font, CountFamily, reinterpret_cast<LPARAM>(&count), 0);
    ReleaseDC(nullptr, dc);
    return count > 0;
}

// The test font, copied to path and added to the system as an installer would.
void InstallTestFont(const std::string& path, const std::string& registryName) {
    ASSERT_TRUE(CopyFileA(FixturePath("fonts\\tarnwick.fnt").c_str(), path.c_str(), FALSE));
    // The call returns how many fonts were added, and this file holds one.
    ASSERT_EQ(AddFontResourceA(path.c_str()), 1);
    ASSERT_TRUE(TestFaceInstalled());
    ASSERT_TRUE(RegWriteText(FontsKey(), registryName, path));
}

}  // namespace

TEST_F(SharedTest, FontIsRemovedWithItsFileAndRegistrationOfTheRunningFamily) {
    const std::string font = folder + "tarnwick.fnt";
    InstallTestFont(font, "Tarnwick Test Bitmap 10");
    // Windows refuses to delete a read-only file, so the removal has to clear the attribute first
    // or the file would remain.
    SetFileAttributesA(font.c_str(), FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(RegWriteText(OtherFontsKey(), "Tarnwick Test Bitmap 10", font));
    UseLog("[RegFonts]\r\nTarnwick Test Bitmap 10=" + font + "\r\n");

    RemoveFonts();
    EXPECT_FALSE(TestFaceInstalled());
    EXPECT_FALSE(PathExists(font));
    EXPECT_EQ(RegValueType(FontsKey(), "Tarnwick Test Bitmap 10"), 0u);
    // The same value name under the other family's key must survive, which is why the test deletes
    // it itself at the end.
    EXPECT_EQ(RegValueType(OtherFontsKey(), "Tarnwick Test Bitmap 10"), kRegText);
    EXPECT_FALSE(Uninstaller().RebootNeeded);
    EXPECT_EQ(ui.statuses, std::vector<std::string>{"Removing font Tarnwick Test Bitmap 10"});
    EXPECT_EQ(Uninstaller().StepsDone, 1);
    RegDeleteValue(OtherFontsKey(), "Tarnwick Test Bitmap 10");
}

TEST_F(SharedTest, FontOfAKeptSharedFileStaysInstalled) {
    const std::string font = folder + "shared.fnt";
    InstallTestFont(font, "Shared Face");
    // There is no CopyFiles section, so the font file counts as shared and not copied, and
    // DecideSharedFiles keeps it without a question.
    UseLog("[SharedFiles]\r\n" + font + "=\r\n[RegFonts]\r\nShared Face=" + font + "\r\n");
    DecideSharedFiles();
    ui.statuses.clear();
    RemoveFonts();
    EXPECT_TRUE(TestFaceInstalled());
    EXPECT_TRUE(PathExists(font));
    EXPECT_EQ(RegReadText(FontsKey(), "Shared Face"), font);
    EXPECT_TRUE(ui.statuses.empty());
    // The font is skipped without a status, but its step still counts.
    EXPECT_EQ(Uninstaller().StepsDone, 1);
    // The removal left the font in place on purpose, so the test takes it out of the system and
    // the registry itself; neither goes away with the scratch folder.
    RemoveFontResourceA(font.c_str());
    RegDeleteValue(FontsKey(), "Shared Face");
}

TEST_F(SharedTest, FontFileInUseIsDeletedAtTheNextStart) {
    const std::string font = folder + "busy.fon";
    // The contents are no real font. This case is only about the registration and a file that
    // cannot be deleted.
    ASSERT_TRUE(WriteFileBytes(font, "font"));
    ASSERT_TRUE(RegWriteText(FontsKey(), "Busy Face", font));
    UseLog("[RegFonts]\r\nBusy Face=" + font + "\r\n");
    // Entries left by others would be read together with the new one and break the exact
    // comparisons below, so both places are emptied first, whichever family runs.
    RegDeleteValue(kSessionManager, "PendingFileRenameOperations");
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof(windows));
    const std::string wininit = std::string(windows) + "\\wininit.ini";
    DeleteFileA(wininit.c_str());

    // The handle shares reading but not deleting, so deleting the file fails while it is open. It
    // is closed only after RemoveFonts has run.
    const HANDLE held = CreateFileA(font.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    RemoveFonts();
    CloseHandle(held);

    EXPECT_TRUE(PathExists(font));
    EXPECT_TRUE(Uninstaller().RebootNeeded);
    // The registration goes at once; only the file waits for the restart.
    EXPECT_EQ(RegValueType(FontsKey(), "Busy Face"), 0u);
    if (IsWin9x()) {
        // Windows 9x handles wininit.ini at startup before long file names are available, so the
        // path must be the 8.3 one. NUL as the target means delete.
        EXPECT_EQ(ReadFileBytes(wininit), "[Rename]\r\nNUL=" + ShortPathName(font) + "\r\n");
        DeleteFileA(wininit.c_str());
    } else {
        // The value is a list of pairs, source and target, and an empty target means delete. The
        // list reads back with line breaks between its entries, so the path followed by an empty
        // entry ends in CR LF.
        EXPECT_EQ(RegReadText(kSessionManager, "PendingFileRenameOperations"),
                  "\\??\\" + font + "\r\n");
        // Removed so that no deletion of a test file stays scheduled for the next start.
        RegDeleteValue(kSessionManager, "PendingFileRenameOperations");
    }
}
