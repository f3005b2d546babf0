// One sampling tick with the monitor window hidden, as it runs twice a second
// the whole day: a 20-interface table, every interface counting and moving.
//
//   ./tick_bench                       (offscreen unless QT_QPA_PLATFORM says otherwise)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QTimer>
#include <memory>

#include "count/Count.h"
#include "graph/Throughput.h"
#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tick.h"
#include "options/FrmOptions.h"
#include "platform/IfTable.h"
#include "startup/MonitorState.h"
#include "support/Fixtures.h"

namespace {

constexpr int kInterfaces = 20;

// A table whose counters grow by a few kilobytes per read in all, so every tick is
// active on both sides and never reaches a session boundary while measured.
class MovingTable {
  public:
    MovingTable() {
        for (int i = 0; i < kInterfaces; ++i) {
            rows_.push_back({static_cast<std::uint32_t>(i + 1),
                             "eth" + std::to_string(i), 1000000ull * (i + 1),
                             500000ull * (i + 1)});
        }
    }
    bool Read(std::vector<platform::IfRow>& rows) {
        for (auto& row : rows_) {
            row.InOctets += 100 + (step_ % 7) * 10;
            row.OutOctets += 30 + (step_ % 5) * 2;
        }
        ++step_;
        rows = rows_;
        return true;
    }

  private:
    std::vector<platform::IfRow> rows_;
    std::uint64_t step_ = 0;
};

class TickSetup {
  public:
    explicit TickSetup(bool volumeLeft)
        : clock_(fixtures::At(QStringLiteral("2026-05-20 14:00:00"))) {
        platform::SetIfTableSource(
            [this](std::vector<platform::IfRow>& rows) { return table_.Read(rows); });
        FrmMain& form = MainForm();
        form.TmrCheckit->stop();
        form.hide();
        form.SetHeight(1560);
        form.DownGraph->SetMax(5);
        form.UpGraph->SetMax(5);
        FrmOptions& options = OptionsForm();
        options.LstAdapters->clear();
        options.Chkkbits->setChecked(false);
        options.ChkWhatsleft->setChecked(volumeLeft);
        State().MaxMB = 50000;
        State().PeriodLength = 30;
        State().LoggedVolumeCache = 1234.5;
        // The first tick builds the adapter list from the database.
        TickMonitor();
    }
    ~TickSetup() { platform::SetIfTableSource({}); }
    TickSetup(const TickSetup&) = delete;
    TickSetup& operator=(const TickSetup&) = delete;

  private:
    fixtures::TempProgramFolder folder_;
    fixtures::FixedClock clock_;
    MovingTable table_;
};

void RunTicks(benchmark::State& bench, bool volumeLeft) {
    TickSetup setup(volumeLeft);
    if (OptionsForm().LstAdapters->count() != kInterfaces) {
        bench.SkipWithError("the adapter list was not built");
        return;
    }
    for (auto _ : bench) TickMonitor();
    if (State().LoggedVolumeCache == 0)
        bench.SkipWithError("a session boundary fell into the measurement");
    bench.counters["interfaces"] = kInterfaces;
}

void BM_TickHidden(benchmark::State& bench) { RunTicks(bench, false); }
BENCHMARK(BM_TickHidden)->Unit(benchmark::kMicrosecond);

void BM_TickHiddenWithVolumeLeft(benchmark::State& bench) { RunTicks(bench, true); }
BENCHMARK(BM_TickHiddenWithVolumeLeft)->Unit(benchmark::kMicrosecond);

// The whole tick on this machine's own kernel table.
void BM_TickKernelTable(benchmark::State& bench) {
    fixtures::TempProgramFolder folder;
    fixtures::FixedClock clock(fixtures::At(QStringLiteral("2026-05-20 14:00:00")));
    platform::SetIfTableSource({});
    MainForm().TmrCheckit->stop();
    MainForm().hide();
    OptionsForm().LstAdapters->clear();
    OptionsForm().ChkWhatsleft->setChecked(false);
    TickMonitor();
    for (auto _ : bench) TickMonitor();
    bench.counters["interfaces"] = OptionsForm().LstAdapters->count();
}
BENCHMARK(BM_TickKernelTable)->Unit(benchmark::kMicrosecond);

// The kernel's own table, read as a tick without a replaced source reads it.
void BM_ReadKernelIfTable(benchmark::State& bench) {
    std::vector<platform::IfRow> rows;
    for (auto _ : bench) {
        if (!platform::ReadKernelIfTable(rows)) {
            bench.SkipWithError("no kernel table");
            break;
        }
        benchmark::DoNotOptimize(rows.data());
    }
    bench.counters["interfaces"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_ReadKernelIfTable)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Bytewell"));
    QApplication::setApplicationName(QStringLiteral("Bytewell"));
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
