// Start-up with a big traffic log: from Main's first step to the running tray
// icon and timer, and the first volume-left query that the first tick runs.
//
//   ./startup_bench                    (offscreen, or under Xvfb with a tray:)
//   xvfb-run -a sh -c 'trayer & sleep 1; ./startup_bench'
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <cstdio>
#include <memory>

#include "live/Forms.h"
#include "live/Tray.h"
#include "live/WindowOps.h"
#include "platform/gui/MessageBox.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "startup/gui/MainMdl.h"
#include "store/Quota.h"
#include "store/TrafficDb.h"
#include "support/Fixtures.h"

namespace {

constexpr int kLogRows = 1000000;

// One program folder whose Log holds a million rows, one a minute, ending now.
fixtures::TempProgramFolder& BigFolder() {
    static std::unique_ptr<fixtures::TempProgramFolder> folder = [] {
        auto made = std::make_unique<fixtures::TempProgramFolder>();
        const QDateTime first = QDateTime::currentDateTime().addSecs(-60LL * kLogRows);
        made->FillLog(kLogRows, first, 60);
        return made;
    }();
    return *folder;
}

void TakeDown() {
    RemoveTrayIcon();
    UnhookWindow();
    UnloadAllForms();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void BM_StartUpToRunningTray(benchmark::State& bench) {
    fixtures::TempProgramFolder& folder = BigFolder();
    bool trayShown = false;
    // The process's first start also loads fonts, styles and the platform's
    // tray connection; it is what a user waits for.
    static double firstStartMs = -1;
    for (auto _ : bench) {
        QElapsedTimer clock;
        clock.start();
        const bool started = Main({}, folder.Folder());
        const double elapsedMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        bench.PauseTiming();
        if (firstStartMs < 0) firstStartMs = elapsedMs;
        if (!started) {
            bench.SkipWithError("start-up failed");
            break;
        }
        trayShown = TrayIconShown();
        TakeDown();
        bench.ResumeTiming();
    }
    bench.counters["tray"] = trayShown ? 1 : 0;
    bench.counters["log_rows"] = kLogRows;
    bench.counters["first_start_ms"] = firstStartMs;
}
BENCHMARK(BM_StartUpToRunningTray)->Unit(benchmark::kMillisecond)->Iterations(20);

// The logged-volume query over the whole table, as the first tick after
// start-up (and after every save) runs it.
void BM_FirstVolumeLeftQuery(benchmark::State& bench) {
    fixtures::TempProgramFolder& folder = BigFolder();
    State().AppFolder = folder.Folder().toStdString();
    State().ConnectionString = TrafficConnectionString(folder.Folder().toStdString());
    for (auto _ : bench) {
        double cache = 0;
        benchmark::DoNotOptimize(ReadQuota(5000000.0, 3650, "0", cache, 1).Text);
        if (cache == 0) bench.SkipWithError("no logged volume found");
    }
}
BENCHMARK(BM_FirstVolumeLeftQuery)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Bytewell"));
    QApplication::setApplicationName(QStringLiteral("Bytewell"));
    QApplication::setQuitOnLastWindowClosed(false);
    platform::SetMessageHandler(
        [](platform::MsgIcon, const QString& title, const QString& text, platform::MsgButtons) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(title), qPrintable(text));
            return platform::MsgAnswer::Ok;
        });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
