// The removal's report ("/log=FILE"): one line per action, recorded where the engine decides
// what happens to a target, and written whole when the run ends, also when it failed.
//
// A line is tab-separated: the outcome, the kind of target, the target as the system names it
// and, for kept, refused, scheduled and failed (and where it helps, skipped), the reason. A
// header line names the product, its AppID, the date and time, the mode and the family; the
// last line gives the exit code and the count of each outcome. In a preview every outcome reads
// as "would be": nothing was changed.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class TOutcome : uint8_t { kRemoved, kKept, kRefused, kScheduled, kFailed, kRan, kSkipped };
inline constexpr size_t kOutcomeCount = 7;

enum class TTargetKind : uint8_t {
    kFile,
    kFolder,
    kRegValue,
    kRegKey,
    kIniEntry,
    kVariable,
    kShortcut,
    kFont,
    kServer,
    kAssembly,
    kSharedCounter,
    kProgram,
};

// The words the report prints: "removed", "kept", ...; "file", "registry value", ...
const char* OutcomeName(TOutcome outcome);
const char* KindName(TTargetKind kind);

struct TReportLine {
    TOutcome Outcome;
    TTargetKind Kind;
    std::string Target;
    std::string Reason;
};

class TRemovalReport {
  public:
    // Off unless a report was asked for: then Add costs nothing.
    bool Enabled = false;

    void Clear();
    void Add(TOutcome outcome, TTargetKind kind, std::string_view target,
             std::string_view reason = std::string_view());
    const std::vector<TReportLine>& Lines() const { return lines_; }
    const std::array<size_t, kOutcomeCount>& Counts() const { return counts_; }

  private:
    std::vector<TReportLine> lines_;
    std::array<size_t, kOutcomeCount> counts_{};
};

// Records on Uninstaller().Report (nothing when no report was asked for).
void Report(TOutcome outcome, TTargetKind kind, std::string_view target,
            std::string_view reason = std::string_view());

// The system's message for an error code, on one line without its full stop and line end
// ("The system cannot find the file specified"); "error N" when the system has none.
std::string SystemErrorText(DWORD code);

struct TReportHeader {
    std::string Product;
    std::string AppID;
    SYSTEMTIME When{};
    bool Preview = false;
    bool Win9x = false;
};

// The whole report as text in the ANSI code page, CR LF line ends. error, when not empty, is
// the message that ended the run, given on the last line.
std::string FormatReport(const TRemovalReport& report, const TReportHeader& header, int exitCode,
                         const std::string& error);

// Writes text (ANSI code page) to file, replacing it: as UTF-8 with a byte-order mark when
// utf8, else as it is. False with the system's reason in error when the file cannot be written
// whole.
bool WriteReportFile(const std::string& file, const std::string& text, bool utf8,
                     std::string& error);
