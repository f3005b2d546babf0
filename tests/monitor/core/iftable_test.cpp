// core-test: portable
// The system's interface table as the counting reads it, in the machine's
// own network namespace (other programs' traffic counts too): the kernel's
// list on Linux, GetIfTable on Windows (under Wine, the host's counters,
// 32 bits wide).
#include "platform/IfTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/portable/Loopback.h"

namespace {

// Returns the first row whose Descr equals the name exactly, or null. The pointer goes into the
// caller's vector, so it holds only until that vector is refilled.
const platform::IfRow* FindRow(const std::vector<platform::IfRow>& rows, const std::string& name) {
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const platform::IfRow& r) { return r.Descr == name; });
    return it == rows.end() ? nullptr : &*it;
}

// Goes by the row's Loopback flag, since the interface's name is checked only outside Windows.
const platform::IfRow* FindLoopback(const std::vector<platform::IfRow>& rows) {
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [](const platform::IfRow& r) { return r.Loopback; });
    return it == rows.end() ? nullptr : &*it;
}

// How far a counter moved, as the table's counters wrap: 32 bits wide on
// Windows, 64 on Linux.
std::uint64_t Moved(std::uint64_t before, std::uint64_t after) {
#ifdef _WIN32
    // The mask keeps a wrapped 32-bit counter right: from 0xFFFFFF00 to 0x100 gives 0x200, 512
    // bytes, not a huge 64-bit difference.
    return (after - before) & 0xFFFFFFFFull;
#else
    return after - before;
#endif
}

class IfTableSourceTest : public ::testing::Test {
  protected:
    // The source outlives the test that installs it, and the test's lambda holds a reference to a
    // local. Removing it here also covers a test that an ASSERT ended early.
    void TearDown() override { platform::SetIfTableSource({}); }
};

}  // namespace

TEST(KernelIfTable, ListsEveryInterfaceSortedByIndexWithLoopbackAmongThem) {
    std::vector<platform::IfRow> rows;
    ASSERT_TRUE(platform::ReadKernelIfTable(rows));
    ASSERT_FALSE(rows.empty());
    // Strictly less, so a duplicate index fails as well as a wrong order.
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].Index, rows[i].Index);
    const platform::IfRow* lo = FindLoopback(rows);
    ASSERT_NE(lo, nullptr);
    EXPECT_GT(lo->Index, 0u);
#ifndef _WIN32
    EXPECT_EQ(lo->Descr, "lo");
#endif
    for (const auto& row : rows) EXPECT_FALSE(row.Descr.empty());
}

TEST(KernelIfTable, RereadingIntoTheSameRowsReplacesThemAndDropsLeftovers) {
    // The mark sits in the last of 40 rows, where a reader that overwrote only the front and never
    // shrank the vector would leave it.
    std::vector<platform::IfRow> rows(40);
    rows[39].Descr = "stale";
    ASSERT_TRUE(platform::ReadKernelIfTable(rows));
    const std::size_t first = rows.size();
    EXPECT_EQ(FindRow(rows, "stale"), nullptr);
    ASSERT_TRUE(platform::ReadKernelIfTable(rows));
    // A reader that appended would double the count here.
    EXPECT_EQ(rows.size(), first);
}

TEST(KernelIfTable, LoopbackCountersRiseByTheDatagramsSentOverIt) {
    fixtures::LoopbackUdp udp;
    ASSERT_TRUE(udp.Ready());
    constexpr int kDatagrams = 20;
    constexpr int kPayload = 1200;

    std::vector<platform::IfRow> before;
    std::vector<platform::IfRow> after;
    ASSERT_TRUE(platform::ReadKernelIfTable(before));
    ASSERT_TRUE(udp.Exchange(kDatagrams, kPayload));
    ASSERT_TRUE(platform::ReadKernelIfTable(after));

    const platform::IfRow* lo0 = FindLoopback(before);
    const platform::IfRow* lo1 = FindLoopback(after);
    ASSERT_TRUE(lo0 && lo1);
    EXPECT_EQ(lo1->Index, lo0->Index);
    // Other programs may use loopback too, so at least our bytes.
    EXPECT_GE(Moved(lo0->OutOctets, lo1->OutOctets), std::uint64_t{kDatagrams} * kPayload);
    // Each datagram over loopback is both sent and received there, so both counters must rise by
    // at least 20 * 1200 = 24,000 bytes.
    EXPECT_GE(Moved(lo0->InOctets, lo1->InOctets), std::uint64_t{kDatagrams} * kPayload);
}

TEST_F(IfTableSourceTest, AnInstalledSourceReplacesTheKernelUntilRemoved) {
    int calls = 0;
    platform::SetIfTableSource([&](std::vector<platform::IfRow>& rows) {
        ++calls;
        // 1 << 40 has only zeros in its low 32 bits, so a value cut to 32 bits would read as 0.
        rows = {{7, "tap'0\"", 1ull << 40, 5}};
        return true;
    });
    std::vector<platform::IfRow> rows;
    ASSERT_TRUE(platform::GetIfTable(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Descr, "tap'0\"");
    EXPECT_EQ(rows[0].InOctets, 1ull << 40);
    EXPECT_EQ(calls, 1);

    // A source that fails makes the read fail; the kernel's table does not step in.
    platform::SetIfTableSource([](std::vector<platform::IfRow>&) { return false; });
    EXPECT_FALSE(platform::GetIfTable(rows));

    platform::SetIfTableSource({});
    ASSERT_TRUE(platform::GetIfTable(rows));
    EXPECT_NE(FindLoopback(rows), nullptr);
    EXPECT_EQ(FindRow(rows, "tap'0\""), nullptr);
    // Still 1: neither later read reached the first source.
    EXPECT_EQ(calls, 1);
}
