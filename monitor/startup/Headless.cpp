#include "startup/Headless.h"

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>
#include <csignal>
#include <exception>

#include "count/Count.h"
#include "platform/EndingSignals.h"
#include "startup/MonitorState.h"
#include "startup/OneCounter.h"
#include "startup/ProgramName.h"
#include "startup/StartUp.h"
#include "startup/Trace.h"
#include "store/Quota.h"
#include "store/TrafficDb.h"

namespace {

constexpr int kTickMs = 500;
// After start-up, the memory the ticks do not need is given back once.
constexpr int kTrimAfterMs = 3000;

// The run's timer, and what the windowed monitor keeps in its window
// between ticks.
struct HeadlessRun {
    QTimer timer;
    // The colour the window's label would have: none of the quota colours
    // at first, so the first reading warns of nothing.
    std::uint32_t colour = 0;
    bool ended = false;
};

// The warning the window's label colour and sound carry, as a line: when the
// window would play its warning sound (with sounds on), once per drop.
void ReportQuota(HeadlessRun& run, const QuotaReading& quota, QTextStream& err) {
    if (!WarningSoundFor(run.colour, quota, true).isEmpty()) {
        err << ProgramName() << ": " << quota.Text << '\n';
        err.flush();
    }
    if (quota.Level != QuotaLevel::None) run.colour = quota.Colour();
}

void Tick(HeadlessRun& run, QTextStream& err) {
    try {
        TickInput input;
        input.IntervalMs = run.timer.interval();
        input.Save = [&run] { return SaveWithTimerOff(run.timer); };
        const TickCount count = CountTick(input);
        if (count.Quota) ReportQuota(run, *count.Quota, err);
    } catch (const std::exception& e) {
        WriteTrace(QStringLiteral(": Tick failed: ") + QString::fromLocal8Bit(e.what()));
    }
}

void End(HeadlessRun& run) {
    if (run.ended) return;
    run.ended = true;
    WriteTrace(QStringLiteral(": Headless monitor ending"));
    run.timer.stop();
    try {
        SaveSession(AfterSave::EndOfRun);
    } catch (const std::exception& e) {
        WriteTrace(QStringLiteral(": Saving the session failed: ") +
                   QString::fromLocal8Bit(e.what()));
    }
    platform::ReleaseEndingSignals();
    QCoreApplication::quit();
}

}  // namespace

int RunHeadless(const QStringList& arguments, const QString& appFolder, QTextStream& err) {
    PrepareRun(arguments, appFolder);
    const CounterClaim claim = ClaimCounting(appFolder, CounterKind::Headless);
    if (!claim.Held) {
        err << claim.Refusal() << '\n';
        err.flush();
        return claim.Failed() ? 1 : kExitAnotherCounts;
    }
    // Only a windowed monitor has a window to show when a second start asks.
    std::signal(SIGUSR1, SIG_IGN);
    // A signal that comes while the store opens ends the run as soon as the
    // event loop runs.
    HeadlessRun run;
    platform::CatchEndingSignals([&run] { End(run); });
    try {
        OpenTrafficStore();
    } catch (const std::exception& e) {
        platform::ReleaseEndingSignals();
        err << ProgramName() << ": Database Init Error! " << QString::fromLocal8Bit(e.what())
            << '\n';
        err.flush();
        return 1;
    }

    run.timer.setInterval(kTickMs);
    QObject::connect(&run.timer, &QTimer::timeout, [&run, &err] { Tick(run, err); });
    run.timer.start();
    QTimer::singleShot(kTrimAfterMs, GiveBackIdleMemory);
    WriteTrace(QStringLiteral(": Init Done"));
    const int code = QCoreApplication::exec();
    End(run);
    return code;
}
