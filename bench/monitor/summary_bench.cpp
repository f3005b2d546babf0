// The summaries of a long history: 10,000, 100,000 and 1,000,000 Log rows
// spread over three years (2024-01-01 to 2027-01-05).
//
//   BM_FillChart/<summary>/<rows>   the statistics window's FillChart for each
//                                   of the eight summaries (offscreen window,
//                                   connection opened and closed as it does)
//   BM_ReadSummary/<summary>/<rows> the core part of it, without the window
//   BM_Export/<view>/<rows>         "Bytewell --export <view> FILE" inside the
//                                   process: read-only open, every row as CSV,
//                                   the file written whole and renamed
//   BM_FromLog/<query>/<rows>       the same summaries summed from Log itself,
//                                   as the views did before the per-day
//                                   summary: queries 0-3 the window's volume
//                                   fills, 4-7 the four exports
//   BM_ClearLog/<rows>              "Clear Database": every row deleted, the
//                                   summary kept in step row by row
//   BM_SummaryOverYears/<summary>/<years>
//                                   ReadSummary (connection included) over 1
//                                   and 10 years of days, four sessions a
//                                   day, ending today
//
// Goal: every FillChart and every export at most 50 ms at 1,000,000 rows, and
// growing with the periods shown, not with the rows logged: each summary over
// 10 years at most 1.2 x the same summary over 1 year. The command line side
// by side with vnStat on the same days: bench/monitor/report_vs_vnstat.sh.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTextStream>
#include <map>
#include <memory>
#include <stdexcept>

#include "cli/CommandLine.h"
#include "live/Forms.h"
#include "platform/gui/MessageBox.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "stats/FrmStats.h"
#include "store/ClearLog.h"
#include "store/LogCsv.h"
#include "store/Statistics.h"
#include "store/TrafficDb.h"
#include "support/Fixtures.h"
#include "support/portable/SummariesFromLog.h"

namespace {

constexpr qint64 kThreeYears = 3LL * 365 * 86400;
const QDateTime kFirst = fixtures::At(QStringLiteral("2024-01-01 00:00:00"));

// The summaries as the views summed them before the per-day summary,
// straight from Log: 0-3 the window's volume fills, 4-7 the exports.
QString FromLog(int query, const QDate& firstDay) {
    const QString summary = QString::fromLatin1(fixtures::kSummariesFromLog[query % 4]);
    if (query >= 4) return summary;
    if (query == 0) {
        return QStringLiteral("SELECT * FROM (%1) WHERE DDate >= %2")
            .arg(summary, firstDay.toString(QStringLiteral("yyyyMMdd")));
    }
    return summary + QStringLiteral(" LIMIT 12");
}

// One filled database per row count, kept for the whole run, with the clock
// standing on the day of its last row.
struct History {
    std::unique_ptr<fixtures::TempProgramFolder> folder;
    QDateTime last;
};

fixtures::FixedClock& Clock() {
    static fixtures::FixedClock clock(kFirst);
    return clock;
}

History& HistoryOf(int rows) {
    static std::map<int, History> histories;
    History& h = histories[rows];
    if (!h.folder) {
        h.folder = std::make_unique<fixtures::TempProgramFolder>();
        const int step = static_cast<int>(kThreeYears / rows);
        h.folder->FillLog(rows, kFirst, step, 150'000, 2'500'000, 41.6667);
        h.last = kFirst.addSecs(static_cast<qint64>(rows - 1) * step);
    }
    State().ConnectionString = TrafficConnectionString(h.folder->Folder().toStdString());
    State().AppFolder = h.folder->Folder().toStdString();
    Clock().Set(h.last.addSecs(600));
    return h;
}

void BM_FillChart(benchmark::State& bench) {
    HistoryOf(static_cast<int>(bench.range(1)));
    const int summary = static_cast<int>(bench.range(0));
    FrmStats window;
    window.LstChartPeriod->blockSignals(true);
    window.LstChartPeriod->setCurrentIndex(summary);
    window.LstChartPeriod->blockSignals(false);
    for (auto _ : bench) window.FillChart();
}

void BM_ReadSummary(benchmark::State& bench) {
    History& h = HistoryOf(static_cast<int>(bench.range(1)));
    SummaryRequest request;
    request.summary = static_cast<Summary>(bench.range(0));
    request.today = platform::Date(h.last.date().year(), h.last.date().month(), h.last.date().day());
    int periods = 0;
    for (auto _ : bench) {
        platform::DbConnection db = OpenTrafficDb();
        periods = ReadSummary(db, request).RowCount();
        db.Close();
    }
    bench.counters["periods"] = periods;
}

void BM_Export(benchmark::State& bench) {
    History& h = HistoryOf(static_cast<int>(bench.range(1)));
    CommandLine command;
    command.Mode = CommandMode::Export;
    command.View = static_cast<int>(bench.range(0));
    command.File = (h.folder->HomeFolder() + QStringLiteral("/export.csv")).toStdString();
    const std::string folder = h.folder->Folder().toStdString();
    for (auto _ : bench) {
        std::string out;
        std::string err;
        // A failed export ends this benchmark with its reason; an exception
        // out of a benchmark would end the whole run, every later result lost.
        if (RunCommand(command, folder, out, err) != kExitOk) {
            bench.SkipWithError(err.c_str());
            break;
        }
    }
    bench.counters["bytes"] = static_cast<double>(QFile(QString::fromStdString(command.File)).size());
}

void BM_FromLog(benchmark::State& bench) {
    History& h = HistoryOf(static_cast<int>(bench.range(1)));
    const QDate first = h.last.date().addDays(-14);
    const std::string sql = FromLog(static_cast<int>(bench.range(0)), first).toStdString();
    int periods = 0;
    for (auto _ : bench) {
        platform::DbConnection db = OpenTrafficDb();
        periods = db.OpenRecordset(sql).RecordCount();
        db.Close();
    }
    bench.counters["periods"] = periods;
}

void BM_ClearLog(benchmark::State& bench) {
    History& h = HistoryOf(static_cast<int>(bench.range(0)));
    const QString copy = h.folder->HomeFolder() + QStringLiteral("/copy.mdb");
    for (auto _ : bench) {
        bench.PauseTiming();
        QFile::remove(copy);
        QFile::copy(h.folder->DatabasePath(), copy);
        bench.ResumeTiming();
        platform::DbConnection db;
        db.Open("Data Source=" + copy.toStdString());
        ClearLog(db);
        db.Close();
    }
}

// Years of days up to 2026-12-20, four sessions a day, one database per
// length; the clock stands on the last day.
History& YearsOf(int years) {
    static std::map<int, History> histories;
    History& h = histories[years];
    const QDateTime last = fixtures::At(QStringLiteral("2026-12-20 18:05:00"));
    if (!h.folder) {
        h.folder = std::make_unique<fixtures::TempProgramFolder>();
        const int sessions = years * 365 * 4;
        h.folder->FillLog(sessions, last.addSecs(-static_cast<qint64>(sessions - 1) * 21600), 21600,
                          150'000, 2'500'000, 41.6667);
        h.last = last;
    }
    State().ConnectionString = TrafficConnectionString(h.folder->Folder().toStdString());
    State().AppFolder = h.folder->Folder().toStdString();
    Clock().Set(h.last.addSecs(600));
    return h;
}

void BM_SummaryOverYears(benchmark::State& bench) {
    History& h = YearsOf(static_cast<int>(bench.range(1)));
    SummaryRequest request;
    request.summary = static_cast<Summary>(bench.range(0));
    request.today = platform::Date(h.last.date().year(), h.last.date().month(), h.last.date().day());
    int periods = 0;
    for (auto _ : bench) {
        platform::DbConnection db = OpenTrafficDb();
        periods = ReadSummary(db, request).RowCount();
        db.Close();
    }
    bench.counters["periods"] = periods;
}

void Sizes(benchmark::internal::Benchmark* b, int kinds) {
    for (int rows : {10'000, 100'000, 1'000'000})
        for (int kind = 0; kind < kinds; ++kind) b->Args({kind, rows});
}

BENCHMARK(BM_FillChart)->Apply([](auto* b) { Sizes(b, 8); }) -> Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSummary)->Apply([](auto* b) { Sizes(b, 8); }) -> Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export)->Apply([](auto* b) { Sizes(b, 4); }) -> Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromLog)
    ->Apply([](auto* b) { Sizes(b, 8); }) -> Unit(benchmark::kMillisecond) -> Iterations(5);
BENCHMARK(BM_SummaryOverYears)
    ->Apply([](auto* b) {
        for (int kind = 0; kind < 8; ++kind)
            for (int years : {1, 10}) b->Args({kind, years});
    })
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ClearLog)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Bytewell"));
    QApplication::setApplicationName(QStringLiteral("Bytewell"));
    platform::SetMessageHandler([](platform::MsgIcon, const QString&, const QString& text,
                                   platform::MsgButtons) -> platform::MsgAnswer {
        throw std::runtime_error(text.toStdString());
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    UnloadAllForms();
    return 0;
}
