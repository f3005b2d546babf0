#pragma once

#include <functional>

// The windowed monitor's side of the ending signals (SIGTERM, SIGHUP, SIGINT)
// and of the request to show itself (SIGUSR1, sent by a second start on the
// same database): platform/PendingSignals.h's handle, watched by a socket
// notifier of Qt's event loop, turned into calls on the thread that runs it.
// The handlers only mark what came, so the calls may do anything. (The
// headless monitor watches the same handle in its own event loop.)
namespace platform {

// Takes the ending signals; a signal the program was started with ignored
// (nohup, the background of a script) stays ignored: whoever started it asked
// it to keep running. onEnding runs once per signal received. Needs a
// QCoreApplication.
void CatchEndingSignals(std::function<void()> onEnding);
// Gives the ending signals back as they were and stops the calls.
void ReleaseEndingSignals();

// Takes SIGUSR1 for the rest of the run; onShow runs for each one received.
void CatchShowRequests(std::function<void()> onShow);

}  // namespace platform
