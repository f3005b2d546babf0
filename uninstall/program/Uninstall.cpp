// The uninstaller's entry: the main flow on the program's own command line.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/kvMainFlow.h"
#include "wizard/kvWizard.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::vector<std::string> args;
    for (int i = 1; i < __argc; ++i) args.emplace_back(__argv[i]);
    const std::unique_ptr<IUninstallWizard> wizard = CreateUninstallWizard();
    return UninstallMain(args, wizard.get());
}
