#pragma once

#include <functional>

// The signals that end the monitor (SIGTERM, SIGHUP, SIGINT) and the one that
// asks it to show itself (SIGUSR1, sent by a second start on the same
// database), turned into calls on the thread that runs the event loop. The
// handlers only write the signal's number into a pipe that a socket notifier
// reads, so the calls may do anything.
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
