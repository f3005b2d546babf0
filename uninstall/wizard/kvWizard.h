// The interactive uninstaller: the wizard's pages, the progress page and the questions, behind
// the interface the main flow asks for.
#pragma once

#include <memory>

#include "engine/kvMainFlow.h"

std::unique_ptr<IUninstallWizard> CreateUninstallWizard();
