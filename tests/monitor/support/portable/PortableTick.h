#pragma once

// The ground of the core's tick tests: a real database in a temporary program
// folder, with the interface table, the clock and the user's marks in the
// test's hands. Each test says in Tick() how it ticks.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/IfTable.h"
#include "platform/Region.h"
#include "support/portable/ProgramFolder.h"

namespace fixtures {

// Marks as the C locale has them: "." for decimals, no grouping. A tick test
// starts with them, natively and on Windows alike.
platform::Region PlainRegion();
// German marks and US English ones.
inline const platform::Region kGermanMarks = GermanRegion();
inline const platform::Region kEnglishMarks = platform::Region{};

class PortableTick : public ::testing::Test {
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
    static std::int64_t LoggedRcvd(const std::vector<LogRow>& rows);
    // The user's marks from now on (the test's plain ones again at the end).
    static void UseMarks(const platform::Region& region);

    std::unique_ptr<ProgramFolder> folder_;
    std::unique_ptr<StillClock> clock_;
    // What the interface table holds; a failing table reads as no table.
    std::vector<platform::IfRow> table_;
    bool tableFails_ = false;
    // How often the table was read.
    int reads_ = 0;
};

}  // namespace fixtures
