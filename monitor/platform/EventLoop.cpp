#include "platform/EventLoop.h"

#include <algorithm>
#include <vector>

#ifndef _WIN32
#include <time.h>
#endif

namespace platform {

namespace {

// The loop's steady clock. On Linux it is read from the system directly
// (CLOCK_MONOTONIC, what steady_clock::now reads), which spares the first
// reading after a wait the trip through the C++ library's own page: that
// reading is the dearest part of an idle turn.
EventLoop::Clock::time_point Now() {
#ifdef _WIN32
    return EventLoop::Clock::now();
#else
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return EventLoop::Clock::time_point(
        std::chrono::duration_cast<EventLoop::Clock::duration>(std::chrono::seconds(t.tv_sec) +
                                                               std::chrono::nanoseconds(t.tv_nsec)));
#endif
}

}  // namespace

// An idle turn of the loop is one wait, one reading of the clock after it,
// the due call, and one more reading of the clock before the next wait
// (warm by then, as the call has read it too). Nothing is allocated or
// copied on the way: the calls are made where they are stored, and the
// handles to wait on are gathered only when the watch list changes.
struct EventLoop::Impl {
    struct Timer {
        int Id = 0;
        Clock::duration Interval{};
        Clock::time_point Due;
        bool Repeat = true;
        // Stopped while its own call (or another call of the same turn)
        // runs: it stays where it is until the call has returned.
        bool Stopped = false;
        Callback Fn;
    };
    struct Watched {
        int Id = 0;
        WaitHandle Handle{};
        bool Unwatched = false;
        Callback Fn;
    };

    // Each entry on the heap of its own, so that a call may start timers or
    // watch handles (the lists grow) while its own entry stays in place.
    std::vector<std::unique_ptr<Timer>> timers;
    std::vector<std::unique_ptr<Watched>> watched;
    int nextId = 1;
    bool quit = false;
    int code = 0;
    // A call is running: what it stops or unwatches is only marked, and
    // swept once the call has returned.
    bool calling = false;
    bool sweep = false;
    // Gathered from watched when it changes, kept between waits.
    bool handlesStale = true;
    std::vector<WaitHandle> handles;
    std::vector<bool> ready;
    std::vector<Watched*> readyWatched;

    Timer* FindTimer(int id) const {
        for (const auto& t : timers) {
            if (t->Id == id) return t->Stopped ? nullptr : t.get();
        }
        return nullptr;
    }

    void Sweep() {
        if (!sweep) return;
        sweep = false;
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                                    [](const std::unique_ptr<Timer>& t) { return t->Stopped; }),
                     timers.end());
        watched.erase(
            std::remove_if(watched.begin(), watched.end(),
                           [](const std::unique_ptr<Watched>& w) { return w->Unwatched; }),
            watched.end());
    }

    // The wait until the first timer is due, in whole milliseconds rounded
    // up, so the loop never wakes a moment early and waits again.
    int TimeoutMs(Clock::time_point now) const {
        bool any = false;
        Clock::time_point first{};
        for (const auto& t : timers) {
            if (t->Stopped) continue;
            if (!any || t->Due < first) first = t->Due;
            any = true;
        }
        if (!any) return -1;
        if (first <= now) return 0;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first - now);
        return static_cast<int>(std::min<long long>(wait.count(), 24LL * 3600 * 1000));
    }

    // Makes the calls of the timers due at now. Returns whether any was made.
    bool RunDueTimers(Clock::time_point now) {
        bool called = false;
        calling = true;
        // By position, over the timers there were at the start: a call may
        // start timers (added at the end, not due yet) or stop any of them
        // (marked only, so the positions hold).
        const std::size_t count = timers.size();
        for (std::size_t i = 0; i < count && !quit; ++i) {
            Timer& timer = *timers[i];
            if (timer.Stopped || timer.Due > now) continue;
            if (timer.Repeat) {
                timer.Due += timer.Interval;
                if (timer.Due <= now) {
                    const auto behind = (now - timer.Due) / timer.Interval + 1;
                    timer.Due += behind * timer.Interval;
                }
            } else {
                timer.Stopped = true;
                sweep = true;
            }
            called = true;
            timer.Fn();
        }
        calling = false;
        Sweep();
        return called;
    }

    void GatherHandles() {
        handles.clear();
        for (const auto& w : watched) handles.push_back(w->Handle);
        ready.assign(handles.size(), false);
        handlesStale = false;
    }

    // Returns false when the wait failed; otherwise whether a call was made.
    bool WaitAndRunWatched(int timeoutMs, bool& called) {
        if (handlesStale) GatherHandles();
        if (!WaitForHandles(handles, timeoutMs, ready)) return false;
        called = false;
        // The handles are those of watched, in its order (gathered again
        // whenever it changes, and no call has run since).
        readyWatched.clear();
        for (std::size_t i = 0; i < handles.size(); ++i) {
            if (ready[i]) readyWatched.push_back(watched[i].get());
        }
        if (readyWatched.empty()) return true;
        calling = true;
        for (Watched* w : readyWatched) {
            if (quit) break;
            if (w->Unwatched) continue;
            called = true;
            w->Fn();
        }
        calling = false;
        Sweep();
        return true;
    }
};

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

EventLoop::~EventLoop() = default;

int EventLoop::StartTimer(std::chrono::milliseconds interval, Callback fn) {
    const int id = impl_->nextId++;
    const Clock::duration step = std::max<Clock::duration>(interval, std::chrono::milliseconds(1));
    impl_->timers.push_back(std::make_unique<Impl::Timer>(
        Impl::Timer{id, step, Now() + step, true, false, std::move(fn)}));
    return id;
}

int EventLoop::SingleShot(std::chrono::milliseconds delay, Callback fn) {
    const int id = impl_->nextId++;
    impl_->timers.push_back(std::make_unique<Impl::Timer>(
        Impl::Timer{id, delay, Now() + delay, false, false, std::move(fn)}));
    return id;
}

void EventLoop::StopTimer(int id) {
    Impl& impl = *impl_;
    const auto it = std::find_if(impl.timers.begin(), impl.timers.end(),
                                 [id](const std::unique_ptr<Impl::Timer>& t) { return t->Id == id; });
    if (it == impl.timers.end()) return;
    if (impl.calling) {
        (*it)->Stopped = true;
        impl.sweep = true;
    } else {
        impl.timers.erase(it);
    }
}

bool EventLoop::TimerActive(int id) const { return impl_->FindTimer(id) != nullptr; }

void EventLoop::RestartTimer(int id) {
    if (Impl::Timer* timer = impl_->FindTimer(id)) timer->Due = Now() + timer->Interval;
}

int EventLoop::Watch(WaitHandle handle, Callback fn) {
    Impl& impl = *impl_;
    const int id = impl.nextId++;
    impl.watched.push_back(
        std::make_unique<Impl::Watched>(Impl::Watched{id, handle, false, std::move(fn)}));
    impl.handlesStale = true;
    return id;
}

void EventLoop::Unwatch(int id) {
    Impl& impl = *impl_;
    const auto it =
        std::find_if(impl.watched.begin(), impl.watched.end(),
                     [id](const std::unique_ptr<Impl::Watched>& w) { return w->Id == id; });
    if (it == impl.watched.end() || (*it)->Unwatched) return;
    if (impl.calling) {
        (*it)->Unwatched = true;
        impl.sweep = true;
    } else {
        impl.watched.erase(it);
    }
    impl.handlesStale = true;
}

void EventLoop::Quit(int code) {
    impl_->quit = true;
    impl_->code = code;
}

int EventLoop::Run() {
    Impl& impl = *impl_;
    impl.quit = false;
    Clock::time_point now = Now();
    while (!impl.quit) {
        bool called = false;
        if (!impl.WaitAndRunWatched(impl.TimeoutMs(now), called)) return -1;
        if (impl.quit) break;
        // One reading for the watched calls' end and the timers' turn; read
        // again only after a call, which may have taken a while.
        now = Now();
        if (impl.RunDueTimers(now) || called) now = Now();
    }
    return impl.code;
}

}  // namespace platform
