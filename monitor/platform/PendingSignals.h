#pragma once

#include <string>

#include "platform/WaitHandle.h"

// The requests from outside that end the monitor, and the one that asks it to
// show itself, turned into a handle that an event loop watches: the ending
// signals SIGTERM, SIGHUP and SIGINT and the show request SIGUSR1 (sent by a
// second start on the same database) on Linux; Ctrl+C, Ctrl+Break, the
// console window's closing, the log-off and the shut-down on Windows, which
// has no show request of this kind, and there the named event
// EndingEventName(process id) set by another program: a monitor started
// without a console (hidden, at log-on) has no other gentle end. The
// handlers only mark what came, so whatever the loop then does is safe.
namespace platform {

struct PendingSignals {
    bool Ending = false;
    bool Show = false;
};

// Takes the ending signals. A signal the program was started with ignored
// (nohup, the background of a script) stays ignored: whoever started it asked
// it to keep running. False when the handle could not be made.
bool TakeEndingSignals();
// Gives the ending signals back as they were.
void GiveBackEndingSignals();
// Takes the show request for the rest of the run.
bool TakeShowRequests();

// Ready while a request is pending; valid once a Take call succeeded.
WaitHandle PendingSignalsHandle();
// What came since the last call; the handle is not ready afterwards.
PendingSignals TakePendingSignals();

// Forgets what came earlier (requests of a run that already ended).
void DiscardPendingSignals();

#ifdef _WIN32
// The name of the event that asks the process processId to end, once it took
// the ending signals.
std::string EndingEventName(unsigned long processId);
#endif

// Tells the platform that the program finished its orderly end. Windows ends
// a console program as soon as its handler for a closing console, a log-off
// or a shut-down returns, so that handler waits for this (a few seconds at
// most); elsewhere nothing waits.
void EndingDone();

}  // namespace platform
