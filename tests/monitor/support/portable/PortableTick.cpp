/*
 * Gives a tick test a database folder, a clock, marks and an interface table that it controls.
 * SetUp installs them, and TearDown takes them back out of the platform layer. The helpers edit
 * table_, and Step then moves the clock and calls the test's Tick, so Prime has to fill the table
 * before ActiveTick changes its first row.
 */
#include "support/portable/PortableTick.h"

#include <cstdio>

namespace fixtures {

platform::Region PlainRegion() {
    platform::Region plain;
    plain.Group = "";
    return plain;
}

void PortableTick::SetUp() {
    folder_ = std::make_unique<ProgramFolder>();
    clock_ = std::make_unique<StillClock>(LocalAt("2026-05-20 14:00:00"));
    UseMarks(PlainRegion());
    platform::SetIfTableSource([this](std::vector<platform::IfRow>& rows) {
        // Counted before the failure check, so reads_ includes failed reads.
        ++reads_;
        if (tableFails_) return false;
        rows = table_;
        return true;
    });
}

void PortableTick::TearDown() {
    platform::SetIfTableSource({});
    platform::SetUserRegion(std::nullopt);
    clock_.reset();
    folder_.reset();
}

void PortableTick::Step() {
    clock_->Set(clock_->Now().AddMSecs(500));
    Tick();
}

void PortableTick::Prime(std::uint64_t in, std::uint64_t out) {
    table_ = {{2, "eth0", in, out}};
    Step();
}

// The counters are running totals: after Prime(1000, 500), ActiveTick(200, 50) leaves 1200 in and
// 550 out.
void PortableTick::ActiveTick(std::uint64_t recv, std::uint64_t sent) {
    table_[0].InOctets += recv;
    table_[0].OutOctets += sent;
    Step();
}

void PortableTick::MoveDatabaseAway() const {
    const std::string path = folder_->DatabasePath();
    ASSERT_EQ(std::rename(path.c_str(), (path + ".away").c_str()), 0) << path;
}

void PortableTick::BringDatabaseBack() const {
    const std::string path = folder_->DatabasePath();
    ASSERT_EQ(std::rename((path + ".away").c_str(), path.c_str()), 0) << path;
}

std::int64_t PortableTick::LoggedRcvd(const std::vector<LogRow>& rows) {
    std::int64_t sum = 0;
    for (const LogRow& row : rows) sum += row.Rcvd;
    return sum;
}

void PortableTick::UseMarks(const platform::Region& region) { platform::SetUserRegion(region); }

}  // namespace fixtures
