#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/WaitHandle.h"

// A plain event loop for the monitor without windows: timers and the handles
// it watches (the pending-signal handle), nothing else, so that an idle tick
// costs one wake-up and the tick's own work. It runs on the thread that made
// it, and its calls run there, one at a time.
namespace platform {

class EventLoop {
  public:
    using Callback = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Calls fn every interval until the timer is stopped, the first time one
    // interval from now. The calls keep their cadence: a call that comes late
    // does not move the later ones, and calls missed while the loop was busy
    // are dropped rather than made in a burst. Returns the timer's id.
    int StartTimer(std::chrono::milliseconds interval, Callback fn);
    // Calls fn once, delay from now.
    int SingleShot(std::chrono::milliseconds delay, Callback fn);
    // Stops a timer; a call that was due does not come. Unknown ids are fine.
    void StopTimer(int id);
    bool TimerActive(int id) const;
    // Starts a repeating timer's cadence afresh: its next call one interval
    // from now.
    void RestartTimer(int id);

    // Calls fn whenever handle is ready (a descriptor that can be read, an
    // event that is set) until unwatched. fn must take what made it ready,
    // or it is called again at once.
    int Watch(WaitHandle handle, Callback fn);
    void Unwatch(int id);

    // Makes Run return code once the call that asked has returned.
    void Quit(int code = 0);
    // Runs until Quit; returns its code. A failed wait ends the loop with -1.
    int Run();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform
