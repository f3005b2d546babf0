#include "startup/Headless.h"

#include <chrono>
#include <csignal>
#include <exception>

#include "count/Count.h"
#include "platform/EventLoop.h"
#include "platform/PendingSignals.h"
#include "startup/MonitorState.h"
#include "startup/OneCounter.h"
#include "startup/ProgramName.h"
#include "startup/StartUp.h"
#include "startup/Trace.h"
#include "store/Quota.h"
#include "store/TrafficDb.h"

namespace {

constexpr std::chrono::milliseconds kTick{500};
// After start-up, the memory the ticks do not need is given back once.
constexpr std::chrono::milliseconds kTrimAfter{3000};

// The run's plain event loop (a timer and the pending-signal handle: Qt's
// event loop is not run), and what the windowed monitor keeps in its window
// between ticks.
struct HeadlessRun {
    platform::EventLoop loop;
    int timer = 0;
    // The colour the window's label would have: none of the quota colours
    // at first, so the first reading warns of nothing.
    std::uint32_t colour = 0;
    bool ended = false;
    bool finalSaveFailed = false;
    std::FILE* err = nullptr;
};

// One line on err, written at once.
void Say(std::FILE* err, const std::string& line) {
    std::fputs(line.c_str(), err);
    std::fputc('\n', err);
    std::fflush(err);
}

// The same, after the program's name.
void SayAsProgram(std::FILE* err, const std::string& line) {
    Say(err, ProgramName() + ": " + line);
}

// The warning the window's label colour and sound carry, as a line: when the
// window would play its warning sound (with sounds on), once per drop.
void ReportQuota(HeadlessRun& run, const QuotaReading& quota) {
    if (!WarningSoundFor(run.colour, quota, true).empty()) SayAsProgram(run.err, quota.Text);
    if (quota.Level != QuotaLevel::None) run.colour = quota.Colour();
}

void Tick(HeadlessRun& run) {
    try {
        TickInput input;
        input.IntervalMs = static_cast<int>(kTick.count());
        input.Save = [&run] { return SaveWithTimerOff(run.loop, run.timer); };
        const TickCount count = CountTick(input);
        if (count.Quota) ReportQuota(run, *count.Quota);
        if (count.WriteFailure) SayAsProgram(run.err, *count.WriteFailure);
    } catch (const std::exception& e) {
        WriteTrace(std::string(": Tick failed: ") + e.what());
    }
}

void End(HeadlessRun& run) {
    if (run.ended) return;
    run.ended = true;
    WriteTrace(": Headless monitor ending");
    run.loop.StopTimer(run.timer);
    bool saved = false;
    try {
        saved = SaveSession(AfterSave::EndOfRun);
    } catch (const std::exception& e) {
        NoteWriteFailure(e.what());
        WriteTrace(std::string(": Saving the session failed: ") + e.what());
    }
    // The journal written before keeps the session for the next start.
    if (!saved) {
        run.finalSaveFailed = true;
        SayAsProgram(run.err, "the session could not be saved at the end: " + State().WriteFailure +
                                  " The next start logs it from the journal.");
    }
    platform::GiveBackEndingSignals();
    platform::EndingDone();
    run.loop.Quit(0);
}

}  // namespace

int RunHeadless(const std::vector<std::string>& arguments, const std::string& appFolder,
                std::FILE* err) {
    PrepareRun(arguments, appFolder);
    const CounterClaim claim = ClaimCounting(appFolder, CounterKind::Headless);
    if (!claim.Held) {
        Say(err, claim.Refusal());
        return claim.Failed() ? 1 : kExitAnotherCounts;
    }
    // Only a windowed monitor has a window to show when a second start asks.
#ifdef SIGUSR1
    std::signal(SIGUSR1, SIG_IGN);
#endif
    // A signal that comes while the store opens ends the run as soon as the
    // event loop runs.
    HeadlessRun run;
    run.err = err;
    platform::TakeEndingSignals();
    // What came before is of no run that is still going.
    platform::DiscardPendingSignals();
    run.loop.Watch(platform::PendingSignalsHandle(), [&run] {
        if (platform::TakePendingSignals().Ending) End(run);
    });
    try {
        OpenTrafficStore();
    } catch (const std::exception& e) {
        platform::GiveBackEndingSignals();
        SayAsProgram(err, std::string("Database Init Error! ") + e.what());
        return 1;
    }

    run.timer = run.loop.StartTimer(kTick, [&run] { Tick(run); });
    run.loop.SingleShot(kTrimAfter, GiveBackIdleMemory);
    WriteTrace(": Init Done");
    const int code = run.loop.Run();
    End(run);
    return run.finalSaveFailed ? 1 : code;
}
