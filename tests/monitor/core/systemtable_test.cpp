// core-test: portable
// core-test: netns
// The system's interface table as the counting reads it, in a network
// namespace that holds loopback alone, so every byte it counts is the test's:
// the kernel's list on Linux, GetIfTable on Windows (under Wine, which
// answers with the host's real counters, 32 bits wide).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/IfTable.h"
#include "support/portable/Loopback.h"

namespace {

using fixtures::kLoopbackDatagramOverhead;

// How far a counter moved, as the table's counters wrap: 32 bits wide on
// Windows, 64 on Linux.
std::uint64_t Moved(std::uint64_t before, std::uint64_t after) {
#ifdef _WIN32
    return (after - before) & 0xFFFFFFFFull;
#else
    return after - before;
#endif
}

TEST(SystemIfTable, ANamespaceWithLoopbackAloneHasOneRowWithItsName) {
    std::vector<platform::IfRow> rows;
    ASSERT_TRUE(platform::ReadKernelIfTable(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(rows[0].Index, 0u);
    EXPECT_FALSE(rows[0].Descr.empty());
    EXPECT_TRUE(rows[0].Loopback) << "every interface leaves it out";
}

TEST(SystemIfTable, LoopbackCountsExactlyTheDatagramsSentOverIt) {
    fixtures::LoopbackUdp udp;
    ASSERT_TRUE(udp.Ready());
    constexpr int kDatagrams = 30;
    constexpr int kPayload = 1200;
    const std::uint64_t expected = kDatagrams * (kPayload + kLoopbackDatagramOverhead);

    std::vector<platform::IfRow> before;
    std::vector<platform::IfRow> after;
    ASSERT_TRUE(platform::ReadKernelIfTable(before));
    ASSERT_TRUE(udp.Exchange(kDatagrams, kPayload));
    ASSERT_TRUE(platform::ReadKernelIfTable(after));
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].Index, before[0].Index);
    EXPECT_EQ(Moved(before[0].OutOctets, after[0].OutOctets), expected);
    EXPECT_EQ(Moved(before[0].InOctets, after[0].InOctets), expected);
#ifdef _WIN32
    EXPECT_LE(after[0].InOctets, 0xFFFFFFFFull);
    EXPECT_LE(after[0].OutOctets, 0xFFFFFFFFull);
#endif
}

TEST(SystemIfTable, ASourceReplacesTheSystemsTableUntilRemoved) {
    platform::SetIfTableSource([](std::vector<platform::IfRow>& rows) {
        rows = {{9, "stand-in", 5, 6}};
        return true;
    });
    std::vector<platform::IfRow> rows;
    ASSERT_TRUE(platform::GetIfTable(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Descr, "stand-in");
    platform::SetIfTableSource({});
    ASSERT_TRUE(platform::GetIfTable(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_NE(rows[0].Descr, "stand-in");
}

}  // namespace
