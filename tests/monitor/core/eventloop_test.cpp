// core-test: portable
// The plain event loop that runs the monitor without windows: its timers keep
// their cadence and never come early, its watched handles call back, and an
// ending signal reaches it as a call.
#include "platform/EventLoop.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/PendingSignals.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;
using platform::EventLoop;
using Clock = EventLoop::Clock;

// A handle that can be made ready and taken again: a pipe on Linux, a
// manual-reset event on Windows.
class Readiness {
  public:
    Readiness() {
#ifdef _WIN32
        event_ = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
#else
        EXPECT_EQ(::pipe(fds_), 0);
        ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
#endif
    }
    ~Readiness() {
#ifdef _WIN32
        ::CloseHandle(event_);
#else
        ::close(fds_[0]);
        ::close(fds_[1]);
#endif
    }
    platform::WaitHandle Handle() const {
#ifdef _WIN32
        return event_;
#else
        return fds_[0];
#endif
    }
    void Set() {
#ifdef _WIN32
        ::SetEvent(event_);
#else
        const char byte = 1;
        EXPECT_EQ(::write(fds_[1], &byte, 1), 1);
#endif
    }
    void Take() {
#ifdef _WIN32
        ::ResetEvent(event_);
#else
        char buffer[16];
        while (::read(fds_[0], buffer, sizeof buffer) > 0) {
        }
#endif
    }

  private:
#ifdef _WIN32
    HANDLE event_ = nullptr;
#else
    int fds_[2] = {-1, -1};
#endif
};

TEST(EventLoop, ARepeatingTimerNeverComesBeforeItsTurn) {
    EventLoop loop;
    constexpr auto kInterval = 15ms;
    std::vector<Clock::time_point> calls;
    const Clock::time_point start = Clock::now();
    loop.StartTimer(kInterval, [&] {
        calls.push_back(Clock::now());
        if (calls.size() == 6) loop.Quit(7);
    });
    EXPECT_EQ(loop.Run(), 7);
    ASSERT_EQ(calls.size(), 6u);
    for (std::size_t k = 0; k < calls.size(); ++k)
        EXPECT_GE(calls[k] - start, (k + 1) * kInterval) << "call " << k + 1;
}

TEST(EventLoop, CallsMissedWhileBusyAreDroppedNotMadeInABurst) {
    EventLoop loop;
    constexpr auto kInterval = 20ms;
    std::vector<Clock::time_point> calls;
    const Clock::time_point start = Clock::now();
    loop.StartTimer(kInterval, [&] {
        calls.push_back(Clock::now());
        // The first call keeps the loop busy for ten and a half intervals.
        if (calls.size() == 1) {
            while (Clock::now() - start < 10 * kInterval + kInterval / 2) {
            }
        }
        if (calls.size() == 3) loop.Quit();
    });
    loop.Run();
    ASSERT_EQ(calls.size(), 3u);
    // The second call is the late one; the third keeps the timer's cadence,
    // at the first turn after the busy stretch.
    EXPECT_GE(calls[2] - start, 11 * kInterval);
}

TEST(EventLoop, SingleShotsComeOnceInTheOrderOfTheirDelays) {
    EventLoop loop;
    std::vector<int> order;
    loop.SingleShot(30ms, [&] {
        order.push_back(3);
        loop.Quit();
    });
    loop.SingleShot(0ms, [&] { order.push_back(1); });
    const int second = loop.SingleShot(10ms, [&] { order.push_back(2); });
    EXPECT_TRUE(loop.TimerActive(second));
    loop.Run();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(loop.TimerActive(second));
}

TEST(EventLoop, ATimerStoppedByACallNeverComesAgain) {
    EventLoop loop;
    int ticks = 0;
    int other = 0;
    int tick = 0;
    tick = loop.StartTimer(5ms, [&] {
        if (++ticks == 2) loop.StopTimer(tick);
    });
    // Runs long enough for several more turns of the stopped timer.
    loop.StartTimer(12ms, [&] {
        if (++other == 4) loop.Quit();
    });
    loop.Run();
    EXPECT_EQ(ticks, 2);
    EXPECT_FALSE(loop.TimerActive(tick));
}

// A call runs where the loop keeps it: stopping itself and the timers due
// with it, and starting new ones, leaves what it captured intact, and the
// stopped ones' calls never come.
TEST(EventLoop, ACallThatStopsAndStartsTimersKeepsWhatItCaptured) {
    EventLoop loop;
    const std::string words(200, 'w');  // held on the heap, not in place
    std::string seen;
    int others = 0;
    int first = 0;
    int second = 0;
    first = loop.StartTimer(5ms, [&loop, &first, &second, &seen, words] {
        loop.StopTimer(first);
        loop.StopTimer(second);
        for (int i = 0; i < 40; ++i) loop.StartTimer(1h, [] {});
        loop.SingleShot(30ms, [&loop] { loop.Quit(); });
        seen = words;
    });
    second = loop.StartTimer(5ms, [&others] { ++others; });
    loop.Run();
    EXPECT_EQ(seen, words);
    EXPECT_EQ(others, 0);
    EXPECT_FALSE(loop.TimerActive(first));
    EXPECT_FALSE(loop.TimerActive(second));
}

TEST(EventLoop, ARestartedTimerCountsItsIntervalFromTheRestart) {
    EventLoop loop;
    constexpr auto kInterval = 40ms;
    Clock::time_point restarted;
    Clock::time_point next;
    int calls = 0;
    int timer = 0;
    timer = loop.StartTimer(kInterval, [&] {
        if (++calls == 1) {
            // A save that takes a while, then the cadence starts afresh.
            const Clock::time_point until = Clock::now() + kInterval / 2;
            while (Clock::now() < until) {
            }
            restarted = Clock::now();
            loop.RestartTimer(timer);
        } else {
            next = Clock::now();
            loop.Quit();
        }
    });
    loop.Run();
    EXPECT_GE(next - restarted, kInterval);
}

TEST(EventLoop, AWatchedHandleCallsBackUntilUnwatched) {
    EventLoop loop;
    Readiness ready;
    int calls = 0;
    int watch = 0;
    watch = loop.Watch(ready.Handle(), [&] {
        ready.Take();
        if (++calls == 2) {
            loop.Unwatch(watch);
            ready.Set();  // no longer watched: nothing more comes
            loop.SingleShot(20ms, [&] { loop.Quit(); });
        } else {
            loop.SingleShot(1ms, [&] { ready.Set(); });
        }
    });
    loop.SingleShot(1ms, [&] { ready.Set(); });
    loop.Run();
    EXPECT_EQ(calls, 2);
}

// Sends this process an ending request as the system would: SIGTERM on
// Linux, Ctrl+C on Windows.
bool SendEndingRequest() {
#ifdef _WIN32
    // Run without a terminal (as under CTest), the program's console cannot
    // carry the request: it takes a console of its own, as a console window
    // gives a program started from it.
    if (::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) return true;
    ::FreeConsole();
    return ::AllocConsole() && ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
#else
    return ::raise(SIGTERM) == 0;
#endif
}

TEST(EndingSignals, AnEndingRequestReachesTheLoopAsACall) {
    ASSERT_TRUE(platform::TakeEndingSignals());
    platform::DiscardPendingSignals();
    EventLoop loop;
    platform::PendingSignals got;
    loop.Watch(platform::PendingSignalsHandle(), [&] {
        got = platform::TakePendingSignals();
        loop.Quit(got.Ending ? 0 : 1);
    });
    loop.SingleShot(0ms, [] { ASSERT_TRUE(SendEndingRequest()); });
    loop.SingleShot(10s, [&] { loop.Quit(2); });  // the request never came
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_TRUE(got.Ending);
    EXPECT_FALSE(got.Show);
    platform::EndingDone();
    platform::GiveBackEndingSignals();
}

#ifndef _WIN32
TEST(EndingSignals, AShowRequestIsToldApartFromAnEndingOne) {
    ASSERT_TRUE(platform::TakeShowRequests());
    platform::DiscardPendingSignals();
    ASSERT_EQ(::raise(SIGUSR1), 0);
    const platform::PendingSignals got = platform::TakePendingSignals();
    EXPECT_TRUE(got.Show);
    EXPECT_FALSE(got.Ending);
    EXPECT_FALSE(platform::TakePendingSignals().Show);
}
#endif

}  // namespace
