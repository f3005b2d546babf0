// What keeping the session journal costs: one write of the journal as the
// tick makes it every 30 seconds, on a real database file, in process CPU
// time (user and system, the fsyncs' own work included) and in wall time.
//
//   ./journal_bench
#include <benchmark/benchmark.h>
#include <time.h>

#include <QCoreApplication>

#include "startup/MonitorState.h"
#include "store/Journal.h"
#include "support/Fixtures.h"

namespace {

void BM_JournalWrite(benchmark::State& bench) {
    fixtures::TempProgramFolder folder;
    fixtures::FixedClock clock(fixtures::At(QStringLiteral("2026-05-20 14:00:00")));
    MonitorState& s = State();
    s.SessionStart = fixtures::LocalAt(QStringLiteral("2026-05-20 13:00:00"));
    s.RecvBase = 1000;
    s.SentBase = 500;
    s.Counted = {{2, "eth0", 1000, 500}, {3, "wlan0", 0, 0}};
    for (auto _ : bench) {
        s.RecvTotal += 1500;
        s.Counted[0].In += 1500;
        s.JournalDue = true;
        JournalTick();
        clock.Advance(30);
    }
}
BENCHMARK(BM_JournalWrite)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
