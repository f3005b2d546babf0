#include "engine/kvUninstallState.h"

#include <utility>

#include "support/kvStrings.h"

TUninstallState::TUninstallState() = default;

bool TUninstallState::IsKeptShared(std::string_view path) {
    return !KeptShared.empty() && KeptSharedIndex_.IndexOfName(path) >= 0;
}

void TUninstallState::Refuse(std::string kind, std::string target, TGuardRule rule) {
    Refusals.push_back(TRefusal{std::move(kind), std::move(target), rule});
}

void TUninstallState::KeptSharedChanged() { KeptSharedIndex_.Changed(); }

void TUninstallState::LoadSectionLines(const char* section) {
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
