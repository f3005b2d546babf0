// The traffic store with a big history: 1,000,000 Log rows.
//
//   BM_SaveSession           one session save (marker delete, row insert,
//                            commit to disk); goal at most 20 ms
//   BM_QuotaQuery/...        the quota's logged-volume sum over a 30-day
//                            window, with the connection opened and closed as
//                            the quota does it, and on an open connection;
//                            goal at most 5 ms
//
// The argument is the spacing of the rows in seconds: 300 puts 8,640 rows in
// the window (ten years of history), 30 puts 86,400 there.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <map>
#include <memory>
#include <stdexcept>

#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "store/TrafficDb.h"
#include "support/Fixtures.h"

namespace {

constexpr int kRows = 1'000'000;
const std::string kQuotaQuery = std::string(
    "select sum(BytesSent+BytesRcvd)/(1024*1024.0) as loggedVolume from Log "
    "where DateAndTimeStart > ?");

// One filled database per row spacing, kept for the whole run.
struct BigHistory {
    std::unique_ptr<fixtures::TempProgramFolder> folder;
    QDateTime last;
};

BigHistory& History(int stepSeconds) {
    static std::map<int, BigHistory> histories;
    BigHistory& h = histories[stepSeconds];
    if (!h.folder) {
        h.folder = std::make_unique<fixtures::TempProgramFolder>();
        const QDateTime first = fixtures::At("2015-01-01 00:00:00");
        h.folder->FillLog(kRows, first, stepSeconds);
        h.last = first.addSecs(static_cast<qint64>(kRows) * stepSeconds);
    }
    State().ConnectionString = TrafficConnectionString(h.folder->Folder().toStdString());
    return h;
}

void BM_SaveSession(benchmark::State& bench) {
    BigHistory& h = History(300);
    fixtures::FixedClock clock(h.last.addSecs(60));
    MonitorState& s = State();
    s.SessionStart = ToLocalDateTime(h.last);
    for (auto _ : bench) {
        bench.PauseTiming();
        {
            platform::DbConnection db = OpenTrafficDb();
            InsertRunMarker(db);
        }
        clock.Advance(60);
        s.SentTotal += 150'000;
        s.RecvTotal += 2'500'000;
        s.AvgDown = 41.6667;
        bench.ResumeTiming();
        if (!SaveSession()) throw std::runtime_error("the save failed");
    }
    h.last = clock.Now();
}
BENCHMARK(BM_SaveSession)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_QuotaQueryOpenAndClose(benchmark::State& bench) {
    BigHistory& h = History(static_cast<int>(bench.range(0)));
    const std::string windowStart = DbDateText(ToLocalDateTime(h.last.addDays(-30)));
    double logged = 0;
    for (auto _ : bench) {
        platform::DbConnection db = OpenTrafficDb();
        platform::DbRecordset rs = db.OpenRecordset(kQuotaQuery, {windowStart});
        logged = rs.Field("loggedVolume").ToDouble();
        benchmark::DoNotOptimize(logged);
    }
    bench.counters["MB"] = logged;
}
BENCHMARK(BM_QuotaQueryOpenAndClose)->Arg(300)->Arg(30)->Unit(benchmark::kMillisecond);

void BM_QuotaQueryOnOpenConnection(benchmark::State& bench) {
    BigHistory& h = History(static_cast<int>(bench.range(0)));
    const std::string windowStart = DbDateText(ToLocalDateTime(h.last.addDays(-30)));
    platform::DbConnection db = OpenTrafficDb();
    for (auto _ : bench) {
        platform::DbRecordset rs = db.OpenRecordset(kQuotaQuery, {windowStart});
        benchmark::DoNotOptimize(rs.RecordCount());
    }
}
BENCHMARK(BM_QuotaQueryOnOpenConnection)->Arg(300)->Arg(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
