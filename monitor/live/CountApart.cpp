#include "live/CountApart.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "count/Count.h"
#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/IdleMemory.h"
#include "live/Tick.h"
#include "live/Tray.h"
#include "live/WindowOps.h"
#include "startup/Trace.h"
#include "store/Quota.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Long enough for a hidden window's last paint and a closing menu's fade.
constexpr int kSettleMs = 3000;
// The bars counted apart before the graphs take them (about eight and a
// half minutes of ticks): the list stays short, and the window's thread
// wakes that seldom.
constexpr std::size_t kMostBarsApart = 1024;

// How the count goes apart: when its first tick is due, the timer's
// interval, and what the window shows of the volume left (so a tick knows
// whether its reading would change it).
struct ApartStart {
    Clock::time_point Due;
    int IntervalMs = 500;
    std::uint32_t Colour = 0;
    bool NothingLeft = false;
    // Asks the window's thread to take the count back; called on the
    // counting thread.
    std::function<void()> Wake;
};

// The thread that counts apart. It is made the first time the count goes
// apart and then waits, parked, between the times it counts. While it
// counts, it alone touches the core; the window's thread waits for it to
// park before it touches the core again.
class ApartCounter {
  public:
    ApartCounter() = default;
    ApartCounter(const ApartCounter&) = delete;
    ApartCounter& operator=(const ApartCounter&) = delete;
    ~ApartCounter() { Quit(); }

    void Begin(ApartStart start) {
        std::unique_lock lock(mutex_);
        start_ = std::move(start);
        due_ = start_.Due;
        counted_ = CountedApart{};
        counted_.Bars.reserve(kMostBarsApart);
        phase_ = Phase::Counting;
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        changed_.notify_all();
    }

    // Waits until the thread is parked (a tick being counted ends first) and
    // returns what it counted, and when its next tick was due.
    CountedApart End(Clock::time_point& due) {
        std::unique_lock lock(mutex_);
        if (phase_ == Phase::Counting) phase_ = Phase::Stopping;
        changed_.notify_all();
        changed_.wait(lock, [this] { return phase_ == Phase::Parked || phase_ == Phase::Gone; });
        due = due_;
        return std::exchange(counted_, CountedApart{});
    }

    void Quit() {
        {
            std::unique_lock lock(mutex_);
            phase_ = Phase::Quitting;
            changed_.notify_all();
        }
        if (thread_.joinable()) thread_.join();
    }

  private:
    enum class Phase { Parked, Counting, Stopping, Quitting, Gone };

    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return phase_ != Phase::Parked; });
            if (phase_ == Phase::Quitting) break;
            if (phase_ == Phase::Stopping) {
                Park();
                continue;
            }
            if (changed_.wait_until(lock, due_, [this] { return phase_ != Phase::Counting; }))
                continue;
            lock.unlock();
            const bool seen = TickOnce();
            lock.lock();
            if (seen && phase_ == Phase::Counting) {
                Park();
                const std::function<void()> wake = start_.Wake;
                lock.unlock();
                if (wake) wake();
                lock.lock();
            }
        }
        phase_ = Phase::Gone;
        changed_.notify_all();
    }

    void Park() {
        phase_ = Phase::Parked;
        changed_.notify_all();
    }

    // Whether the window would show something new of this reading of the
    // volume left: its colour, a warning sound or a notice.
    bool QuotaSeen(const QuotaReading& quota) const {
        return quota.Level != QuotaLevel::None &&
               (quota.Colour() != start_.Colour || quota.NothingLeft != start_.NothingLeft);
    }

    // One tick, as the window's timer runs it; true when the window must
    // show what it counted.
    bool TickOnce() {
        const milliseconds interval(start_.IntervalMs);
        bool restarted = false;
        TickInput input;
        input.IntervalMs = start_.IntervalMs;
        // A save never overlaps a tick, and the cadence starts afresh after it.
        input.Save = [this, &restarted, interval] {
            const bool saved = SaveSessionTraced();
            due_ = Clock::now() + interval;
            restarted = true;
            return saved;
        };
        bool seen = false;
        try {
            TickCount count = CountTick(input);
            counted_.Bars.push_back(count);
            if (count.Received >= 0) counted_.Received = count.Received;
            if (count.Sent >= 0) counted_.Sent = count.Sent;
            seen = count.AdaptersRebuilt || count.WriteFailure ||
                   (count.Quota && QuotaSeen(*count.Quota)) ||
                   counted_.Bars.size() >= kMostBarsApart;
            counted_.Last = std::move(count);
        } catch (const std::exception& e) {
            WriteTrace(std::string(": Tick failed: ") + e.what());
        } catch (...) {
            WriteTrace(": Tick failed.");
        }
        if (!restarted) {
            // The cadence holds; ticks missed while the machine was busy are
            // dropped rather than made in a burst.
            due_ += interval;
            const Clock::time_point now = Clock::now();
            if (due_ <= now) due_ += ((now - due_) / interval + 1) * interval;
        }
        return seen;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    Phase phase_ = Phase::Parked;
    std::thread thread_;
    // The counting thread's own while it counts; the window's thread's while
    // it is parked.
    ApartStart start_;
    Clock::time_point due_;
    CountedApart counted_;
};

struct Apart {
    ApartCounter counter;
    bool apart = false;
    bool takingBack = false;
    QObject* watch = nullptr;
    // Tries to count apart, a while after the last window hid.
    QTimer* settle = nullptr;
    // The window's timer takes up the cadence of the ticks counted apart.
    QTimer* resume = nullptr;
};

Apart& TheApart() {
    static Apart apart;
    return apart;
}

void TryCountApart() {
    Apart& apart = TheApart();
    if (apart.apart || !MainFormLoaded() || ShutDownDone()) return;
    FrmMain& form = MainForm();
    QTimer& timer = *form.TmrCheckit;
    // Only the ticks of a counting monitor that nobody looks at, in a tray
    // that asks for the tip when it shows it.
    if (!timer.isActive() || AnyWindowShown() || !TrayTipCanWaitNow()) return;
    const int remaining = std::max(0, timer.remainingTime());
    ApartStart start;
    start.Due = Clock::now() + milliseconds(remaining);
    start.IntervalMs = timer.interval();
    start.Colour = form.WhatsLeftColour();
    start.NothingLeft = form.NothingLeftShown();
    QObject* watch = apart.watch;
    start.Wake = [watch] {
        QMetaObject::invokeMethod(watch, [] { TakeBackTheCount(); }, Qt::QueuedConnection);
    };
    timer.stop();
    apart.counter.Begin(std::move(start));
    apart.apart = true;
}

void ResumeTheTimer() {
    if (!MainFormLoaded() || ShutDownDone()) return;
    QTimer& timer = *MainForm().TmrCheckit;
    if (timer.isActive()) return;
    timer.start();
    TickMonitor();
}

// Every event for the program's objects on the window's thread takes the
// count back before it is handled; a window that hides starts the settling
// time.
class ApartWatch : public QObject {
  public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        Apart& apart = TheApart();
        if (apart.apart) TakeBackTheCount();
        if (event->type() == QEvent::Hide && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->isWindow())
            apart.settle->start();
        return false;
    }
};

}  // namespace

bool CountingApart() { return TheApart().apart; }

void TakeBackTheCount() {
    Apart& apart = TheApart();
    if (!apart.apart || apart.takingBack) return;
    apart.takingBack = true;
    Clock::time_point due;
    const CountedApart counted = apart.counter.End(due);
    apart.apart = false;
    if (MainFormLoaded() && !ShutDownDone()) {
        const auto left = std::chrono::ceil<milliseconds>(due - Clock::now()).count();
        apart.resume->start(static_cast<int>(std::clamp<long long>(left, 0, 24LL * 3600 * 1000)));
        ShowCountedApart(counted);
    }
    apart.takingBack = false;
    apart.settle->start();
}

void CountApartWhenHidden() {
    Apart& apart = TheApart();
    if (apart.watch) return;
    apart.watch = new ApartWatch(qApp);
    apart.settle = new QTimer(apart.watch);
    apart.settle->setSingleShot(true);
    apart.settle->setInterval(kSettleMs);
    QObject::connect(apart.settle, &QTimer::timeout, TryCountApart);
    apart.resume = new QTimer(apart.watch);
    apart.resume->setSingleShot(true);
    apart.resume->setTimerType(Qt::PreciseTimer);
    QObject::connect(apart.resume, &QTimer::timeout, ResumeTheTimer);
    qApp->installEventFilter(apart.watch);
    // The focus also leaves the program when its last window goes, for
    // windows that another program hid or closed.
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, apart.settle,
                     [](QWindow* window) {
                         if (!window) TheApart().settle->start();
                     });
    // The thread stops before the application object goes.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, apart.watch, [] {
        TakeBackTheCount();
        TheApart().counter.Quit();
    });
    apart.settle->start();
}
