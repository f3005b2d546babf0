// How the removal reports what it does and asks the user about shared files. The worker thread
// calls the functions below; they reach the progress page through IRemovalUi (the wizard's
// progress page and its shared-file dialog implement it) or, in silent mode, nothing.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

// Answers to the shared-file question, numbered as the message-box results they resemble.
enum TSharedAnswer : int32_t {
    kAnswerYes = 6,        // button 107
    kAnswerNo = 7,         // button 109, closing the dialog, Escape
    kAnswerNoToAll = 9,    // button 110
    kAnswerYesToAll = 10,  // button 108
};

// Implemented by the wizard (progress page DLG_UNINSTALL and dialog DLG_DELSHARED) and, without
// windows, by TSilentRemovalUi. Every method but Run is called on the worker thread; the worker
// touches no other window.
class IRemovalUi {
  public:
    virtual ~IRemovalUi() = default;

    // On the interface thread: shows the progress page, resumes the suspended worker once the
    // page is visible, and returns when the worker has called Finished (the page's result is
    // then Next). Silent: resumes the worker at once and returns.
    virtual void Run(HANDLE suspendedWorker) = 0;

    // Status line (control 105).
    virtual void ShowStatus(const std::string& text) = 0;
    // Progress bar (control 106), 0..100.
    virtual void ShowProgress(int32_t percent) = 0;
    // Stage rows 0..6: the running icon (301 + 3k), the done icon (302 + 3k).
    virtual void ShowStageRunning(int32_t stage) = 0;
    virtual void ShowStageDone(int32_t stage) = 0;
    // The modal question DLG_DELSHARED about one shared file, owned by the progress page.
    virtual TSharedAnswer AskDeleteShared(const std::string& path) = 0;
    // The worker's last call, also after a failure: the progress page ends its loop with Next.
    virtual void Finished() = 0;
};

// Silent mode: shows nothing and answers every shared-file question with Yes-to-all.
class TSilentRemovalUi final : public IRemovalUi {
  public:
    void Run(HANDLE suspendedWorker) override;
    void ShowStatus(const std::string&) override {}
    void ShowProgress(int32_t) override {}
    void ShowStageRunning(int32_t) override {}
    void ShowStageDone(int32_t) override {}
    TSharedAnswer AskDeleteShared(const std::string&) override { return kAnswerYesToAll; }
    void Finished() override {}
};

// The steps the removal's actions report through, on the worker thread. Unless silent they
// reach Uninstaller().Ui.

// Sets the status line.
void SetStatus(const std::string& text);
// Sets the status line to Strings/<textId> of the log with its first "%s" replaced by arg (a
// format without "%s" is shown unchanged). Silent mode formats nothing.
void SetStatusFormat(int textId, std::string_view arg);
// One step done: StepsDone + 1, and the bar at round((StepsDone) / TotalSteps * 100), half to
// even, so the bar reaches 100 exactly at the last step.
void StepProgress();
// The running stage is done; the next one (up to 6) starts.
void NextStage();
