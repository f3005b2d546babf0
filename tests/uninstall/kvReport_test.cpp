// The report's text and its file: the line forms, the counts, the encoding of each family, and a
// file that cannot be written.
// wine-test: both-families
#include "engine/kvReport.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "TestEnv.h"

namespace {

// Supplies the same header to the tests, so the expected lines can be written out in full. Preview
// is left at its default, which the report writes as "mode=removal".
TReportHeader Header() {
    TReportHeader header;
    header.Product = "Lumen Notes";
    header.AppID = "LumenNotes";
    // SYSTEMTIME holds the weekday between month and day, so 1 is Monday and 21 is the day: the
    // report must show "2026-12-21 04:05:06" and leave the weekday out.
    header.When = SYSTEMTIME{2026, 12, 1, 21, 4, 5, 6, 0};
    header.Win9x = IsWin9x();
    return header;
}

TEST(Report, LinesCarryOutcomeKindTargetAndReason) {
    TRemovalReport report;
    report.Enabled = true;
    report.Add(TOutcome::kRemoved, TTargetKind::kFile, "C:\\App\\app.exe");
    report.Add(TOutcome::kKept, TTargetKind::kFile, "C:\\Common\\shared.dll", "shared counter 2");
    report.Add(TOutcome::kRefused, TTargetKind::kFolder, "C:\\windows\\inf", "inside Windows");
    report.Add(TOutcome::kScheduled, TTargetKind::kFile, "C:\\App\\held.dll", "in use");
    report.Add(TOutcome::kRan, TTargetKind::kProgram, "C:\\App\\cleanup.exe");
    // A tab or line end in a name the log gave would break the line: it becomes a blank.
    report.Add(TOutcome::kFailed, TTargetKind::kRegValue, "HKCU\\A\tB\r\nC", "why\tnot");
    // The empty last argument means there is no error, and the end line then carries no "error="
    // field. A line without a reason ends after its target, with no trailing tab. Each tab, CR and
    // LF becomes one blank of its own, so "A\tB\r\nC" is written as "A B  C", with two blanks
    // before the C.
    EXPECT_EQ(FormatReport(report, Header(), 3010, ""),
              std::string("Uninstall report\tproduct=Lumen Notes\tAppID=LumenNotes\t"
                          "date=2026-12-21 04:05:06\tmode=removal\tfamily=") +
                  (IsWin9x() ? "9x" : "NT") +
                  "\r\n"
                  "removed\tfile\tC:\\App\\app.exe\r\n"
                  "kept\tfile\tC:\\Common\\shared.dll\tshared counter 2\r\n"
                  "refused\tfolder\tC:\\windows\\inf\tinside Windows\r\n"
                  "scheduled\tfile\tC:\\App\\held.dll\tin use\r\n"
                  "ran\tprogram\tC:\\App\\cleanup.exe\r\n"
                  "failed\tregistry value\tHKCU\\A B  C\twhy not\r\n"
                  "end\texit code=3010\tremoved=1\tkept=1\trefused=1\tscheduled=1\tfailed=1\t"
                  "ran=1\tskipped=0\r\n");
}

TEST(Report, APreviewAndAFailureSaySo) {
    TRemovalReport report;
    report.Enabled = true;
    report.Add(TOutcome::kSkipped, TTargetKind::kProgram, "C:\\App\\cleanup.exe");
    TReportHeader header = Header();
    header.Preview = true;
    const std::string text = FormatReport(report, header, -1, "Installation log file not found!");
    EXPECT_NE(text.find("\tmode=preview\t"), std::string::npos) << text;
    // The leading line end in the searched text proves that "end" starts a line of its own. The
    // skipped program counts under "skipped" and not under "ran", and the exit code keeps its
    // sign.
    EXPECT_NE(text.find("\r\nend\texit code=-1\tremoved=0\tkept=0\trefused=0\tscheduled=0\t"
                        "failed=0\tran=0\tskipped=1\terror=Installation log file not found!\r\n"),
              std::string::npos)
        << text;
}

TEST(Report, OffRecordsNothing) {
    TRemovalReport report;
    // Enabled was not set here, so Add must drop the entry without counting it.
    report.Add(TOutcome::kRemoved, TTargetKind::kFile, "C:\\App\\app.exe");
    EXPECT_TRUE(report.Lines().empty());
    EXPECT_EQ(report.Counts()[0], 0u);
}

// The NT family gets UTF-8 with a byte-order mark, the 9x family the ANSI code page: a name in
// Windows-1252 ("Ärger") must arrive as the same letters.
TEST(ReportFile, EachFamilyItsEncoding) {
    const std::string file = ScratchDir() + "report.txt";
    std::string error;
    const std::string text = "removed\tfile\tC:\\\xC4rger.txt\r\n";
    ASSERT_TRUE(WriteReportFile(file, text, !IsWin9x(), error)) << error;
    if (IsWin9x()) {
        EXPECT_EQ(ReadFileBytes(file), text);
    } else {
        // The third argument chose UTF-8, so the single byte C4 becomes the pair C3 84 behind the
        // three mark bytes. The escapes end where they should only because "r" is no hex digit; a
        // name going on with a to f would be read into the escape.
        EXPECT_EQ(ReadFileBytes(file), "\xEF\xBB\xBFremoved\tfile\tC:\\\xC3\x84rger.txt\r\n");
    }
    // Written again, the file is replaced, not appended to.
    ASSERT_TRUE(WriteReportFile(file, "x\r\n", false, error)) << error;
    EXPECT_EQ(ReadFileBytes(file), "x\r\n");
}

TEST(ReportFile, AFileThatCannotBeWrittenSaysWhy) {
    const std::string dir = ScratchDir();
    std::string error;
    // The folder "missing" was not created, so the system reports a missing path and not a missing
    // file.
    EXPECT_FALSE(WriteReportFile(dir + "missing\\report.txt", "x", false, error));
    EXPECT_EQ(error, SystemErrorText(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(error.empty());

    const std::string readOnly = dir + "read-only.txt";
    ASSERT_TRUE(WriteFileBytes(readOnly, "before"));
    ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
    // Emptied so that the text of the failure before cannot satisfy the next comparison.
    error.clear();
    EXPECT_FALSE(WriteReportFile(readOnly, "x", false, error));
    EXPECT_EQ(error, SystemErrorText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(ReadFileBytes(readOnly), "before");
    // Windows refuses to delete a read-only file, so the attribute comes off once the checks are
    // done.
    SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_NORMAL);

    // A file another program holds open without sharing it.
    const std::string held = dir + "held.txt";
    ASSERT_TRUE(WriteFileBytes(held, "before"));
    // FILE_SHARE_READ still admits other readers but no writer, which is what makes the report's
    // open fail with a sharing violation.
    HANDLE handle = CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    error.clear();
    EXPECT_FALSE(WriteReportFile(held, "x", false, error));
    EXPECT_EQ(error, SystemErrorText(ERROR_SHARING_VIOLATION));
    CloseHandle(handle);
    EXPECT_EQ(ReadFileBytes(held), "before");
}

TEST(ReportFile, SystemErrorTextIsOneLine) {
    const std::string text = SystemErrorText(ERROR_SHARING_VIOLATION);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.');
    // A code without a system message falls back to its decimal number: 0x2FFFFFFF is 805306367.
    EXPECT_EQ(SystemErrorText(0x2FFFFFFF), "error 805306367");
}

}  // namespace
