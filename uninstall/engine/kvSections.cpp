#include "engine/kvSections.h"

#include "engine/kvActions.h"
#include "engine/kvInstallLog.h"
#include "engine/kvShared.h"

namespace {

// An action that cannot fail, as a row's Undo.
template <void (*Action)()>
bool Always(const char*) {
    Action();
    return true;
}

constexpr bool kCounted = true;
constexpr bool kNoSteps = false;
constexpr bool kAlways = false;
constexpr bool kWithData = true;

namespace S = LogSection;

const TLogSectionRow kRows[] = {
    {S::PreRunApp, 0, kCounted, kAlways, RunProgramList},
    // Before anything is deleted: which shared files stay (CopyFiles and RegServers ask it).
    {S::SharedFiles, 0, kNoSteps, kAlways, Always<DecideSharedFiles>},
    {S::SharedAssemblies, 0, kCounted, kAlways, Always<RemoveAssemblies>},
    {S::Shortcuts, 1, kCounted, kAlways, Always<RemoveShortcuts>},
    {S::AddReg, 2, kCounted, kAlways, Always<RemoveRegistryValues>},
    {S::CreateKeys, 2, kCounted, kAlways, Always<RemoveCreatedKeys>},
    {S::AddIni, 2, kCounted, kAlways, Always<RemoveIniEntries>},
    {S::EnvVars, 2, kCounted, kAlways, Always<RemoveEnvVars>},
    {S::RegFonts, 3, kCounted, kAlways, Always<RemoveFonts>},
    {S::RegServers, 4, kCounted, kAlways, Always<UnregisterServers>},
    // Files before folders, so that the folders are empty when their turn comes.
    {S::DataFiles, 5, kCounted, kWithData, Always<RemoveDataFiles>},
    {S::CopyFiles, 5, kCounted, kAlways, Always<RemoveCopiedFiles>},
    {S::DataFolders, 5, kCounted, kWithData, Always<RemoveDataFolders>},
    {S::CreateDirs, 5, kCounted, kAlways, Always<RemoveCreatedDirs>},
    {S::RunApp, 6, kCounted, kAlways, RunProgramList},
};

}  // namespace

std::span<const TLogSectionRow> RemovalSections() { return kRows; }
