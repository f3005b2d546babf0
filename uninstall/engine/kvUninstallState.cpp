/*
 * Keeps the removal's shared state in one object that Uninstaller() hands out, and implements the
 * parts of it that need code. A refused log line goes into the report, when that is enabled, and
 * then into Refusals. The two loaders read from Log and give empty results while there is none.
 */
#include "engine/kvUninstallState.h"

#include <utility>

#include "support/kvStrings.h"

TUninstallState::TUninstallState() = default;

bool TUninstallState::IsKeptShared(std::string_view path) {
    return !KeptShared.empty() && KeptSharedIndex_.IndexOfName(path) >= 0;
}

namespace {

// The report's kind for a refusal's: "file mask" and "font file" are files, "created folder" a
// folder, "uninstall entry" a registry key; a kind named whole is taken as it is.
TTargetKind ReportKind(const std::string& kind) {
    static const TTargetKind kKinds[] = {
        TTargetKind::kFile,     TTargetKind::kFolder,        TTargetKind::kRegValue,
        TTargetKind::kRegKey,   TTargetKind::kIniEntry,      TTargetKind::kVariable,
        TTargetKind::kShortcut, TTargetKind::kFont,          TTargetKind::kServer,
        TTargetKind::kAssembly, TTargetKind::kSharedCounter, TTargetKind::kProgram};
    // For "file mask" the whole text and the last word "mask" name no kind, so the first word
    // "file" decides. What matches nothing becomes a file.
    const size_t blank = kind.rfind(' ');
    const std::string last = blank == std::string::npos ? kind : kind.substr(blank + 1);
    const std::string first = kind.substr(0, kind.find(' '));
    for (const std::string& word : {kind, last, first})
        for (TTargetKind k : kKinds)
            if (SameText(word, KindName(k))) return k;
    return SameText(last, "entry") ? TTargetKind::kRegKey : TTargetKind::kFile;
}

}  // namespace

void TUninstallState::Refuse(std::string kind, std::string target, TGuardRule rule) {
    if (Report.Enabled)
        Report.Add(TOutcome::kRefused, ReportKind(kind), target, GuardRuleText(rule));
    // The strings are moved away here, so the report has to read them first.
    Refusals.push_back(TRefusal{std::move(kind), std::move(target), rule});
}

void TUninstallState::KeptSharedChanged() { KeptSharedIndex_.Changed(); }

void TUninstallState::LoadSectionLines(const char* section) {
    // Clearing first keeps the previous section's lines from surviving when there is no log.
    SectionLines.clear();
    if (Log) SectionLines = LogSectionLines(*Log, section);
}

std::string TUninstallState::LogString(int id) {
    if (!Log) return std::string();
    return LogText(*Log, LogSection::Strings, IntToStr(id));
}

TUninstallState& Uninstaller() {
    static TUninstallState state;
    return state;
}
