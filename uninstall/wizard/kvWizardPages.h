// The wizard's pages: what each shows when it opens and what it does with the user's input.
#pragma once

#include <memory>
#include <string>

#include "wizard/kvPageFramework.h"

// DLG_START: the choice between removal (106) and repair (107) on a white panel beside the
// watermark. Repair can be chosen only while the settings file of the installation exists and
// its entry does not forbid it (NoRepair 1).
class TStartPage final : public TWizardPage {
  public:
    TStartPage() : TWizardPage("DLG_START") {}

  protected:
    void InitPage() override;
    bool OnNext() override;
    INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;
    bool DrawItem(const DRAWITEMSTRUCT& item) override;

  private:
    void DrawWatermark(const DRAWITEMSTRUCT& item);
    // True while the page repaints its texts after the white panel, so that the picture and
    // the panel are not drawn again from within their own drawing.
    bool repainting_ = false;
};
// True when the repair choice is offered.
bool RepairAvailable();

// DLG_BEFOREUNINSTALL: the data-removal box (105), hidden when the log names no data.
class TBeforeUninstallPage final : public TWizardPage {
  public:
    TBeforeUninstallPage() : TWizardPage("DLG_BEFOREUNINSTALL") {}

  protected:
    void InitPage() override;
    void OnPageCommand(int id, int notifyCode, HWND control) override;
    bool OnNext() override;
    void OnBack() override;

  private:
    void KeepChoice();
};

class TBeforeRepairPage final : public TWizardPage {
  public:
    TBeforeRepairPage() : TWizardPage("DLG_BEFOREREPAIR") {}
};

// DLG_BROWSEFORSETUP: the folder of the setup program (106), with the folder browser (107).
class TBrowseForSetupPage final : public TWizardPage {
  public:
    TBrowseForSetupPage() : TWizardPage("DLG_BROWSEFORSETUP") {}

  protected:
    int FocusId() override { return 106; }
    void InitPage() override;
    void OnShown() override;
    void OnPageCommand(int id, int notifyCode, HWND control) override;
    bool OnNext() override;

  private:
    void Browse();
    void SelectFolderText();
};

// DLG_REBOOT: restart now (105) or later (106).
class TRebootPage final : public TWizardPage {
  public:
    TRebootPage() : TWizardPage("DLG_REBOOT") {}

  protected:
    int FocusId() override;
    void InitPage() override;
    bool OnNext() override;
    void OnBack() override;
    void OnCancel() override;
};

class TSucceededPage final : public TWizardPage {
  public:
    TSucceededPage() : TWizardPage("DLG_UNINSTALLSUCCEEDED") {}
};

// The pages up to the user's choice; 102 to go on, 103 when cancelled. Sets Mode, RemoveData
// and SetupFile.
int32_t RunWizard();
