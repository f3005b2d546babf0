// The removal's progress page DLG_UNINSTALL and the shared-file question DLG_DELSHARED: the
// wizard's side of the removal's reporting interface.
#pragma once

#include <atomic>
#include <string>

#include "engine/kvRemovalUi.h"
#include "wizard/kvPageFramework.h"

class TProgressPage final : public TWizardPage {
  public:
    // handle receives the page's window as soon as it exists, before the worker starts;
    // started turns true when the page has started the worker.
    TProgressPage(HANDLE suspendedWorker, std::atomic<HWND>& handle, bool& started)
        : TWizardPage("DLG_UNINSTALL"),
          worker_(suspendedWorker),
          handle_(handle),
          started_(started) {}
    void OnShown() override;
    // The worker has ended: a worker that died never reports its end.
    bool WorkEnded() override;

  protected:
    void InitPage() override;

  private:
    HANDLE worker_;
    std::atomic<HWND>& handle_;
    bool& started_;
};

// DLG_DELSHARED, modal, owned by the progress page: one shared file's name (104) and folder
// (106); the buttons give the answers, closing it or Escape means No.
class TDelSharedDialog final : public TDialog {
  public:
    explicit TDelSharedDialog(std::string path) : path_(std::move(path)) {}
    TSharedAnswer Ask(HWND owner);

  protected:
    BOOL OnInit() override;
    void OnCommand(int id, int notifyCode, HWND control) override;

  private:
    std::string path_;
};

// The reporting interface of the interactive removal. Run shows the progress page on the
// interface thread; the worker's calls update its controls through window messages.
class TWizardRemovalUi final : public IRemovalUi {
  public:
    void Run(HANDLE suspendedWorker) override;
    void ShowStatus(const std::string& text) override;
    void ShowProgress(int32_t percent) override;
    void ShowStageRunning(int32_t stage) override;
    void ShowStageDone(int32_t stage) override;
    TSharedAnswer AskDeleteShared(const std::string& path) override;
    void Finished() override;

  private:
    void ShowStageIcon(int32_t stage, int shown, int hidden);
    std::atomic<HWND> page_{nullptr};
};
