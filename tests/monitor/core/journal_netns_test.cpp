// The real program under real traffic in a network namespace of its own:
// killed with SIGKILL at random moments and started again, it logs every
// byte the kernel counted; a journal from another boot costs only what
// followed its last write; a database locked through the exit's save keeps
// the session for the next start. (It waits on the program's ticks through
// /proc and moves between namespaces: Linux's alone.)
// core-test: portable
// core-test: linux

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/IfTable.h"
#include "support/portable/Netns.h"
#include "support/portable/Process.h"
#include "support/portable/ProgramFolder.h"

namespace {

using fixtures::InNamespace;

constexpr std::uint16_t kPort = 47011;

struct Totals {
    std::int64_t Sent = 0;
    std::int64_t Rcvd = 0;
    bool operator==(const Totals&) const = default;
};

void PrintTo(const Totals& t, std::ostream* out) {
    *out << "(sent " << t.Sent << ", received " << t.Rcvd << ")";
}

class JournalNetnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
        if (!fixtures::Ip({"netns", "list"})) GTEST_SKIP() << "ip netns is not available";
        if (!pair_.Create()) GTEST_SKIP() << "cannot make a veth pair between namespaces here";
        folder_.emplace();
        folder_->ClearLog();
        program_ = folder_->CopyProgram();
        ASSERT_FALSE(program_.empty());
    }
    void TearDown() override {
        monitor_.reset();
        traffic_.reset();
    }

    // The real program, in namespace A, on the folder's database.
    void Start() {
        monitor_.emplace();
        initDoneBefore_ = InitDoneCount();
        ASSERT_TRUE(monitor_->Start("ip", {"netns", "exec", pair_.A(), program_, "/debug"},
                                    {{"HOME", folder_->HomeFolder()},
                                     {"QT_QPA_PLATFORM", "offscreen"}}));
    }
    // The runs' "Init Done" lines in the trace, written once a run catches
    // the ending signals and its timer runs.
    std::size_t InitDoneCount() const {
        const std::string trace = folder_->TraceText();
        std::size_t count = 0;
        for (std::size_t at = trace.find(": Init Done"); at != std::string::npos;
             at = trace.find(": Init Done", at + 1))
            ++count;
        return count;
    }
    // Waits until the running program has started: an ending signal that
    // came earlier would end it unsaved, and its ticks would not yet run. A
    // loaded machine takes its time.
    void WaitUntilStarted() const {
        ASSERT_TRUE(fixtures::WaitUntil([&] { return InitDoneCount() > initDoneBefore_; }, 60000))
            << "the program did not finish starting";
    }
    // Waits until the running program has ticked that often.
    void WaitForTicks(int ticks) const {
        const long long pid = monitor_->Id();
        const long long sleeps = fixtures::VoluntarySleeps(pid);
        ASSERT_TRUE(fixtures::WaitUntil(
            [&] { return fixtures::VoluntarySleeps(pid) >= sleeps + ticks + 1; }, 20000))
            << "the program did not tick";
    }
    void Kill() {
        monitor_->Kill();
        ASSERT_FALSE(monitor_->Running());
        ExpectIntactDatabase();
    }
    void Stop() {
        WaitUntilStarted();
        if (HasFatalFailure()) return;
        monitor_->Signal(SIGTERM);
        ASSERT_TRUE(monitor_->WaitForExit(15000));
        EXPECT_TRUE(monitor_->ExitedNormally());
        EXPECT_EQ(monitor_->ExitCode(), 0) << monitor_->Errors();
        ExpectIntactDatabase();
    }
    void ExpectIntactDatabase() const {
        platform::DbConnection db = folder_->Connect();
        platform::DbRecordset check = db.OpenRecordset(std::string("PRAGMA integrity_check"));
        ASSERT_FALSE(check.IsEOF());
        EXPECT_EQ(check.Field("integrity_check").ToText(), "ok");
    }

    // The stored journal's fields (none when there is no journal).
    std::optional<platform::DbRecordset> Journal() const {
        platform::DbConnection db = folder_->Connect();
        platform::DbRecordset rs = db.OpenRecordset(std::string("select * from SessionJournal"));
        if (rs.IsEOF()) return std::nullopt;
        return rs;
    }
    // Waits for a journal other than the one given (its write time and
    // start), as a start or a tick writes it.
    std::string WaitForJournalOtherThan(const std::string& before) const {
        std::string now;
        EXPECT_TRUE(fixtures::WaitUntil(
            [&] {
                try {
                    const std::optional<platform::DbRecordset> j = Journal();
                    if (!j) return false;
                    now = j->Field("WrittenAt").ToText() + '|' + j->Field("SessionStart").ToText();
                    return now != before;
                } catch (const DbError&) {
                    return false;  // busy for a moment
                }
            },
            15000));
        return now;
    }
    Totals JournalBases() const {
        const std::optional<platform::DbRecordset> j = Journal();
        if (!j) return {};
        return {j->Field("SentBase").ToInt64(),
                j->Field("RecvBase").ToInt64()};
    }
    // The counters of every interface of namespace A, summed.
    Totals KernelTotals() const {
        InNamespace in(pair_.A());
        std::vector<platform::IfRow> rows;
        EXPECT_TRUE(in.Entered() && platform::ReadKernelIfTable(rows));
        Totals t;
        for (const platform::IfRow& row : rows) {
            t.Sent += static_cast<std::int64_t>(row.OutOctets);
            t.Rcvd += static_cast<std::int64_t>(row.InOctets);
        }
        return t;
    }
    Totals Logged() const {
        Totals t;
        for (const fixtures::LogRow& row : folder_->LogRows()) {
            t.Sent += row.Sent;
            t.Rcvd += row.Rcvd;
        }
        return t;
    }
    // Starts the traffic and the first run; returns the first session's
    // bases, the counters its first sample read.
    Totals FirstRun() {
        traffic_.emplace(pair_.A(), kPort);
        // The counters move before the first sample, so it is no zero sample.
        if (!fixtures::WaitUntil([&] { return KernelTotals().Sent > 0; }, 5000)) return {};
        Start();
        WaitForJournalOtherThan(std::string());
        return JournalBases();
    }
    // Ends the traffic, lets two ticks of the started program see its last
    // bytes and stops the program in order.
    void LastRun() {
        traffic_->Stop();
        WaitUntilStarted();
        if (HasFatalFailure()) return;
        WaitForTicks(2);
        if (HasFatalFailure()) return;
        Stop();
    }

    fixtures::VethPair pair_;
    std::optional<fixtures::ProgramFolder> folder_;
    std::string program_;
    std::optional<fixtures::Process> monitor_;
    std::optional<fixtures::SteadyTraffic> traffic_;
    std::size_t initDoneBefore_ = 0;
};

}  // namespace

TEST_F(JournalNetnsTest, KilledAtRandomMomentsUnderTrafficItLosesNothing) {
    const Totals base = FirstRun();
    ASSERT_GT(base.Sent, 0);
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> lifetime(50, 1500);
    for (int kill = 0; kill < 8; ++kill) {
        // Killed at a random moment of its run, not waiting on anything.
        std::this_thread::sleep_for(std::chrono::milliseconds(lifetime(random)));
        Kill();
        if (HasFatalFailure()) return;
        Start();
    }
    // The last run lives long enough for its first tick.
    WaitUntilStarted();
    if (HasFatalFailure()) return;
    WaitForTicks(1);
    if (HasFatalFailure()) return;
    LastRun();

    const Totals kernel = KernelTotals();
    EXPECT_EQ(Logged(), (Totals{kernel.Sent - base.Sent, kernel.Rcvd - base.Rcvd}));
    EXPECT_FALSE(Journal()) << "an orderly exit leaves no journal";
    EXPECT_GT(kernel.Sent - base.Sent, 100000) << "the traffic ran";
}

TEST_F(JournalNetnsTest, AJournalFromAnotherBootLosesOnlyWhatFollowedItsLastWrite) {
    FirstRun();
    WaitForTicks(1);
    if (HasFatalFailure()) return;
    Kill();
    // The journal as a run of an earlier boot left it, 5,000 bytes sent.
    folder_->Execute(
        "update SessionJournal set BootId='a boot long gone', SentTotal=SentBase+5000");
    const std::optional<platform::DbRecordset> left = Journal();
    ASSERT_TRUE(left);
    const Totals journaled{5000, left->Field("RecvTotal").ToInt64() -
                                     left->Field("RecvBase").ToInt64()};
    const std::string writtenAt = left->Field("WrittenAt").ToText();

    Start();
    // The new run's first sample starts a session of its own.
    const std::string before = writtenAt + '|' + left->Field("SessionStart").ToText();
    WaitForJournalOtherThan(before);
    const Totals secondBase = JournalBases();
    LastRun();

    const Totals kernel = KernelTotals();
    EXPECT_EQ(Logged(), (Totals{journaled.Sent + kernel.Sent - secondBase.Sent,
                                journaled.Rcvd + kernel.Rcvd - secondBase.Rcvd}));
    bool found = false;
    for (const fixtures::LogRow& row : folder_->LogRows())
        found = found || (row.End == writtenAt && row.Sent == journaled.Sent);
    EXPECT_TRUE(found) << "the journal's session ends when the journal was written";
}

TEST_F(JournalNetnsTest, ADatabaseLockedThroughTheExitsSaveKeepsTheSession) {
    const Totals base = FirstRun();
    WaitForTicks(3);
    if (HasFatalFailure()) return;
    traffic_->Stop();
    WaitForTicks(2);
    if (HasFatalFailure()) return;
    {
        // Another program holds the file locked for longer than the
        // program's busy time-out.
        WaitUntilStarted();
        if (HasFatalFailure()) return;
        platform::DbConnection locker = folder_->Connect();
        locker.Execute(std::string("BEGIN EXCLUSIVE"));
        monitor_->Signal(SIGTERM);
        ASSERT_TRUE(monitor_->WaitForExit(20000));
        EXPECT_EQ(monitor_->ExitCode(), 0);
        locker.RollbackTrans();
    }
    EXPECT_EQ(Logged(), Totals{}) << "nothing could be saved";
    ASSERT_TRUE(Journal()) << "the journal keeps the session";

    Start();
    WaitUntilStarted();
    if (HasFatalFailure()) return;
    WaitForTicks(2);
    if (HasFatalFailure()) return;
    Stop();
    const Totals kernel = KernelTotals();
    EXPECT_EQ(Logged(), (Totals{kernel.Sent - base.Sent, kernel.Rcvd - base.Rcvd}));
}
