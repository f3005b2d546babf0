#include "platform/EventLoop.h"

#include <algorithm>
#include <vector>

namespace platform {

struct EventLoop::Impl {
    struct Timer {
        int Id = 0;
        Clock::duration Interval{};
        Clock::time_point Due;
        bool Repeat = true;
        Callback Fn;
    };
    struct Watched {
        int Id = 0;
        WaitHandle Handle{};
        Callback Fn;
    };

    std::vector<Timer> timers;
    std::vector<Watched> watched;
    int nextId = 1;
    bool quit = false;
    int code = 0;
    // Kept between waits, so a steady loop allocates nothing.
    std::vector<WaitHandle> handles;
    std::vector<bool> ready;
    std::vector<int> readyIds;

    Timer* FindTimer(int id) {
        const auto it =
            std::find_if(timers.begin(), timers.end(), [id](const Timer& t) { return t.Id == id; });
        return it == timers.end() ? nullptr : &*it;
    }

    // The wait until the first timer is due, in whole milliseconds rounded
    // up, so the loop never wakes a moment early and waits again.
    int TimeoutMs(Clock::time_point now) const {
        if (timers.empty()) return -1;
        Clock::time_point first = timers.front().Due;
        for (const Timer& t : timers) first = std::min(first, t.Due);
        if (first <= now) return 0;
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first - now);
        return static_cast<int>(std::min<long long>(wait.count(), 24LL * 3600 * 1000));
    }

    void RunDueTimers() {
        const Clock::time_point now = Clock::now();
        // Ids first: a call may start or stop timers.
        readyIds.clear();
        for (const Timer& t : timers) {
            if (t.Due <= now) readyIds.push_back(t.Id);
        }
        for (const int id : readyIds) {
            if (quit) return;
            Timer* timer = FindTimer(id);
            if (!timer) continue;
            Callback fn = timer->Fn;
            if (timer->Repeat) {
                timer->Due += timer->Interval;
                if (timer->Due <= now) {
                    const auto behind = (now - timer->Due) / timer->Interval + 1;
                    timer->Due += behind * timer->Interval;
                }
            } else {
                timers.erase(timers.begin() + (timer - timers.data()));
            }
            fn();
        }
    }

    bool WaitAndRunWatched() {
        handles.clear();
        for (const Watched& w : watched) handles.push_back(w.Handle);
        ready.assign(handles.size(), false);
        if (!WaitForHandles(handles, TimeoutMs(Clock::now()), ready)) return false;
        readyIds.clear();
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (ready[i]) readyIds.push_back(watched[i].Id);
        }
        for (const int id : readyIds) {
            if (quit) break;
            const auto it = std::find_if(watched.begin(), watched.end(),
                                         [id](const Watched& w) { return w.Id == id; });
            if (it == watched.end()) continue;
            Callback fn = it->Fn;
            fn();
        }
        return true;
    }
};

EventLoop::EventLoop() : impl_(std::make_unique<Impl>()) {}

EventLoop::~EventLoop() = default;

int EventLoop::StartTimer(std::chrono::milliseconds interval, Callback fn) {
    const int id = impl_->nextId++;
    const Clock::duration step = std::max<Clock::duration>(interval, std::chrono::milliseconds(1));
    impl_->timers.push_back({id, step, Clock::now() + step, true, std::move(fn)});
    return id;
}

int EventLoop::SingleShot(std::chrono::milliseconds delay, Callback fn) {
    const int id = impl_->nextId++;
    impl_->timers.push_back({id, delay, Clock::now() + delay, false, std::move(fn)});
    return id;
}

void EventLoop::StopTimer(int id) {
    auto& timers = impl_->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [id](const Impl::Timer& t) { return t.Id == id; }),
                 timers.end());
}

bool EventLoop::TimerActive(int id) const { return impl_->FindTimer(id) != nullptr; }

void EventLoop::RestartTimer(int id) {
    if (Impl::Timer* timer = impl_->FindTimer(id)) timer->Due = Clock::now() + timer->Interval;
}

int EventLoop::Watch(WaitHandle handle, Callback fn) {
    const int id = impl_->nextId++;
    impl_->watched.push_back({id, handle, std::move(fn)});
    return id;
}

void EventLoop::Unwatch(int id) {
    auto& watched = impl_->watched;
    watched.erase(std::remove_if(watched.begin(), watched.end(),
                                 [id](const Impl::Watched& w) { return w.Id == id; }),
                  watched.end());
}

void EventLoop::Quit(int code) {
    impl_->quit = true;
    impl_->code = code;
}

int EventLoop::Run() {
    Impl& impl = *impl_;
    impl.quit = false;
    while (!impl.quit) {
        if (!impl.WaitAndRunWatched()) return -1;
        if (!impl.quit) impl.RunDueTimers();
    }
    return impl.code;
}

}  // namespace platform
