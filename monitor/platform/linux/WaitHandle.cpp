#include "platform/WaitHandle.h"

#include <poll.h>

#include <cerrno>

namespace platform {

bool WaitForHandles(const std::vector<WaitHandle>& handles, int timeoutMs,
                    std::vector<bool>& ready) {
    // At most a few descriptors: kept on the stack, no allocation per wait.
    constexpr std::size_t kMost = 16;
    if (handles.size() > kMost) return false;
    pollfd fds[kMost];
    for (std::size_t i = 0; i < handles.size(); ++i) fds[i] = {handles[i], POLLIN, 0};
    int got;
    do {
        got = ::poll(fds, handles.size(), timeoutMs);
        // A signal that interrupts the wait has written to the signal pipe,
        // which the next wait finds ready.
    } while (got < 0 && errno == EINTR && (timeoutMs = 0, true));
    if (got < 0) return false;
    for (std::size_t i = 0; i < handles.size(); ++i)
        ready[i] = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return true;
}

}  // namespace platform
