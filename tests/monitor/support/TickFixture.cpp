/*
 * Runs tick tests on a temporary database, a stopped clock and an interface table held in memory.
 * Prime sets the table's single row and ActiveTick raises its counters; both then step the clock
 * by half a second and tick.
 */
#include "support/TickFixture.h"

#include <QFile>

namespace fixtures {

void TickFixture::SetUp() {
    folder_ = std::make_unique<TempProgramFolder>();
    clock_ = std::make_unique<FixedClock>(At(QStringLiteral("2026-05-20 14:00:00")));
    platform::SetIfTableSource([this](std::vector<platform::IfRow>& rows) {
        // Counted before the failure check, so failed reads count too.
        ++reads_;
        if (tableFails_) return false;
        rows = table_;
        return true;
    });
}

void TickFixture::TearDown() {
    // The source captures this, so it is removed before the fixture's parts go.
    platform::SetIfTableSource({});
    clock_.reset();
    folder_.reset();
}

void TickFixture::Step() {
    clock_->Set(clock_->Now().addMSecs(500));
    Tick();
}

void TickFixture::Prime(std::uint64_t in, std::uint64_t out) {
    table_ = {{2, "eth0", in, out}};
    Step();
}

void TickFixture::ActiveTick(std::uint64_t recv, std::uint64_t sent) {
    // Needs a row in the table, so Prime must have run before.
    table_[0].InOctets += recv;
    table_[0].OutOctets += sent;
    Step();
}

void TickFixture::MoveDatabaseAway() const {
    ASSERT_TRUE(
        QFile::rename(folder_->DatabasePath(), folder_->DatabasePath() + QStringLiteral(".away")));
}

void TickFixture::BringDatabaseBack() const {
    ASSERT_TRUE(
        QFile::rename(folder_->DatabasePath() + QStringLiteral(".away"), folder_->DatabasePath()));
}

qlonglong TickFixture::LoggedRcvd(const std::vector<LogRow>& rows) {
    qlonglong sum = 0;
    for (const LogRow& row : rows) sum += row.Rcvd;
    return sum;
}

}  // namespace fixtures
