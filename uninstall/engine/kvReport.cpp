/*
 * Collects what the removal did to each target and turns it into a tab-separated text file. Report
 * adds lines to the TRemovalReport in Uninstaller() while that is enabled; at the end of the run
 * FormatReport puts a header line before them and a line of totals after them, and WriteReportFile
 * stores the text. Tabs and line ends are the format's only separators, so text from outside
 * passes through AppendField.
 */
#include "engine/kvReport.h"

#include <cstdio>

#include "engine/kvUninstallState.h"

namespace {

// Indexed by the numeric value of TOutcome, so the names must keep the enum's order.
const char* const kOutcomeNames[kOutcomeCount] = {"removed", "kept", "refused", "scheduled",
                                                  "failed",  "ran",  "skipped"};

// A field never breaks the line: a tab or line end that a log put into a name becomes a blank.
void AppendField(std::string& out, std::string_view field) {
    for (char c : field) out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
}

// Builds the closing line without its line end, since FormatReport may still append the error.
// Zero counts are listed too, so the line has the same fields in each report.
std::string Counted(int exitCode, const TRemovalReport& report) {
    std::string line = "end\texit code=" + std::to_string(exitCode);
    for (size_t i = 0; i < kOutcomeCount; ++i)
        line += std::string("\t") + kOutcomeNames[i] + "=" + std::to_string(report.Counts()[i]);
    return line;
}

}  // namespace

const char* OutcomeName(TOutcome outcome) { return kOutcomeNames[static_cast<size_t>(outcome)]; }

const char* KindName(TTargetKind kind) {
    switch (kind) {
        case TTargetKind::kFile:
            return "file";
        case TTargetKind::kFolder:
            return "folder";
        case TTargetKind::kRegValue:
            return "registry value";
        case TTargetKind::kRegKey:
            return "registry key";
        case TTargetKind::kIniEntry:
            return "INI entry";
        case TTargetKind::kVariable:
            return "variable";
        case TTargetKind::kShortcut:
            return "shortcut";
        case TTargetKind::kFont:
            return "font";
        case TTargetKind::kServer:
            return "server";
        case TTargetKind::kAssembly:
            return "assembly";
        case TTargetKind::kSharedCounter:
            return "shared counter";
        case TTargetKind::kProgram:
            return "program";
    }
    return "?";
}

// Leaves Enabled as it is; the main flow sets it separately after clearing.
void TRemovalReport::Clear() {
    lines_.clear();
    counts_.fill(0);
}

void TRemovalReport::Add(TOutcome outcome, TTargetKind kind, std::string_view target,
                         std::string_view reason) {
    if (!Enabled) return;
    lines_.push_back(TReportLine{outcome, kind, std::string(target), std::string(reason)});
    // Counted along with the line, so the totals match the lines listed.
    ++counts_[static_cast<size_t>(outcome)];
}

void Report(TOutcome outcome, TTargetKind kind, std::string_view target, std::string_view reason) {
    TRemovalReport& report = Uninstaller().Report;
    if (report.Enabled) report.Add(outcome, kind, target, reason);
}

std::string SystemErrorText(DWORD code) {
    char* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, hence the LocalFree below. IGNORE_INSERTS keeps placeholders such as %1 from being
    // filled with arguments that were not passed.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = length && buffer ? std::string(buffer, length) : std::string();
    if (buffer) LocalFree(buffer);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied", fit for a field or the middle of a sentence.
    for (char& c : text)
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    // A code the system has no text for still gives a usable message, such as "error 12345".
    return text.empty() ? "error " + std::to_string(code) : text;
}

std::string FormatReport(const TRemovalReport& report, const TReportHeader& header, int exitCode,
                         const std::string& error) {
    // A four-digit year makes 19 characters, well within the buffer.
    char when[32];
    std::snprintf(when, sizeof when, "%04u-%02u-%02u %02u:%02u:%02u", header.When.wYear,
                  header.When.wMonth, header.When.wDay, header.When.wHour, header.When.wMinute,
                  header.When.wSecond);
    std::string out = "Uninstall report\tproduct=";
    AppendField(out, header.Product);
    out += "\tAppID=";
    AppendField(out, header.AppID);
    out += std::string("\tdate=") + when + "\tmode=" + (header.Preview ? "preview" : "removal") +
           "\tfamily=" + (header.Win9x ? "9x" : "NT") + "\r\n";
    for (const TReportLine& line : report.Lines()) {
        out += OutcomeName(line.Outcome);
        out += '\t';
        out += KindName(line.Kind);
        out += '\t';
        AppendField(out, line.Target);
        // The reason is optional: without one the line has three fields and no trailing tab.
        if (!line.Reason.empty()) {
            out += '\t';
            AppendField(out, line.Reason);
        }
        out += "\r\n";
    }
    out += Counted(exitCode, report);
    if (!error.empty()) {
        out += "\terror=";
        AppendField(out, error);
    }
    out += "\r\n";
    return out;
}

bool WriteReportFile(const std::string& file, const std::string& text, bool utf8,
                     std::string& error) {
    std::string bytes;
    if (utf8) {
        // The byte order mark tells readers that the file is UTF-8; it is written even for an
        // empty text.
        bytes = "\xEF\xBB\xBF";
        if (!text.empty()) {
            // Windows converts between code pages only by way of UTF-16, so the text takes two
            // conversions. Each is called twice, first without a buffer to learn the size. The
            // lengths are passed explicitly, so no terminator is counted or written.
            const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(),
                                                 static_cast<int>(text.size()), nullptr, 0);
            std::wstring w(static_cast<size_t>(wide), L'\0');
            MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), w.data(),
                                wide);
            const int narrow =
                WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
            const size_t start = bytes.size();
            bytes.resize(start + static_cast<size_t>(narrow));
            WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, bytes.data() + start, narrow, nullptr,
                                nullptr);
        }
    } else {
        bytes = text;
    }
    // A read-only file is not replaced, also where the system would let its owner do it.
    const DWORD attributes = GetFileAttributesA(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        error = SystemErrorText(ERROR_ACCESS_DENIED);
        return false;
    }
    // CREATE_ALWAYS empties an existing report, and share mode 0 keeps others from opening the
    // file during the write.
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = SystemErrorText(GetLastError());
        return false;
    }
    DWORD written = 0;
    const BOOL wrote =
        WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Read before CloseHandle, which may overwrite the thread's last error.
    const DWORD writeError = GetLastError();
    const BOOL closed = CloseHandle(handle);
    if (!wrote || written != bytes.size()) {
        // A write can succeed yet store fewer bytes than asked. No error code is set then, so a
        // write fault is reported instead.
        error = SystemErrorText(wrote ? ERROR_WRITE_FAULT : writeError);
        return false;
    }
    // Closing can fail as well, and the report then counts as not written.
    if (!closed) {
        error = SystemErrorText(GetLastError());
        return false;
    }
    return true;
}
