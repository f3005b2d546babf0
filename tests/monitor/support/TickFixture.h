#pragma once

// The ground of the tick's tests: a real database in a temporary program
// folder, with the interface table and the clock in the test's hands. The
// core's count tests tick through CountTick, the window's tick tests through
// TickMonitor; each says how in Tick().

#include <gtest/gtest.h>

#include <QLocale>
#include <QString>
#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

#include "platform/IfTable.h"
#include "support/Fixtures.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace fixtures {

inline const QLocale kGerman(QLocale::German, QLocale::Germany);
inline const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

class TickFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // One tick of the monitor under test.
    virtual void Tick() = 0;

    // Half a second later, one tick.
    void Step();
    // The first tick of a run on a one-row table: builds the list, takes the
    // baselines.
    void Prime(std::uint64_t in, std::uint64_t out);
    // A tick after the first row moved recv and sent bytes.
    void ActiveTick(std::uint64_t recv, std::uint64_t sent);
    void MoveDatabaseAway() const;
    void BringDatabaseBack() const;
    static qlonglong LoggedRcvd(const std::vector<LogRow>& rows);

    std::unique_ptr<TempProgramFolder> folder_;
    std::unique_ptr<FixedClock> clock_;
    // What the interface table holds; a failing table reads as no table.
    std::vector<platform::IfRow> table_;
    bool tableFails_ = false;
    // How often the table was read.
    int reads_ = 0;
};

}  // namespace fixtures
