/*
 * Turns signals into bytes in a pipe, so that ordinary code can wait for them and act on them
 * outside the handler. TakeEndingSignals or TakeShowRequests opens the pipe and installs the
 * handler, which writes the signal's number; TakePendingSignals empties the pipe and sums up what
 * came. The pipe and the earlier signal actions are shared by the whole process, and until the
 * pipe is open the handle is -1.
 */
#include "platform/PendingSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

namespace platform {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGHUP, SIGINT};

struct Signals {
    int fds[2] = {-1, -1};
    bool endingTaken = false;
    // What each ending signal meant before the handler took it over.
    struct sigaction previous[std::size(kEndingSignals)] = {};
    bool taken[std::size(kEndingSignals)] = {};
};

Signals& Current() {
    static Signals signals;
    return signals;
}

// The handler's own copy of the write end, of a type a handler may read, so that it need not go
// through Current() and its first-use initialisation.
volatile std::sig_atomic_t g_writeFd = -1;

// Limited to what a signal handler may do. errno is restored because the interrupted code may be
// about to read it.
extern "C" void OnSignal(int signalNumber) {
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (g_writeFd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(g_writeFd), &byte, 1);
    }
    errno = savedErrno;
}

bool OpenPipe() {
    Signals& s = Current();
    if (s.fds[0] >= 0) return true;
    if (::pipe(s.fds) != 0) return false;
    // Non-blocking at both ends: the handler must not hang on a full pipe, and the read loop in
    // TakePendingSignals ends when the pipe is empty instead of waiting.
    for (int fd : s.fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    g_writeFd = s.fds[1];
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

bool TakeEndingSignals() {
    Signals& s = Current();
    if (!OpenPipe()) return false;
    if (s.endingTaken) return true;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        struct sigaction before {};
        ::sigaction(kEndingSignals[i], nullptr, &before);
        // A signal ignored from the start stays ignored, as SIGHUP does under nohup.
        s.taken[i] = before.sa_handler != SIG_IGN;
        if (s.taken[i]) Take(kEndingSignals[i], &s.previous[i]);
    }
    s.endingTaken = true;
    return true;
}

// Restores just the signals that were taken over. The pipe stays open, so SIGUSR1 still arrives.
void GiveBackEndingSignals() {
    Signals& s = Current();
    if (!s.endingTaken) return;
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
        if (s.taken[i]) ::sigaction(kEndingSignals[i], &s.previous[i], nullptr);
        s.taken[i] = false;
    }
    s.endingTaken = false;
}

bool TakeShowRequests() {
    if (!OpenPipe()) return false;
    Take(SIGUSR1, nullptr);
    return true;
}

WaitHandle PendingSignalsHandle() { return Current().fds[0]; }

// Repeated signals merge: two SIGTERM and one SIGUSR1 set both flags once. Nothing pending, or no
// pipe yet, leaves the result as constructed.
PendingSignals TakePendingSignals() {
    PendingSignals pending;
    const int fd = Current().fds[0];
    if (fd < 0) return pending;
    unsigned char buffer[64];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (buffer[i] == SIGUSR1) {
                pending.Show = true;
            } else {
                pending.Ending = true;
            }
        }
    }
    return pending;
}

void DiscardPendingSignals() { TakePendingSignals(); }

void EndingDone() {}

}  // namespace platform
