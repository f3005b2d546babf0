/*
 * Forwards the main flow's interface calls to the free page functions and opens the closing pages
 * itself, keeping one reporting object alive for as long as the wizard exists.
 */
#include "wizard/kvWizard.h"

#include "wizard/kvPageFramework.h"
#include "wizard/kvProgressPage.h"
#include "wizard/kvWizardPages.h"

namespace {

class TWizard final : public IUninstallWizard {
  public:
    // Without the leading :: this would call itself.
    int32_t RunWizard() override { return ::RunWizard(); }
    IRemovalUi& RemovalUi() override { return removalUi_; }
    void ShowRebootPage() override { ShowPage(std::make_unique<TRebootPage>()); }
    void ShowSucceededPage() override { ShowPage(std::make_unique<TSucceededPage>()); }
    void ShowError(const std::string& text) override { ::ShowError(text); }
    void DestroyPages() override { DestroyCurrentPage(); }

  private:
    TWizardRemovalUi removalUi_;
};

}  // namespace

std::unique_ptr<IUninstallWizard> CreateUninstallWizard() { return std::make_unique<TWizard>(); }
