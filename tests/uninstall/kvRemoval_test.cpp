// The removal worker in this process: its order of stages, the progress arithmetic, the run
// lists, and the ordinary actions on real files, registry keys, INI files and variables.
// wine-test: both-families
#include "engine/kvRemoval.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/kvActions.h"
#include "engine/kvInstallLog.h"
#include "engine/kvRemovalUi.h"
#include "engine/kvShared.h"
#include "engine/kvUninstallState.h"
#include "support/TestEnv.h"
#include "support/kvEnvironment.h"
#include "support/kvFolderGuard.h"
#include "support/kvRegistry.h"
#include "support/kvStrings.h"

namespace {

// Records what the worker reports, in order, as text events.
class TRecordingUi final : public IRemovalUi {
  public:
    // The worker arrives as a thread handle and is let go here; a thread made suspended would
    // never start without this call. It returns at once and does not wait, so the caller has to
    // wait for the worker before a test may read what was recorded.
    void Run(HANDLE worker) override { ResumeThread(worker); }
    void ShowStatus(const std::string& text) override { Events.push_back("status:" + text); }
    // Kept twice: as text in Events, where its place among the other reports can be checked, and
    // as a number in Percents, where the whole sequence can be compared directly.
    void ShowProgress(int32_t percent) override {
        Events.push_back("progress:" + std::to_string(percent));
        Percents.push_back(percent);
    }
    void ShowStageRunning(int32_t stage) override {
        Events.push_back("running:" + std::to_string(stage));
    }
    void ShowStageDone(int32_t stage) override {
        Events.push_back("done:" + std::to_string(stage));
    }
    // Answers at once, so no test can hang on a question. The path is recorded, so a question that
    // was asked shows up in Events.
    TSharedAnswer AskDeleteShared(const std::string& path) override {
        Events.push_back("ask:" + path);
        return kAnswerYesToAll;
    }
    void Finished() override { Events.push_back("finished"); }

    // Nothing clears these two lists between runs. A test that calls Remove twice on one fixture
    // finds the reports of both runs in them, one after the other.
    std::vector<std::string> Events;
    std::vector<int32_t> Percents;
};

// True for folders as well as files. Any failure to read the attributes counts as absent, not only
// a missing name.
bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A failed ASSERT leaves only this helper, not the test that called it: the failure is recorded
// and the test goes on.
void Touch(const std::string& path) { ASSERT_TRUE(WriteFileBytes(path, "x")) << path; }

// The fixture is new for each test, but the state behind Uninstaller() outlives it. What a test or
// Remove puts into that state has to be taken out again in TearDown, or the next test starts with
// it.
class Removal : public ::testing::Test {
  protected:
    // File names are made by plain joining, so the folder from ScratchDir has to end in a
    // backslash. A test may point log_ elsewhere before it calls Remove.
    void SetUp() override {
        dir_ = ScratchDir();
        log_ = dir_ + "install.log";
    }
    // Puts the state back to what the tests take for granted. RemoveData returns to true because
    // tests with data sections expect their data to go without setting the flag themselves.
    void TearDown() override {
        TUninstallState& u = Uninstaller();
        u.Log.reset();
        // The state holds a bare pointer to ui_, which is destroyed with the fixture right after
        // this, so the pointer must not stay behind.
        u.Ui = nullptr;
        u.KeptShared.clear();
        u.KeptSharedChanged();
        u.RebootNeeded = false;
        u.RemoveData = true;
        u.Silent = false;
        u.SilentSettingsFile.clear();
        u.Refusals.clear();
    }

    // Writes the log (CR LF lines), loads it into the state and runs the removal.
    bool Remove(const std::string& body, bool silent = false) {
        // The body follows the [Strings] section directly, so it must be empty or begin with a
        // section header; otherwise its first lines would be read as strings. Text 10 is the one
        // the status line shows for a deleted file, with the path in place of %s.
        std::string text =
            "[Strings]\r\nAppID=RemovalTest\r\n10=Deleting %s\r\n15=Folder %s\r\n" + body;
        // EXPECT and not ASSERT, because ASSERT can only be used in a function that returns
        // nothing.
        EXPECT_TRUE(WriteFileBytes(log_, text));
        // The file has to be written before it is opened, and the state filled before RunRemoval
        // reads it. RemoveData and Refusals are not touched here: a test sets the first
        // beforehand, and one that runs several removals must clear the second itself.
        TUninstallState& u = Uninstaller();
        u.LogFile = log_;
        u.Log = OpenInstallLog(log_);
        u.UninstallKey = "HKCU\\Software\\Tarnwick Tests\\Removal\\Entry";
        u.SilentSettingsFile = settingsFile_;
        u.Silent = silent;
        u.Ui = &ui_;
        u.RebootNeeded = false;
        return RunRemoval();
    }

    std::string dir_;
    std::string log_;
    // Stays empty unless a test names a settings file; Remove then hands on the empty name.
    std::string settingsFile_;
    TRecordingUi ui_;
};

// Seven named files make seven steps, so the percentages are not whole numbers and any drift in
// the arithmetic would show at the end.
TEST_F(Removal, BarReachesOneHundredExactlyAtTheLastStep) {
    std::string body = "[CopyFiles]\r\n";
    for (int i = 0; i < 7; ++i) {
        const std::string file = dir_ + "f" + std::to_string(i) + ".txt";
        Touch(file);
        body += file + "=1\r\n";
    }
    ASSERT_TRUE(Remove(body));
    EXPECT_DOUBLE_EQ(Uninstaller().TotalSteps, 7);
    EXPECT_EQ(Uninstaller().StepsDone, 7);
    // Progress 0 at the start, then one report per step: round(k / 7 * 100), half to even.
    std::vector<int32_t> expected{0};
    // For k = 1 to 7 this gives 14, 29, 43, 57, 71, 86 and 100; for example 2 / 7 * 100 = 28.57
    // becomes 29. nearbyint follows the current rounding mode, which by default takes halves to
    // even.
    for (int k = 1; k <= 7; ++k)
        expected.push_back(static_cast<int32_t>(std::nearbyint(k / 7.0 * 100)));
    // Comparing the whole list also catches a report that is missing, repeated or out of order.
    EXPECT_EQ(ui_.Percents, expected);
    EXPECT_EQ(ui_.Percents.back(), 100);
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(Exists(dir_ + "f" + std::to_string(i) + ".txt"));
    // The log went with the success, the status line showed each file.
    EXPECT_FALSE(Exists(log_));
    EXPECT_NE(std::find(ui_.Events.begin(), ui_.Events.end(), "status:Deleting " + dir_ + "f3.txt"),
              ui_.Events.end());
}

// Eight steps meet four exact halves: each goes to the even neighbour.
TEST_F(Removal, ProgressRoundsHalvesToEven) {
    std::string body = "[CopyFiles]\r\n";
    // None of these files is made. A file that is already gone still counts as a step and does not
    // fail the removal.
    for (int i = 0; i < 8; ++i) body += dir_ + "missing" + std::to_string(i) + ".txt=1\r\n";
    ASSERT_TRUE(Remove(body));
    // The halves are 12.5 to 12, 37.5 to 38, 62.5 to 62 and 87.5 to 88. Rounding halves up would
    // give 13 and 63 instead.
    EXPECT_EQ(ui_.Percents, (std::vector<int32_t>{0, 12, 25, 38, 50, 62, 75, 88, 100}));
}

TEST_F(Removal, SevenStagesInOrderThenFinished) {
    // With an empty body there is nothing to remove, yet all the stages are still reported.
    ASSERT_TRUE(Remove(""));
    std::vector<std::string> stages;
    for (const std::string& e : ui_.Events) {
        // rfind with position 0 can only match at the start, so it is a test for a prefix. Status
        // and progress reports are left out, since only the order of the stages matters here.
        if (e.rfind("running:", 0) == 0 || e.rfind("done:", 0) == 0 || e == "finished")
            stages.push_back(e);
    }
    const std::vector<std::string> expected{
        "running:0", "done:0", "running:1", "done:1", "running:2", "done:2", "running:3", "done:3",
        "running:4", "done:4", "running:5", "done:5", "running:6", "done:6", "finished"};
    EXPECT_EQ(stages, expected);
}

TEST_F(Removal, SilentReportsNothing) {
    const std::string file = dir_ + "quiet.txt";
    Touch(file);
    ASSERT_TRUE(Remove("[CopyFiles]\r\n" + file + "=1\r\n", true));
    EXPECT_FALSE(Exists(file));
    // Finished is still called in a silent run, while status, progress and stage reports are held
    // back. The file is deleted all the same.
    EXPECT_EQ(ui_.Events, std::vector<std::string>{"finished"});
}

// A program in [PreRunApp] that ends with a nonzero code, here 3, stops the removal before its
// first step. The file, the log and the registry entry must all survive, so that the removal can
// be tried again.
TEST_F(Removal, FailingPreRunAppTouchesNothing) {
    const std::string file = dir_ + "stays.txt";
    Touch(file);
    RegWriteText(Uninstaller().UninstallKey.empty()
                     ? "HKCU\\Software\\Tarnwick Tests\\Removal\\Entry"
                     : "HKCU\\Software\\Tarnwick Tests\\Removal\\Entry",
                 "DisplayName", "Removal test");
    EXPECT_FALSE(Remove("[PreRunApp]\r\nfail=" + ProgramPath("exit_code.exe") +
                        ",3\r\n[CopyFiles]\r\n" + file + "=1\r\n"));
    EXPECT_TRUE(Exists(file));
    EXPECT_TRUE(Exists(log_));
    EXPECT_EQ(RegReadText("HKCU\\Software\\Tarnwick Tests\\Removal\\Entry", "DisplayName"),
              "Removal test");
    EXPECT_EQ(Uninstaller().StepsDone, 0);
    // A program's failing exit code is told by the return value alone; no error text goes with it.
    EXPECT_TRUE(RemovalError().empty());
    // TearDown does not clean the registry, so a test that writes keys there deletes them itself.
    RegDeleteKey("HKCU\\Software\\Tarnwick Tests\\Removal", true);
}

// The fields are counted after the equals sign: program, arguments, working folder, and so on.
// When fields 6 and 7 are left out, the program is waited for and a nonzero exit code fails the
// removal.
TEST_F(Removal, RunListFieldsDecideFailure) {
    const std::string exitCode = ProgramPath("exit_code.exe");
    struct Case {
        std::string line;
        bool succeeds;
    } const cases[] = {
        {"a=" + exitCode + ",0", true},
        {"a=" + exitCode + ",3", false},
        // Field 7 "0": the exit code does not matter.
        {"a=" + exitCode + ",3,,0,,1,0", true},
        // Field 6 "0": started and not waited for.
        {"a=" + exitCode + ",3,,0,,0", true},
        {"a=" + dir_ + "missing.exe", false},
    };
    // Remove writes the log anew for each case, which is needed because a successful run deletes
    // it. A program that cannot be started fails the removal just as a nonzero exit code does.
    for (const Case& c : cases) {
        EXPECT_EQ(Remove("[RunApp]\r\n" + c.line + "\r\n"), c.succeeds) << c.line;
    }
}

// A double-quoted working folder is a folder name for a program started without waiting as
// much as for one waited for: the program starts in that folder, not in the caller's.
TEST_F(Removal, AQuotedWorkingFolderIsUnquotedWhetherWaitedForOrNot) {
    // The space in the name is what makes the quotes natural in the log line; they must be gone by
    // the time the name is used as a folder.
    const std::string folder = dir_ + "Work Folder";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    for (const char* wait : {"1", "0"}) {
        SCOPED_TRACE(std::string("wait ") + wait);
        const std::string report = dir_ + "probe" + wait + ".txt";
        // The probe learns where to write its report from this variable, which it inherits through
        // the removal. It has to be set before Remove starts the program.
        SetEnvironmentVariableA("BW_PROBE_OUT", report.c_str());
        EXPECT_TRUE(Remove("[RunApp]\r\nprobe=" + ProgramPath("probe.exe") + ",0,\"" + folder +
                           "\",0,," + wait + "\r\n"));
        // Clearing it here cannot disturb a probe that is still running, since a process gets its
        // own copy of the environment when it is created.
        SetEnvironmentVariableA("BW_PROBE_OUT", nullptr);
        // The probe may have made its file and not yet written the line: wait for the line.
        for (int waited = 0;
             waited < 20000 && ReadFileBytes(report).find("\r\n") == std::string::npos;
             waited += 20)
            Sleep(20);
        // The line end is part of the search, so a longer path or a leftover closing quote after
        // the folder name would not match.
        EXPECT_NE(ReadFileBytes(report).find("cwd=" + folder + "\r\n"), std::string::npos)
            << ReadFileBytes(report);
    }
}

// The counterpart of a failing [PreRunApp]: programs in [RunApp] run after the files are deleted.
// The file is therefore gone, but the failure still keeps the log and the registry entry.
TEST_F(Removal, FailingRunAppKeepsTheEntryAfterEverythingElse) {
    const std::string key = "HKCU\\Software\\Tarnwick Tests\\Removal\\Entry";
    RegWriteText(key, "DisplayName", "Removal test");
    const std::string file = dir_ + "goes.txt";
    Touch(file);
    EXPECT_FALSE(Remove("[CopyFiles]\r\n" + file +
                        "=1\r\n[RunApp]\r\nlast=" + ProgramPath("exit_code.exe") + ",9\r\n"));
    EXPECT_FALSE(Exists(file));
    EXPECT_TRUE(Exists(log_));
    EXPECT_EQ(RegReadText(key, "DisplayName"), "Removal test");
    RegDeleteKey("HKCU\\Software\\Tarnwick Tests\\Removal", true);
}

TEST_F(Removal, AnErrorInsideTheWorkerEndsTheRemovalAsAFailure) {
    // An INI file that exists but is locked against everyone cannot be opened for the write-back:
    // the removal stops with the file error instead of ending the process.
    const std::string ini = dir_ + "locked.ini";
    Touch(ini);
    // A share mode of 0 makes any other attempt to open the file fail for as long as this handle
    // is open.
    HANDLE lock = CreateFileA(ini.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    const std::string later = dir_ + "later.txt";
    Touch(later);
    // The empty value after Key= asks for the entry to be deleted, which means rewriting the
    // locked file. The file under [CopyFiles] shows that nothing after the error was carried out.
    EXPECT_FALSE(Remove("[AddIni]\r\n" + ini + ",Main,Key=\r\n[CopyFiles]\r\n" + later + "=1\r\n"));
    CloseHandle(lock);
    // Unlike a program's bad exit code, an error in the worker leaves a text to be shown.
    EXPECT_NE(RemovalError().find("Cannot open file"), std::string::npos) << RemovalError();
    EXPECT_TRUE(Exists(later));
    EXPECT_TRUE(Exists(log_));
    // The window has to be told the end of a failed run too, or it would go on waiting.
    EXPECT_EQ(ui_.Events.back(), "finished");
}

TEST_F(Removal, CreateKeysGoDeepestFirstAndLeaveForeignSubkeys) {
    const std::string base = "HKCU\\Software\\Tarnwick Tests\\Keys";
    RegWriteText(base + "\\App\\Sub\\Deeper", "", "x");
    RegWriteText(base + "\\Busy\\Foreign", "v", "user's");
    // The lines are deliberately out of order: App comes before its own subkey Deeper. Taken as
    // written, App would still hold a subkey when its turn came, so the keys have to be sorted by
    // depth first.
    ASSERT_TRUE(Remove("[CreateKeys]\r\n" + base + "\\App\\Sub=\r\n" + base + "\\App=\r\n" + base +
                       "\\App\\Sub\\Deeper=\r\n" + base + "\\Busy=\r\n"));
    std::vector<std::string> names;
    // False means that the key itself is gone; the list of names is only needed for the call.
    EXPECT_FALSE(RegListSubkeys(base + "\\App", names));
    // A key with a subkey the log does not name keeps it.
    EXPECT_EQ(RegReadText(base + "\\Busy\\Foreign", "v"), "user's");
    RegDeleteKey(base, true);
}

TEST_F(Removal, AddRegRestoresOrDeletesValues) {
    const std::string key = "HKCU\\Software\\Tarnwick Tests\\Values";
    RegWriteText(key, "Installed", "new");
    RegWriteText(key, "Restored", "new");
    RegWriteText(key, "Back\\slash", "new");
    // The number before the comma is the type of the value to restore. Type 0 or an empty right
    // side deletes the value, || stands for a line break in text, and $10 is hexadecimal, so Count
    // becomes 16. The quotes around Back\slash keep its backslash from being taken as the end of
    // the key path.
    ASSERT_TRUE(Remove("[AddReg]\r\n" + key + "\\Installed=0\r\n" + key +
                       "\\Restored=1,old||text\r\n" + key + "\\Count=4,$10\r\n" + key +
                       "\\'Back\\slash'=\r\n" + key + "\\List=7,one||two\r\n"));
    // A type of 0 is how a missing value is told apart from one that exists but is empty.
    EXPECT_EQ(RegValueType(key, "Installed"), 0u);
    EXPECT_EQ(RegReadText(key, "Restored"), "old\r\ntext");
    // Count and List did not exist before the run: restoring a value also creates it.
    EXPECT_EQ(RegReadNumber(key, "Count"), 16u);
    EXPECT_EQ(RegValueType(key, "Back\\slash"), 0u);
    EXPECT_EQ(RegReadText(key, "List"), "one\r\ntwo");
    RegDeleteKey(key, true);
}

TEST_F(Removal, AddIniWritesDeletesAndSkipsAnEmptyKey) {
    const std::string ini = dir_ + "app.ini";
    ASSERT_TRUE(WriteFileBytes(ini, "[Main]\r\nKey1=new\r\nKey2=new\r\nOther=stay\r\n"));
    // Three cases in one file: Key1 gets its old value back, Key2 has none and is deleted, and the
    // line with no key name must change nothing. Other=stay would be lost if an empty key were
    // taken to mean the whole section.
    ASSERT_TRUE(Remove("[AddIni]\r\n" + ini + ",Main,Key1=old\r\n" + ini + ",Main,Key2=\r\n" + ini +
                       ",Main,=\r\n"));
    const std::string text = ReadFileBytes(ini);
    // Only the start of the file is compared, so what follows the section is left open here.
    EXPECT_EQ(text.rfind("[Main]\r\nKey1=old\r\nOther=stay\r\n", 0), 0u) << text;
    EXPECT_EQ(text.find("Key2"), std::string::npos) << text;
}

// An INI file saved with LF or CR alone keeps every line when one entry of it is undone; it is
// written back with CR LF.
TEST_F(Removal, AddIniKeepsEveryLineOfAFileWithOtherLineEnds) {
    for (const char* end : {"\n", "\r"}) {
        const std::string ini = dir_ + (std::string(end) == "\n" ? "lf.ini" : "cr.ini");
        // The bars stand for line ends and are replaced by the one under test, so both rounds
        // start from the same six lines.
        ASSERT_TRUE(
            WriteFileBytes(ini, ReplaceAll("[Sec]|Key=v|Other=keep|[More]|X=1|", "|", end)));
        ASSERT_TRUE(Remove("[AddIni]\r\n" + ini + ",Sec,Key=new\r\n"));
        // The exact text also fixes the layout of the file when it is written back: a blank line
        // follows each section, including the last.
        EXPECT_EQ(ReadFileBytes(ini), "[Sec]\r\nKey=new\r\nOther=keep\r\n\r\n[More]\r\nX=1\r\n\r\n")
            << (std::string(end) == "\n" ? "LF" : "CR");
    }
}

TEST_F(Removal, CopyFilesKeepsSharedAndTakesHelpCompanions) {
    const std::string kept = dir_ + "kept.dll";
    const std::string help = dir_ + "guide.HLP";
    for (const std::string& f : {kept, help, dir_ + "guide.gid", dir_ + "guide.fts", dir_ + "a.tmp",
                                 dir_ + "b.tmp", dir_ + "c.txt"})
        Touch(f);
    // Another program still counts on the shared file.
    ASSERT_TRUE(WriteSharedCounter(kept, 2));
    ASSERT_TRUE(Remove("[SharedFiles]\r\n" + kept + "=1\r\n[CopyFiles]\r\n" + kept + "=1\r\n" +
                       help + "=1\r\n" + dir_ + "*.tmp=1\r\n"));
    EXPECT_TRUE(Exists(kept));
    EXPECT_EQ(ReadSharedCounter(kept), 1u);
    // The counter is not part of the scratch folder and would outlast the test.
    DeleteSharedCounter(kept);
    // Steps are counted by lines, not by files: the mask is one step although it deletes two
    // files, and the help file is one step although its .gid and .fts go with it. The upper-case
    // .HLP shows that the extension is matched in any case.
    EXPECT_EQ(Uninstaller().StepsDone, 3);
    for (const char* gone : {"guide.HLP", "guide.gid", "guide.fts", "a.tmp", "b.tmp"})
        EXPECT_FALSE(Exists(dir_ + gone)) << gone;
    EXPECT_TRUE(Exists(dir_ + "c.txt"));
}

TEST_F(Removal, DataOnlyWhenChosenAndCreateDirsAfterTheLog) {
    const std::string data = dir_ + "Data\\";
    const std::string app = dir_ + "App\\";
    CreateDirectoryA(data.c_str(), nullptr);
    CreateDirectoryA((data + "sub").c_str(), nullptr);
    Touch(data + "sub\\x.dat");
    CreateDirectoryA(app.c_str(), nullptr);
    CreateDirectoryA((app + "Nested").c_str(), nullptr);
    CreateDirectoryA((app + "Nested\\Deep").c_str(), nullptr);
    Touch(dir_ + "user.cfg");
    // With the log inside App, the folder can only be emptied once the log is deleted. This is
    // what proves that [CreateDirs] comes after the log.
    log_ = app + "install.log";
    // The folders are listed as Nested, App, Nested\Deep, which is no usable order for deleting;
    // they have to be taken deepest first, since a folder that still holds another cannot be
    // removed.
    const std::string body = "[DataFiles]\r\n" + dir_ + "user.cfg=\r\n[DataFolders]\r\n" + data +
                             "=\r\n[CreateDirs]\r\n" + app + "Nested=\r\n" + app + "=\r\n" + app +
                             "Nested\\Deep=\r\n";
    Uninstaller().RemoveData = false;
    ASSERT_TRUE(Remove(body));
    EXPECT_TRUE(Exists(data + "sub\\x.dat"));
    EXPECT_TRUE(Exists(dir_ + "user.cfg"));
    // Only the three [CreateDirs] lines count. The two data lines join the total when data is to
    // go, which makes 5 below; otherwise the bar would stop short of its end.
    EXPECT_DOUBLE_EQ(Uninstaller().TotalSteps, 3);
    EXPECT_FALSE(Exists(app));

    // The first run removed App together with the log, so the folder is needed again before Remove
    // can write a new one. Nested and Deep are not made again: a folder that is already missing is
    // no failure.
    CreateDirectoryA(app.c_str(), nullptr);
    Uninstaller().RemoveData = true;
    ASSERT_TRUE(Remove(body));
    EXPECT_DOUBLE_EQ(Uninstaller().TotalSteps, 5);
    EXPECT_FALSE(Exists(data));
    EXPECT_FALSE(Exists(dir_ + "user.cfg"));
}

TEST_F(Removal, CreateDirsKeepsAnEmptyFolderOfTheUsersOrTheSystems) {
    char music[MAX_PATH] = {};
    // The flag makes the folder if the user has none yet, so that there is something to keep.
    ASSERT_TRUE(
        SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_MYMUSIC | CSIDL_FLAG_CREATE, nullptr, 0, music)));
    const std::string empty = dir_ + "Empty";
    CreateDirectoryA(empty.c_str(), nullptr);
    // The second folder is an ordinary one and shows that the same section still deletes empty
    // folders.
    ASSERT_TRUE(Remove("[CreateDirs]\r\n" + std::string(music) + "=\r\n" + empty + "=\r\n"));
    EXPECT_TRUE(Exists(music)) << music;
    EXPECT_FALSE(Exists(empty));
}

TEST_F(Removal, RefusedDataFoldersAreSkippedAndTheRemovalGoesOn) {
    // A file at the root of the drive would be among the first things lost if any of the root
    // forms below were carried out.
    const std::string sentinel = "C:\\tarnwick-sentinel.txt";
    Touch(sentinel);
    const std::string data = dir_ + "Data\\";
    CreateDirectoryA(data.c_str(), nullptr);
    Touch(data + "x.dat");
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof(windows));
    // The lines name the drive root in several spellings, the Windows folder, a path that climbs
    // out of the scratch folder and an empty name. The real data folder comes last, so its
    // deletion proves that the run went on past the refusals.
    ASSERT_TRUE(Remove("[DataFolders]\r\nC:\\=\r\nC:=\r\n\\=\r\n" + std::string(windows) + "=\r\n" +
                       dir_ + "..\\..\\..=\r\n=\r\n" + data + "=\r\n"));
    EXPECT_TRUE(Exists(sentinel));
    EXPECT_TRUE(Exists(std::string(windows) + "\\win.ini"));
    EXPECT_TRUE(Exists(dir_));
    EXPECT_FALSE(Exists(data));
    // A refused line still counts as a step, so all seven are done and the bar reaches its end.
    EXPECT_EQ(Uninstaller().StepsDone, 7);
    DeleteFileA(sentinel.c_str());
}

std::string WindowsFolder() {
    char windows[MAX_PATH] = "";
    // The name comes without a closing backslash unless it is a drive root, so the users of this
    // function add one before a file name.
    GetWindowsDirectoryA(windows, sizeof(windows));
    return windows;
}

// The refusals of the run, as "kind|target|reason".
std::vector<std::string> Refusals() {
    std::vector<std::string> lines;
    for (const TRefusal& r : Uninstaller().Refusals)
        lines.push_back(r.Kind + "|" + r.Target + "|" + GuardRuleText(r.Rule));
    return lines;
}

// What the system lists for deletion at the next start: PendingFileRenameOperations on the NT
// family, wininit.ini on Windows 95, 98 and Me.
std::string PendingAtRestart() {
    if (IsWin9x()) return ReadFileBytes(WindowsFolder() + "\\wininit.ini");
    // The raw bytes are enough, because the caller only compares a reading from before the run
    // with one from after it.
    std::vector<unsigned char> pending;
    RegReadBinary("HKLM\\System\\CurrentControlSet\\Control\\Session Manager",
                  "PendingFileRenameOperations", pending);
    return std::string(pending.begin(), pending.end());
}

TEST_F(Removal, MasksGoOnlyWhereNothingIsProtectedAndNamedFilesEverywhere) {
    const std::string windows = WindowsFolder();
    const std::string systemIni = windows + "\\tarnwick-a.ini";
    const std::string named = windows + "\\tarnwick-named.txt";
    const std::string root = "C:\\tarnwick-root.txt";
    for (const std::string& f : {systemIni, named, root, dir_ + "a.tmp", dir_ + "b.tmp"}) Touch(f);
    // The two masks in the Windows folder both match tarnwick-a.ini, so either one alone would
    // delete it. The file named in full lies in the same folder and does go: the protection is
    // against masks, not against single files a log names.
    ASSERT_TRUE(Remove("[CopyFiles]\r\n" + windows +
                       "\\tarnwick-*.ini=1\r\nC:\\*=1\r\nC:\\*.txt=1\r\n" + named + "=1\r\n" +
                       dir_ + "*.tmp=1\r\n[DataFiles]\r\n" + windows + "\\tarnwick-?.ini=1\r\n"));
    EXPECT_TRUE(Exists(systemIni));
    EXPECT_TRUE(Exists(root));
    EXPECT_TRUE(Exists(windows + "\\win.ini"));
    EXPECT_FALSE(Exists(named));
    EXPECT_FALSE(Exists(dir_ + "a.tmp"));
    EXPECT_FALSE(Exists(dir_ + "b.tmp"));
    // Five lines of [CopyFiles] and one of [DataFiles]; the four refused masks are counted too.
    EXPECT_EQ(Uninstaller().StepsDone, 6);
    // The [DataFiles] refusal comes first although the log lists that section last: the order is
    // that of the removal's work, not of the log.
    const std::vector<std::string> expected{
        "file mask|" + windows +
            "\\tarnwick-?.ini|a system, profile or shell folder, or one holding one",
        "file mask|" + windows +
            "\\tarnwick-*.ini|a system, profile or shell folder, or one holding one",
        "file mask|C:\\*|a drive or share root",
        "file mask|C:\\*.txt|a drive or share root",
    };
    EXPECT_EQ(Refusals(), expected);
    DeleteFileA(systemIni.c_str());
    DeleteFileA(root.c_str());
}

TEST_F(Removal, TreesAtOrBelowTheWindowsFolderStay) {
    const std::string windows = WindowsFolder();
    const std::string data = windows + "\\Tarnwick Data";
    CreateDirectoryA(data.c_str(), nullptr);
    Touch(data + "\\x.dat");
    char system[MAX_PATH] = "";
    GetSystemDirectoryA(system, sizeof(system));
    const std::string drivers = std::string(system) + "\\drivers";
    // The folder may well exist already, so the result is not checked, and the folder itself is
    // left in place at the end.
    CreateDirectoryA(drivers.c_str(), nullptr);
    Touch(drivers + "\\tarnwick.sys");
    // The last line reaches the same data folder through the administrative share. It has to be
    // recognised as lying inside the Windows folder, even though its text has nothing in common
    // with the local path.
    ASSERT_TRUE(Remove("[DataFolders]\r\n" + drivers + "=1\r\n" + windows + "\\inf=1\r\n" + data +
                       "=1\r\n\\\\localhost\\ADMIN$\\Tarnwick Data=1\r\n"));
    EXPECT_TRUE(Exists(data + "\\x.dat"));
    EXPECT_TRUE(Exists(drivers + "\\tarnwick.sys"));
    EXPECT_TRUE(Exists(windows + "\\inf"));
    EXPECT_EQ(Uninstaller().StepsDone, 4);
    ASSERT_EQ(Uninstaller().Refusals.size(), 4u);
    // All four must be refused for the same reason, whichever way the folder was written.
    for (const TRefusal& r : Uninstaller().Refusals) {
        EXPECT_EQ(r.Kind, "folder");
        EXPECT_EQ(r.Rule, TGuardRule::kInsideWindows) << r.Target;
    }
    DeleteFileA((drivers + "\\tarnwick.sys").c_str());
    DeleteFileA((data + "\\x.dat").c_str());
    RemoveDirectoryA(data.c_str());
}

TEST_F(Removal, DeviceNamesAreNeverDeletedScheduledOrCountedAsARestart) {
    // Taken before the run, because the machine may already have entries of its own waiting for a
    // restart.
    const std::string before = PendingAtRestart();
    Touch(dir_ + "plain.txt");
    // A device name counts in any case, in any folder and with any extension: con, Com1.log and
    // data\aux.txt are all refused. plain.txt stands among them to show that ordinary files are
    // still deleted.
    ASSERT_TRUE(Remove("[CopyFiles]\r\nNUL=1\r\n" + dir_ + "con=1\r\n" + dir_ + "Com1.log=1\r\n" +
                       dir_ + "plain.txt=1\r\n[DataFiles]\r\n" + dir_ + "data\\aux.txt=1\r\n" +
                       dir_ + "LPT9=1\r\n[RegFonts]\r\nTarnwick Device=" + dir_ +
                       "prn.fon\r\n[RegServers]\r\n" + dir_ + "aux.dll=1\r\n"));
    // A device cannot be deleted like a file, and treating that as a locked file would ask for a
    // pointless restart.
    EXPECT_FALSE(Uninstaller().RebootNeeded);
    EXPECT_FALSE(Exists(dir_ + "plain.txt"));
    EXPECT_EQ(PendingAtRestart(), before);
    // Again in the order of the work: fonts, servers, data files, then copied files.
    const std::vector<std::string> expected{
        "font file|" + dir_ + "prn.fon|a device name",
        "server|" + dir_ + "aux.dll|a device name",
        "file|" + dir_ + "data\\aux.txt|a device name",
        "file|" + dir_ + "LPT9|a device name",
        "file|NUL|a device name",
        "file|" + dir_ + "con|a device name",
        "file|" + dir_ + "Com1.log|a device name",
    };
    EXPECT_EQ(Refusals(), expected);
}

TEST_F(Removal, ARepeatedSectionIsIgnored) {
    Touch(dir_ + "first.txt");
    Touch(dir_ + "second.txt");
    // Section names are compared without regard to case, so [copyfiles] is a repeat. Its lines are
    // neither merged with the first section nor counted, which leaves a total of 1.
    ASSERT_TRUE(Remove("[CopyFiles]\r\n" + dir_ + "first.txt=1\r\n[copyfiles]\r\n" + dir_ +
                       "second.txt=1\r\n"));
    EXPECT_FALSE(Exists(dir_ + "first.txt"));
    EXPECT_TRUE(Exists(dir_ + "second.txt"));
    EXPECT_DOUBLE_EQ(Uninstaller().TotalSteps, 1);
}

TEST_F(Removal, ShortcutsGoInBothForms) {
    for (const char* f : {"App.lnk", "App.pif", "Other.lnk"}) Touch(dir_ + f);
    // The log names only the .lnk, but a .pif of the same name in the same folder goes as well.
    // Other.lnk shows that nothing beyond that name is touched.
    ASSERT_TRUE(Remove("[Shortcuts]\r\n" + dir_ + "App.lnk=\r\n"));
    EXPECT_FALSE(Exists(dir_ + "App.lnk"));
    EXPECT_FALSE(Exists(dir_ + "App.pif"));
    EXPECT_TRUE(Exists(dir_ + "Other.lnk"));
}

TEST_F(Removal, LockedFileIsScheduledAndNeedsARestart) {
    const std::string file = dir_ + "locked.dat";
    Touch(file);
    // Others may read the file but not delete it, since FILE_SHARE_DELETE is not given. The handle
    // has to stay open until Remove has returned.
    HANDLE lock = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Remove("[CopyFiles]\r\n" + file + "=1\r\n"));
    CloseHandle(lock);
    // A file in use is not a failure: the removal succeeds, leaves the file where it is and asks
    // for a restart.
    EXPECT_TRUE(Uninstaller().RebootNeeded);
    EXPECT_TRUE(Exists(file));
}

TEST_F(Removal, EnvVarsTakeOutItemsAndDeleteOnlyTheirOwnVariables) {
    const bool machine = !IsWin9x();
    // The parts differ in case, have blanks around them and include an empty one. Taking out
    // c:\one and C:\TWO removes both spellings of One and the one of two, and the empty part is
    // dropped, which leaves C:\Keep.
    const std::string list = "C:\\One;c:\\two; C:\\ONE ;;C:\\Keep";
    // Windows 95, 98 and Me keep variables in autoexec.bat, which is only edited, never made.
    const bool madeAutoexec = IsWin9x() && !Exists("c:\\autoexec.bat");
    if (madeAutoexec) {
        ASSERT_TRUE(WriteFileBytes("c:\\autoexec.bat", "@ECHO OFF\r\n"));
    }
    ASSERT_TRUE(SetEnvVar("TARN_LIST", list, false));
    ASSERT_TRUE(SetEnvVar("TARN_GONE", "x", machine));
    if (IsWin9x()) {
        // There the running system's values are the process's, made from autoexec.bat at start.
        SetEnvironmentVariableA("TARN_LIST", list.c_str());
        SetEnvironmentVariableA("TARN_GONE", "x");
    }
    const std::string path = GetEnvVar("Path", machine);
    const std::string autoexec = ReadFileBytes("c:\\autoexec.bat");
    // The first field says whether the variable is the machine's (1) or the user's (0); the items
    // to take out follow it. With no items the whole variable is deleted, as TARN_GONE is, but the
    // same line for Path must leave it alone.
    ASSERT_TRUE(Remove("[EnvVars]\r\nTARN_LIST=0,c:\\one;C:\\TWO\r\nTARN_GONE=1\r\nPath=1\r\n"));
    if (IsWin9x()) {
        const std::string after = ReadFileBytes("c:\\autoexec.bat");
        EXPECT_NE(after.find("SET TARN_LIST=C:\\Keep\r\n"), std::string::npos) << after;
        EXPECT_EQ(after.find("TARN_GONE"), std::string::npos) << after;
        EXPECT_EQ(after.find("SET Path="), autoexec.find("SET Path=")) << after;
    } else {
        EXPECT_EQ(GetEnvVar("TARN_LIST", false), "C:\\Keep");
        EXPECT_EQ(GetEnvVar("TARN_GONE", machine), "");
        EXPECT_EQ(GetEnvVar("Path", machine), path);
    }
    // Changes to autoexec.bat only take effect at the next start, while the other family needs no
    // restart for them.
    EXPECT_EQ(Uninstaller().RebootNeeded, IsWin9x());
    SetEnvVar("TARN_LIST", "", false);
    if (madeAutoexec) DeleteFileA("c:\\autoexec.bat");
}

// The system's own variables keep their value when a line takes out every item they hold;
// an ordinary variable emptied by its items is deleted.
TEST_F(Removal, EnvVarsNeverEmptyTheSystemsVariablesButDeleteEmptiedOnes) {
    const bool machine = !IsWin9x();
    const char* const kSystem[] = {"Path", "ComSpec", "PATHEXT"};
    std::vector<std::string> before;
    std::string autoexec;
    std::string processPath;
    if (IsWin9x()) {
        // There the running system's values come from autoexec.bat, and the process has them.
        autoexec = ReadFileBytes("c:\\autoexec.bat");
        // Asked with no buffer, the call returns the size needed including the closing zero; the
        // second call returns the length without it, and the resize cuts the string to that.
        processPath = std::string(GetEnvironmentVariableA("Path", nullptr, 0), '\0');
        processPath.resize(GetEnvironmentVariableA("Path", processPath.data(),
                                                   static_cast<DWORD>(processPath.size())));
        ASSERT_TRUE(
            WriteFileBytes("c:\\autoexec.bat",
                           "SET PATH=C:\\WINDOWS;C:\\WINDOWS\\COMMAND\r\n"
                           "SET COMSPEC=C:\\COMMAND.COM\r\nSET PATHEXT=.COM;.EXE;.BAT\r\n"));
        SetEnvironmentVariableA("Path", "C:\\WINDOWS;C:\\WINDOWS\\COMMAND");
        SetEnvironmentVariableA("ComSpec", "C:\\COMMAND.COM");
        SetEnvironmentVariableA("PATHEXT", ".COM;.EXE;.BAT");
        SetEnvironmentVariableA("TARN_EMPTIED", "C:\\One;C:\\Two");
    }
    ASSERT_TRUE(SetEnvVar("TARN_EMPTIED", "C:\\One;C:\\Two", false));
    std::string body = "[EnvVars]\r\nTARN_EMPTIED=0,c:\\two;C:\\ONE\r\n";
    for (const char* name : kSystem) {
        before.push_back(GetEnvVar(name, machine));
        ASSERT_FALSE(before.back().empty()) << name;
        // Each system variable is told to give up exactly the items it holds, which would leave it
        // empty.
        body += std::string(name) + "=1," + before.back() + "\r\n";
    }
    ASSERT_TRUE(Remove(body));
    if (IsWin9x()) {
        const std::string after = ReadFileBytes("c:\\autoexec.bat");
        EXPECT_EQ(after,
                  "SET PATH=C:\\WINDOWS;C:\\WINDOWS\\COMMAND\r\n"
                  "SET COMSPEC=C:\\COMMAND.COM\r\nSET PATHEXT=.COM;.EXE;.BAT\r\n");
        EXPECT_TRUE(WriteFileBytes("c:\\autoexec.bat", autoexec));
        SetEnvironmentVariableA("Path", processPath.c_str());
    } else {
        // Asking for the type shows that the value is really gone and not merely stored as an
        // empty text.
        EXPECT_EQ(RegValueType(kUserEnvironmentKey, "TARN_EMPTIED"), 0u);
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(GetEnvVar(kSystem[i], machine), before[i]) << kSystem[i];
    }
    const std::vector<std::string> expected{"variable|Path|a variable of the system",
                                            "variable|ComSpec|a variable of the system",
                                            "variable|PATHEXT|a variable of the system"};
    EXPECT_EQ(Refusals(), expected);
    // The three refused variables count as steps along with the emptied one.
    EXPECT_EQ(Uninstaller().StepsDone, 4);
}

// A part written in 8.3 form is the same folder as its long form: the variable keeps one of
// them, and taking out either takes out both.
TEST(ListItemsShortForm, APartAndIts83FormAreOne) {
    char programFiles[MAX_PATH] = "";
    ASSERT_TRUE(
        SUCCEEDED(SHGetFolderPathA(nullptr, CSIDL_PROGRAM_FILES, nullptr, 0, programFiles)));
    const std::string app = std::string(programFiles) + "\\Tarnwick App";
    // The folder must exist before its short name can be asked for. Its name is longer than eight
    // characters and has a space, so the short form is bound to differ.
    CreateDirectoryA(app.c_str(), nullptr);
    char shortApp[MAX_PATH] = "";
    ASSERT_NE(GetShortPathNameA(app.c_str(), shortApp, sizeof shortApp), 0u);
    ASSERT_STRNE(shortApp, app.c_str()) << "the file system gave no 8.3 alias";
    const std::string alias = shortApp;
    // The spelling that comes first in the list is the one kept, as the next check shows with the
    // order turned round.
    EXPECT_EQ(NormaliseList(app + ";" + alias + ";C:\\Keep"), app + ";C:\\Keep");
    EXPECT_EQ(NormaliseList(alias + ";C:\\Keep;" + app), alias + ";C:\\Keep");
    EXPECT_EQ(RemoveListItems(app + ";C:\\Keep;" + alias, app), "C:\\Keep");
    RemoveDirectoryA(app.c_str());
}

// The entry names the settings file, not the log: it goes only as a file of no protected
// folder.
TEST_F(Removal, TheSettingsFileGoesOnlyAsAFileOutsideProtectedFolders) {
    const std::string windows = WindowsFolder();
    // An empty reason means that the file is to be deleted; otherwise it is the text of the
    // refusal expected. The folder flag makes a folder of that name instead of a file.
    struct Case {
        std::string file;
        bool folder;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {dir_ + "setup.iss", false, ""},
        {windows + "\\tarnwick.iss", false,
         "a system, profile or shell folder, or one holding one"},
        {windows + "\\inf\\tarnwick.iss", false, "inside the Windows folder"},
        {"C:\\tarnwick.iss", false, "a drive or share root"},
        {dir_ + "Settings", true, "not a file"},
        {dir_ + "con.iss", false, "a device name"},
        {"tarnwick.iss", false, "not a full path"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.folder) {
            CreateDirectoryA(c.file.c_str(), nullptr);
        } else if (c.file != dir_ + "con.iss") {
            // con.iss is never made, since the system would take the name for the device.
            // tarnwick.iss without a path lands in the current folder.
            Touch(c.file);
        }
        settingsFile_ = c.file;
        // Remove does not clear this list, and the refusal from the previous case would otherwise
        // be compared as well.
        Uninstaller().Refusals.clear();
        // A settings file that is refused does not make the removal fail.
        ASSERT_TRUE(Remove(""));
        const bool refused = *c.reason != '\0';
        if (c.file != dir_ + "con.iss") {
            EXPECT_EQ(Exists(c.file), refused);
        }
        if (refused) {
            EXPECT_EQ(Refusals(),
                      std::vector<std::string>{"settings file|" + c.file + "|" + c.reason});
        } else {
            EXPECT_TRUE(Refusals().empty());
        }
        if (c.folder) {
            RemoveDirectoryA(c.file.c_str());
        } else {
            DeleteFileA(c.file.c_str());
        }
    }
}

// A variable whose stored value holds a folder the ANSI code page cannot show (Cyrillic on this
// Western system) would be read with "?" in it and written back so: it is left exactly as it is.
TEST_F(Removal, AVariableTheCodePageCannotHoldIsLeftAsItIs) {
    if (IsWin9x()) GTEST_SKIP() << "Windows 95, 98 and Me keep variables in the code page";
    // The middle folder is the one that cannot be shown; the log asks only for C:\Tools to be
    // taken out, so a rewrite would damage a part nobody named.
    const std::wstring value = L"C:\\Tools;C:\\\u041E\u0442\u0447\u0451\u0442;C:\\Keep";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Environment", 0, nullptr, 0, KEY_READ | KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Written and read back through the wide functions, so the test itself does not pass the text
    // through the code page. The size is in bytes and includes the closing zero.
    RegSetValueExW(key, L"TARN_WIDE", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ASSERT_TRUE(Remove("[EnvVars]\r\nTARN_WIDE=0,C:\\Tools\r\n"));
    wchar_t stored[256] = L"";
    DWORD size = sizeof(stored);
    EXPECT_EQ(RegQueryValueExW(key, L"TARN_WIDE", nullptr, nullptr, reinterpret_cast<BYTE*>(stored),
                               &size),
              ERROR_SUCCESS);
    EXPECT_TRUE(value == stored);
    RegDeleteValueW(key, L"TARN_WIDE");
    RegCloseKey(key);
}

struct ListCase {
    const char* list;
    const char* items;
    const char* expected;
};

class ListItems : public ::testing::TestWithParam<ListCase> {};

// RemoveListItems also tidies the list it returns, so cases with no items to take out test that
// part alone.
TEST_P(ListItems, NormalisedAndTakenOut) {
    EXPECT_EQ(RemoveListItems(GetParam().list, GetParam().items), GetParam().expected);
}

// Parts are trimmed, empty ones dropped, and of those equal but for case the first spelling stays:
// " a ; B ;a;A" becomes "a;B". Only whole parts match, so taking "a" and "b" out of "abc;ab"
// changes nothing.
const ListCase kListCases[] = {
    {"a;b;c", "b", "a;c"},
    {"a;;b;;;c", "", "a;b;c"},
    {" a ; B ;a;A", "", "a;B"},
    {"C:\\One;C:\\Two;c:\\ONE", "c:\\one", "C:\\Two"},
    {"x", "x", ""},
    {"", "x", ""},
    {"abc;ab", "a;b", "abc;ab"},
};
INSTANTIATE_TEST_SUITE_P(Cases, ListItems, ::testing::ValuesIn(kListCases));

TEST(SystemVariables, AreKnownInAnyCase) {
    for (const char* name :
         {"Path", "PATH", "pathext", "ComSpec", "SystemRoot", "windir", "TEMP", "tmp"})
        EXPECT_TRUE(IsSystemEnvVar(name)) << name;
    // PathX and MyTemp contain the name of a system variable but are not one: the whole name has
    // to match.
    for (const char* name : {"TARN_HOME", "PathX", "MyTemp"})
        EXPECT_FALSE(IsSystemEnvVar(name)) << name;
}

// Only a dot after the last backslash starts an extension. In C:\a.b\App the dot belongs to the
// folder, so .lnk is added at the end; in App.x.y only the last part, .y, is replaced.
TEST(ChangeFileExt, ReplacesOnlyTheFileNamesExtension) {
    EXPECT_EQ(ChangeFileExt("C:\\a\\App.lnk", ".pif"), "C:\\a\\App.pif");
    EXPECT_EQ(ChangeFileExt("C:\\a.b\\App", ".lnk"), "C:\\a.b\\App.lnk");
    EXPECT_EQ(ChangeFileExt("App.x.y", ".gid"), "App.x.gid");
}

}  // namespace
