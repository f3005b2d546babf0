// Bytes lost per kill: the real headless program counting steady traffic in a
// network namespace of its own, killed with SIGKILL at random moments and
// started again, again and again; at the end the log is compared with the
// kernel's counters. With --foreign every journal left behind is made to look
// as if an earlier boot wrote it, so each kill loses what followed the
// journal's last write (at most 30 seconds of traffic).
//
//   sudo build/bench/monitor/crash_bench [kills, default 12] [--foreign]
//
// Needs root (network namespaces).
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <optional>
#include <random>

#include "platform/IfTable.h"
#include "support/Fixtures.h"
#include "support/portable/Netns.h"

namespace {

constexpr std::uint16_t kPort = 47031;

struct Totals {
    qlonglong Sent = 0;
    qlonglong Rcvd = 0;
};

Totals Kernel(const std::string& ns) {
    fixtures::InNamespace in(ns);
    std::vector<platform::IfRow> rows;
    Totals t;
    if (!in.Entered() || !platform::ReadKernelIfTable(rows)) return t;
    for (const platform::IfRow& row : rows) {
        t.Sent += static_cast<qlonglong>(row.OutOctets);
        t.Rcvd += static_cast<qlonglong>(row.InOctets);
    }
    return t;
}

Totals Logged(const fixtures::TempProgramFolder& folder) {
    Totals t;
    for (const fixtures::LogRow& row : folder.LogRows()) {
        t.Sent += row.Sent;
        t.Rcvd += row.Rcvd;
    }
    return t;
}

std::optional<Totals> JournalBases(const fixtures::TempProgramFolder& folder) {
    try {
        platform::DbConnection db = folder.Connect();
        platform::DbRecordset j = db.OpenRecordset("select * from SessionJournal");
        if (j.IsEOF()) return std::nullopt;
        return Totals{ToVariant(j.Field("SentBase")).toLongLong(),
                      ToVariant(j.Field("RecvBase")).toLongLong()};
    } catch (const DbError&) {
        return std::nullopt;
    }
}

bool Intact(const fixtures::TempProgramFolder& folder) {
    platform::DbConnection db = folder.Connect();
    return db.OpenRecordset("PRAGMA integrity_check").Field("integrity_check").ToText() == "ok";
}

void Start(QProcess& monitor, const std::string& ns, const QString& program,
           const fixtures::TempProgramFolder& folder) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), folder.HomeFolder());
    monitor.setProcessEnvironment(environment);
    monitor.start(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("exec"),
                                         QString::fromStdString(ns), program, QStringLiteral("--headless")});
    monitor.waitForStarted(5000);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int kills = 12;
    bool foreign = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--foreign") {
            foreign = true;
        } else {
            kills = std::max(1, QByteArray(argv[i]).toInt());
        }
    }
    if (::geteuid() != 0) {
        std::fprintf(stderr, "crash_bench needs root for its network namespaces\n");
        return 1;
    }
    fixtures::VethPair pair;
    if (!pair.Create()) {
        std::fprintf(stderr, "cannot make a veth pair\n");
        return 1;
    }
    std::optional<fixtures::Socket> receiver;
    {
        fixtures::InNamespace inB(pair.B());
        receiver.emplace(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_in bound = fixtures::Address(fixtures::kAddressB, kPort);
        ::bind(receiver->Fd(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound);
    }
    fixtures::TempProgramFolder folder;
    folder.ClearLog();
    const QString program = folder.CopyProgram();

    fixtures::SteadyTraffic traffic(pair.A(), kPort);
    QThread::msleep(200);
    std::mt19937 random(20261220);
    // Lifetimes up to 45 s with --foreign, so some runs outlive a journal
    // write; a few seconds otherwise.
    std::uniform_int_distribution<int> lifetime(300, foreign ? 45000 : 3000);

    QElapsedTimer clock;
    clock.start();
    QProcess monitor;
    Start(monitor, pair.A(), program, folder);
    QElapsedTimer wait;
    wait.start();
    std::optional<Totals> base;
    while (!(base = JournalBases(folder)) && wait.elapsed() < 15000) QThread::msleep(20);
    if (!base) {
        std::fprintf(stderr, "the monitor took no first sample\n");
        return 1;
    }
    int broken = 0;
    for (int k = 0; k < kills; ++k) {
        QThread::msleep(static_cast<unsigned long>(lifetime(random)));
        ::kill(static_cast<pid_t>(monitor.processId()), SIGKILL);
        monitor.waitForFinished(5000);
        if (!Intact(folder)) ++broken;
        // The next start cannot add what followed the journal's last write.
        if (foreign)
            folder.Execute(QStringLiteral("update SessionJournal set BootId='an earlier boot'"));
        Start(monitor, pair.A(), program, folder);
    }
    QThread::msleep(1500);
    traffic.Stop();
    QThread::msleep(1200);
    ::kill(static_cast<pid_t>(monitor.processId()), SIGTERM);
    monitor.waitForFinished(15000);
    const double seconds = clock.elapsed() / 1000.0;

    const Totals kernel = Kernel(pair.A());
    const Totals logged = Logged(folder);
    const qlonglong counted = (kernel.Sent - base->Sent) + (kernel.Rcvd - base->Rcvd);
    const qlonglong lost = counted - (logged.Sent + logged.Rcvd);
    std::printf("%s: %d kills over %.0f s, traffic %.0f bytes/s\n",
                foreign ? "journal from another boot at every start" : "same boot", kills, seconds,
                counted / seconds);
    std::printf("kernel counted %lld bytes, Log holds %lld: lost %lld bytes, %.1f bytes per kill",
                counted, logged.Sent + logged.Rcvd, lost, double(lost) / kills);
    if (foreign) std::printf(" (%.2f s of traffic per kill)", lost / (counted / seconds) / kills);
    std::printf("\nintegrity_check after every kill: %s\n",
                broken == 0 ? "ok" : "FAILED for some kills");
    return broken == 0 ? 0 : 1;
}
