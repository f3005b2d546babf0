// Uninstall.exe with /preview, /log=FILE and /norestart on a whole test product: the example log
// of docs/install-log.md (fixtures/example/install.log), installed at the places it names. The
// preview leaves the prefix as it was, file for file and value for value; the removal that
// follows reports the same lines, except that it ran what the preview only listed; every outcome
// appears, and a file held open makes the removal end with 3010 instead of a restart.
// wine-test: gui
// wine-test: both-families
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/kvReport.h"
#include "engine/kvShared.h"
#include "support/TestEnv.h"
#include "support/kvEnvironment.h"
#include "support/kvFolderGuard.h"
#include "support/kvRegistry.h"
#include "support/kvStrings.h"

namespace {

const std::string kProgram = "C:\\Program Files\\Lumen Notes\\";
const std::string kCommon = "C:\\Program Files\\Common Files\\Lumen\\";
const char* const kEntry =
    "HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\LumenNotes";

// The path must hold a backslash, since all before the last one is made as folders first.
// ASSERT_TRUE leaves only this function, so the caller goes on with the failure recorded.
void Put(const std::string& path, const std::string& bytes = "x") {
    MakeDirs(path.substr(0, path.rfind('\\')));
    ASSERT_TRUE(WriteFileBytes(path, bytes)) << path;
}

void Copy(const std::string& from, const std::string& to) {
    MakeDirs(to.substr(0, to.rfind('\\')));
    ASSERT_TRUE(CopyFileA(from.c_str(), to.c_str(), FALSE)) << from;
}

// Every file and folder of drive C: but the tests' own folder: name, attributes, size, time of
// the last write, and the bytes of files up to 64 KB.
void SnapFiles(const std::string& folder, std::map<std::string, std::string>& out) {
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        const std::string path = folder + name;
        // The reports and scratch folders are written in here during the test and would show up as
        // changes.
        if (SameText(path, TestDir())) continue;
        std::ostringstream entry;
        entry << std::hex << data.dwFileAttributes << " " << data.nFileSizeLow << " "
              << data.ftLastWriteTime.dwHighDateTime << ":" << data.ftLastWriteTime.dwLowDateTime;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out[path + "\\"] = entry.str();
            // A link is recorded but not entered, as its target may lead back up the tree and the
            // walk would never end.
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                SnapFiles(path + "\\", out);
        } else {
            // The bytes catch a rewrite that leaves size and time alone. Larger files are judged
            // by attributes, size and time only.
            out[path] = entry.str() + (data.nFileSizeLow <= 65536 ? " " + ReadFileBytes(path) : "");
        }
    } while (FindNextFileA(find, &data));
    FindClose(find);
}

// Every key and value below root\path: type and data.
void SnapKey(HKEY root, const std::string& path, std::map<std::string, std::string>& out) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    // Recording the key itself makes an empty key count. The default value has an empty name and
    // so lands on this same entry, replacing the empty text with its type and data.
    out[path + "\\"] = "";
    DWORD subkeyCount = 0, maxSubkey = 0, valueCount = 0, maxName = 0, maxData = 0;
    RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeyCount, &maxSubkey, nullptr, &valueCount,
                     &maxName, &maxData, nullptr, nullptr);
    // The lengths Windows gives for names leave out the closing null, hence the room added. One
    // buffer serves value names and subkey names, so it takes the longer of the two.
    std::string name(std::max(maxName, maxSubkey) + 2, '\0');
    std::string data(maxData + 2, '\0');
    for (DWORD i = 0; i < valueCount; ++i) {
        // Both sizes are overwritten with the lengths found, so they must be set back to the full
        // buffer before each call.
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &dataSize) != ERROR_SUCCESS)
            continue;
        // The buffers may still hold the rest of longer earlier entries, so both are cut to the
        // lengths returned. A REG_SZ value gives "1:" and its bytes.
        out[path + "\\" + name.substr(0, nameSize)] =
            std::to_string(type) + ":" + data.substr(0, dataSize);
    }
    // The names are gathered first so the key can be closed before going deeper, which keeps one
    // handle open at a time however deep the tree.
    std::vector<std::string> subkeys;
    for (DWORD i = 0; i < subkeyCount; ++i) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        if (RegEnumKeyExA(key, i, name.data(), &nameSize, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        subkeys.push_back(name.substr(0, nameSize));
    }
    RegCloseKey(key);
    // At the root itself the path is empty, and a leading backslash would not name a subkey.
    for (const std::string& sub : subkeys)
        SnapKey(root, path.empty() ? sub : path + "\\" + sub, out);
}

// SnapKey's paths lack the root, so each part gets a map of its own and a prefix that keeps equal
// paths under HKCU and HKLM apart. Of the machine's keys only Software and Session Manager are
// taken; on NT the latter holds the machine's variables and the files to be moved or deleted at
// the next start.
std::map<std::string, std::string> Snapshot() {
    std::map<std::string, std::string> all;
    SnapFiles("C:\\", all);
    std::map<std::string, std::string> user, machine, session;
    SnapKey(HKEY_CURRENT_USER, "", user);
    SnapKey(HKEY_LOCAL_MACHINE, "Software", machine);
    SnapKey(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", session);
    for (const auto& [k, v] : user) all["HKCU\\" + k] = v;
    for (const auto& [k, v] : machine) all["HKLM\\" + k] = v;
    for (const auto& [k, v] : session) all["HKLM\\" + k] = v;
    return all;
}

// Wine's own cache of the fonts it loaded as a process started; not the uninstaller's.
bool WinesOwn(const std::string& entry) { return entry.rfind("HKCU\\Software\\Wine\\", 0) == 0; }

// The differences of two snapshots, one line each.
std::vector<std::string> Changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
    std::vector<std::string> changes;
    for (const auto& [k, v] : before) {
        if (WinesOwn(k)) continue;
        const auto found = after.find(k);
        if (found == after.end()) {
            changes.push_back("gone: " + k);
        } else if (found->second != v) {
            changes.push_back("changed: " + k);
        }
    }
    for (const auto& [k, v] : after)
        if (!before.count(k) && !WinesOwn(k)) changes.push_back("new: " + k);
    return changes;
}

// The report's lines without the byte-order mark and line ends.
std::vector<std::string> ReportLines(const std::string& file) {
    std::string text = ReadFileBytes(file);
    if (!IsWin9x()) {
        EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "no byte-order mark";
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // Text after the last line end still counts as a line, while a closing line end adds no
        // empty one: "a\r\nb\r\n" gives "a" and "b".
        start = end + 2;
    }
    return lines;
}

// Empty fields are kept, so there is at least one even for an empty line and Fields(line)[0] can
// be read without a check. With no further tab the count is npos, which takes the rest of the
// line.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// A removal's line as the preview gives it: what runs code of the product or of another program
// is listed, not run.
std::string AsPreviewed(const std::string& line) {
    // A line with the fields "failed", "assembly", the assembly's name and "gacutil.exe exit code
    // 1" becomes "skipped", "assembly", the same name and "not run in a preview". The exit code is
    // dropped because a preview cannot know it. A "kept" server line is returned as it is, since
    // its outcome is not one of the three.
    const std::vector<std::string> f = Fields(line);
    if (f.size() >= 3 && (f[1] == "program" || f[1] == "assembly" || f[1] == "server") &&
        (f[0] == "ran" || f[0] == "removed" || f[0] == "failed"))
        return "skipped\t" + f[1] + "\t" + f[2] + "\tnot run in a preview";
    return line;
}

// Puts the example product on the drive and in the registry, runs its uninstaller, and clears what
// may be left over. A test calls Install itself, and Uninstall works only after it, since it
// starts the copy that Install puts in the product's folder.
class ExampleProduct : public ::testing::Test {
  protected:
    void SetUp() override {
        // Wine takes the Windows version a program sees from the AppDefaults key of its file name,
        // so Uninstall.exe runs as on Windows 98 here.
        if (IsWin9x())
            RegWriteText("HKCU\\Software\\Wine\\AppDefaults\\Uninstall.exe", "Version", "win98");
        reports_ = ScratchDir();
    }
    void TearDown() override {
        // This also runs after a failed ASSERT in the test, so nothing can be taken as set up:
        // held_ may still be unset.
        if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
        RegDeleteKey(kEntry, true);
        RegDeleteKey("HKCU\\Software\\Lumen Shared", true);
        RegDeleteKey("HKCU\\Software\\Tarnwick Tests", true);
        SetEnvironmentVariableA("BW_GACUTIL_EXIT", nullptr);
    }

    // The product as its installer leaves it, and lumen.dll held open by a running program.
    void Install() {
        Copy(ProgramPath("Uninstall.exe"), kProgram + "Uninstall.exe");
        Copy(FixturePath("example\\install.log"), kProgram + "install.log");
        Copy(ProgramPath("exit_code.exe"), kProgram + "closer.exe");
        Copy(ProgramPath("gacutil.exe"), kProgram + "gacutil.exe");
        Copy(ProgramPath("com_server.dll"), kProgram + "lumshell.dll");
        Copy(FixturePath("fonts\\tarnwick.fnt"), kProgram + "lumen.fnt");
        for (const char* f : {"lumen.exe", "lumen.dll", "guide.hlp", "guide.gid", "notes.db",
                              "Read Me.lnk", "Templates\\letter.tpl", "Templates\\memo.tpl",
                              "Archive\\2025\\notes.old", "Archive\\index.dat"})
            Put(kProgram + f);
        Put(kProgram + "lumen.ini", "[Options]\r\nTheme=Dark\r\nRecent=C:\\x.lnote\r\n");
        Put(kCommon + "lumcore.dll");
        Put(kCommon + "lumspell.dll");
        // The removal counts each down by one: lumcore.dll goes from 2 to 1 and must stay,
        // lumspell.dll has no user left and must go.
        ASSERT_TRUE(WriteSharedCounter(kCommon + "lumcore.dll", 2));
        ASSERT_TRUE(WriteSharedCounter(kCommon + "lumspell.dll", 1));

        // The DLL registers under the path it was loaded from, so it has to be loaded from the
        // product's folder and not from the tests' own.
        HMODULE server = LoadLibraryA((kProgram + "lumshell.dll").c_str());
        ASSERT_NE(server, nullptr);
        auto registerServer =
            reinterpret_cast<HRESULT(WINAPI*)()>(GetProcAddress(server, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        // A DLL still loaded here could not be deleted by the removal.
        FreeLibrary(server);
        ASSERT_TRUE(RegWriteText(FontsKey(), "Lumen Sans", kProgram + "lumen.fnt"));
        RegWriteText("HKCU\\Software\\Lumen\\Notes", "Version", "3.2");
        RegWriteText("HKCU\\Software\\Lumen Shared", "Editor", "Lumen Notes");
        RegWriteText("HKCU\\Software\\Classes\\.lnote", "", "LumenNotes.Note");
        const std::string path = kProgram + ";C:\\Tools;" + kProgram + "Tools";
        // Windows 95, 98 and Me keep variables in autoexec.bat, which is only edited, never made.
        if (IsWin9x() && !FileExists("c:\\autoexec.bat")) {
            ASSERT_TRUE(WriteFileBytes("c:\\autoexec.bat", "@ECHO OFF\r\n"));
        }
        ASSERT_TRUE(SetEnvVar("LUMEN_HOME", kProgram, false));
        ASSERT_TRUE(SetEnvVar("LUMEN_PATH", path, false));
        if (IsWin9x()) {
            // The running values, as autoexec.bat set them when Windows started.
            SetEnvironmentVariableA("LUMEN_HOME", kProgram.c_str());
            SetEnvironmentVariableA("LUMEN_PATH", path.c_str());
        }
        RegWriteText(kEntry, "DisplayName", "Lumen Notes 3.2");
        RegWriteText(kEntry, "UninstallString", kProgram + "Uninstall.exe");
        // The assembly cache cannot take the assembly out: a failure the removal goes past.
        SetEnvironmentVariableA("BW_GACUTIL_EXIT", "1");

        // FILE_SHARE_READ lets other programs read the file, but without FILE_SHARE_DELETE an
        // attempt to delete it ends in a sharing violation. The handle stays open through both
        // runs, so preview and removal meet the same obstacle.
        held_ = CreateFileA((kProgram + "lumen.dll").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held_, INVALID_HANDLE_VALUE);
    }

    long Uninstall(const std::string& arguments) {
        return RunCommand("\"" + kProgram + "Uninstall.exe\" " + arguments);
    }

    std::string reports_;
    HANDLE held_ = INVALID_HANDLE_VALUE;
};

TEST_F(ExampleProduct, PreviewChangesNothingAndForetellsTheRemoval) {
    Install();
    const std::string previewFile = reports_ + "preview report.txt";
    const std::string removalFile = reports_ + "removal.txt";

    const auto before = Snapshot();
    ASSERT_EQ(Uninstall("/PREVIEW \"-Log=" + previewFile + "\" /s /norestart"), 3010);
    EXPECT_EQ(Changes(before, Snapshot()), std::vector<std::string>{});
    const std::vector<std::string> preview = ReportLines(previewFile);

    ASSERT_EQ(Uninstall("/norestart /s /log=\"" + removalFile + "\""), 3010);
    const std::vector<std::string> removal = ReportLines(removalFile);

    ASSERT_GE(preview.size(), 3u);
    ASSERT_EQ(preview.size(), removal.size());
    const std::string family = IsWin9x() ? "\tfamily=9x" : "\tfamily=NT";
    EXPECT_EQ(
        preview[0].rfind("Uninstall report\tproduct=Lumen Notes 3.2\tAppID=LumenNotes\tdate=", 0),
        0u)
        << preview[0];
    EXPECT_NE(preview[0].find("\tmode=preview" + family), std::string::npos) << preview[0];
    EXPECT_NE(removal[0].find("\tmode=removal" + family), std::string::npos) << removal[0];
    // The first line holds the mode and the date and the last one closes the report, so neither is
    // compared.
    for (size_t i = 1; i + 1 < removal.size(); ++i)
        EXPECT_EQ(preview[i], AsPreviewed(removal[i])) << "line " << i;

    // Every outcome of the removal, and the lines that show each rule.
    std::map<std::string, int> outcomes;
    for (size_t i = 1; i + 1 < removal.size(); ++i) ++outcomes[Fields(removal[i])[0]];
    for (const char* outcome :
         {"removed", "kept", "refused", "scheduled", "failed", "ran", "skipped"})
        EXPECT_GT(outcomes[outcome], 0) << outcome;
    // Compares whole lines. A missing one is recorded without ending the test, so one run names
    // all that are missing.
    auto has = [&](const std::string& line) {
        for (const std::string& l : removal)
            if (l == line) return true;
        ADD_FAILURE() << "missing: " << line;
        return false;
    };
    has("ran\tprogram\t" + kProgram + "closer.exe\texit code 0");
    has("kept\tshared counter\t" + kCommon + "lumcore.dll\tcounted down from 2 to 1");
    has("removed\tshared counter\t" + kCommon + "lumspell.dll");
    has("failed\tassembly\tLumen.Spelling,Version=3.2.0.0\tgacutil.exe exit code 1");
    has("removed\tshortcut\t" + kProgram + "Read Me.lnk");
    has("removed\tregistry value\tHKCU\\Software\\Lumen\\Notes\\Version");
    has("removed\tregistry value\tHKCU\\Software\\Lumen Shared\\Editor\tits earlier data put back");
    has("removed\tregistry key\tHKCU\\Software\\Lumen");
    has("removed\tINI entry\t" + kProgram + "lumen.ini [Options] Recent");
    has("removed\tvariable\tLUMEN_HOME\tuser");
    has("refused\tvariable\tPath\ta variable of the system");
    has("removed\tfont\tLumen Sans");
    has("removed\tserver\t" + kProgram + "lumshell.dll");
    // The counter has been brought down from 2 to 1 before this, and the DLL still has a user, so
    // both its server and its file stay.
    has("kept\tserver\t" + kCommon + "lumcore.dll\tshared counter 1");
    // The text is asked of Windows and not written out, as its wording depends on the system.
    has("scheduled\tfile\t" + kProgram + "lumen.dll\t" + SystemErrorText(ERROR_SHARING_VIOLATION));
    // Install put this file in place, so an earlier step of the removal has taken it. The preview
    // must give the same line although the file is still there at that point.
    has("skipped\tfile\t" + kProgram + "lumen.fnt\tnot found");
    has("removed\tfile\t" + kProgram + "Templates\\letter.tpl");
    has("kept\tfile\t" + kCommon + "lumcore.dll\tshared counter 1");
    has("removed\tfile\t" + kCommon + "lumspell.dll");
    has("removed\tfolder\t" + kProgram + "Archive");
    has("refused\tfolder\tC:\\windows\\Fonts\t" +
        std::string(GuardRuleText(TGuardRule::kSystemFolder)));
    has("kept\tfolder\t" + kProgram.substr(0, kProgram.size() - 1) +
        "\tthe uninstaller's own folder, left to its self-removal");
    has("kept\tfolder\t" + kCommon.substr(0, kCommon.size() - 1) + "\t" +
        SystemErrorText(ERROR_DIR_NOT_EMPTY));
    has("removed\tfolder\t" + kProgram + "Templates");
    has("removed\tfile\t" + kProgram + "install.log");
    has("ran\tprogram\tC:\\windows\\system32\\cmd.exe\texit code 0");
    has("removed\tregistry key\t" + std::string(kEntry));
    EXPECT_EQ(removal.back().rfind("end\texit code=3010\t", 0), 0u) << removal.back();

    // What the removal did.
    EXPECT_FALSE(EntryExists(kProgram + "lumen.exe"));
    // The report alone would not prove that anything happened, so the drive and the registry are
    // looked at as well.
    EXPECT_TRUE(EntryExists(kCommon + "lumcore.dll"));
    EXPECT_EQ(ReadSharedCounter(kCommon + "lumcore.dll"), 1u);
    EXPECT_FALSE(EntryExists(kCommon + "lumspell.dll"));
    EXPECT_TRUE(EntryExists("C:\\windows\\Fonts"));
    EXPECT_EQ(RegReadText("HKCU\\Software\\Lumen Shared", "Editor"), "Notepad");
    EXPECT_EQ(RegValueType(kEntry, "DisplayName"), 0u);
    // The removal leaves this counter at 1 and TearDown does not touch it.
    DeleteSharedCounter(kCommon + "lumcore.dll");
}

}  // namespace
