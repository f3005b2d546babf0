#include "platform/gui/EndingSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/PendingSignals.h"

namespace platform {

namespace {

struct Calls {
    QSocketNotifier* notifier = nullptr;
    std::function<void()> onEnding;
    std::function<void()> onShow;
    bool endingTaken = false;
};

Calls& Current() {
    static Calls calls;
    return calls;
}

// Takes what came and makes the calls afterwards, so a call that ends the
// program finds nothing pending.
void Dispatch() {
    Calls& calls = Current();
    const PendingSignals pending = TakePendingSignals();
    // Copies: a call may release the signals and clear the functions.
    const std::function<void()> onShow = calls.onShow;
    const std::function<void()> onEnding = calls.endingTaken ? calls.onEnding : nullptr;
    if (pending.Show && onShow) onShow();
    if (pending.Ending && onEnding) onEnding();
}

void Notify() {
    Calls& calls = Current();
    if (!calls.notifier) {
        calls.notifier = new QSocketNotifier(PendingSignalsHandle(), QSocketNotifier::Read,
                                             QCoreApplication::instance());
        QObject::connect(calls.notifier, &QSocketNotifier::activated, calls.notifier,
                         [] { Dispatch(); });
    }
    calls.notifier->setEnabled(true);
}

}  // namespace

void CatchEndingSignals(std::function<void()> onEnding) {
    Calls& calls = Current();
    if (!TakeEndingSignals()) return;
    // What came before is of no run that is still going.
    DiscardPendingSignals();
    Notify();
    calls.onEnding = std::move(onEnding);
    calls.endingTaken = true;
}

void ReleaseEndingSignals() {
    Calls& calls = Current();
    if (calls.endingTaken) GiveBackEndingSignals();
    calls.endingTaken = false;
    calls.onEnding = nullptr;
    if (calls.notifier && !calls.onShow) calls.notifier->setEnabled(false);
}

void CatchShowRequests(std::function<void()> onShow) {
    Calls& calls = Current();
    if (!TakeShowRequests()) return;
    Notify();
    calls.onShow = std::move(onShow);
}

}  // namespace platform
