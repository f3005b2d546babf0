/*
 * Carries signals out of their handler to the event loop through a non-blocking pipe. OnSignal
 * writes one byte, the notifier wakes Dispatch, and Dispatch empties the pipe and calls the stored
 * functions. One SignalPipe serves the ending signals and the show requests alike, so both Catch
 * functions open it before they install the handler.
 */
#include "platform/EndingSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace platform {

namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

struct SignalPipe {
    int fds[2] = {-1, -1};
    QSocketNotifier* notifier = nullptr;
    std::function<void()> onEnding;
    std::function<void()> onShow;
    bool endingTaken = false;
    // What each ending signal meant before the handler took it over.
    struct sigaction previous[std::size(kEndingSignals)] = {};
    // False for a signal left ignored, so that releasing does not touch it.
    bool taken[std::size(kEndingSignals)] = {};
};

SignalPipe& Pipe() {
    static SignalPipe pipe;
    return pipe;
}

// The handler's own copy of the write end, in a type a signal handler may read; -1 until the pipe
// is open.
volatile std::sig_atomic_t g_signalWriteFd = -1;

extern "C" void OnSignal(int signalNumber) {
    // The write may change errno under the code that was interrupted.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_signalWriteFd >= 0) {
        // With the pipe full the byte is dropped, as the handler must not block.
        [[maybe_unused]] const ssize_t written =
            ::write(static_cast<int>(g_signalWriteFd), &byte, 1);
    }
    errno = savedErrno;
}

// Reads what the handlers wrote and makes the calls, after the reading, so a
// call that ends the program finds the pipe empty.
void Dispatch() {
    SignalPipe& pipe = Pipe();
    unsigned char buffer[64];
    // Flags, not counts: SIGTERM and SIGINT read in one go make a single onEnding call.
    bool ending = false;
    bool show = false;
    ssize_t got = 0;
    // Ends when the empty non-blocking pipe makes read return -1.
    while ((got = ::read(pipe.fds[0], buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == SIGUSR1) {
                show = true;
            } else {
                ending = true;
            }
        }
    }
    // Copies: a call may release the signals and clear the functions.
    const std::function<void()> onShow = pipe.onShow;
    const std::function<void()> onEnding = pipe.endingTaken ? pipe.onEnding : nullptr;
    if (show && onShow) onShow();
    // Copied before onShow ran, so this call still comes if onShow released the signals.
    if (ending && onEnding) onEnding();
}

bool OpenPipe() {
    SignalPipe& pipe = Pipe();
    if (pipe.fds[0] < 0) {
        if (::pipe(pipe.fds) != 0) return false;
        // Without O_NONBLOCK the reading loops would hang on an empty pipe and the handler on a
        // full one.
        for (int fd : pipe.fds) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        g_signalWriteFd = pipe.fds[1];
    }
    if (!pipe.notifier) {
        pipe.notifier =
            new QSocketNotifier(pipe.fds[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(pipe.notifier, &QSocketNotifier::activated, pipe.notifier,
                         [] { Dispatch(); });
    }
    // ReleaseEndingSignals may have switched it off.
    pipe.notifier->setEnabled(true);
    return true;
}

void Take(int signalNumber, struct sigaction* previous) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, previous);
}

}  // namespace

void CatchEndingSignals(std::function<void()> onEnding) {
    SignalPipe& pipe = Pipe();
    if (!OpenPipe()) return;
    // What the handlers wrote before is of no run that is still going.
    unsigned char buffer[64];
    while (::read(pipe.fds[0], buffer, sizeof buffer) > 0) {
    }
    pipe.onEnding = std::move(onEnding);
    // A second call only swaps the function: taking the signals again would save OnSignal itself
    // as the previous action.
    if (pipe.endingTaken) return;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        struct sigaction before {};
        ::sigaction(kEndingSignals[i], nullptr, &before);
        pipe.taken[i] = before.sa_handler != SIG_IGN;
        if (pipe.taken[i]) Take(kEndingSignals[i], &pipe.previous[i]);
    }
    pipe.endingTaken = true;
}

void ReleaseEndingSignals() {
    SignalPipe& pipe = Pipe();
    if (pipe.endingTaken) {
        for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
            if (pipe.taken[i]) ::sigaction(kEndingSignals[i], &pipe.previous[i], nullptr);
            pipe.taken[i] = false;
        }
        pipe.endingTaken = false;
    }
    pipe.onEnding = nullptr;
    // Show requests come through the same notifier, so it stays on while onShow is set.
    if (pipe.notifier && !pipe.onShow) pipe.notifier->setEnabled(false);
}

void CatchShowRequests(std::function<void()> onShow) {
    SignalPipe& pipe = Pipe();
    if (!OpenPipe()) return;
    pipe.onShow = std::move(onShow);
    Take(SIGUSR1, nullptr);
}

}  // namespace platform
