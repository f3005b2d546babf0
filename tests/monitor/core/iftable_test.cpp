#include "platform/IfTable.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

const platform::IfRow* FindRow(const std::vector<platform::IfRow>& rows, const std::string& name) {
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const platform::IfRow& r) { return r.Descr == name; });
    return it == rows.end() ? nullptr : &*it;
}

class IfTableSourceTest : public ::testing::Test {
  protected:
    void TearDown() override { platform::SetIfTableSource({}); }
};

}  // namespace

TEST(KernelIfTable, ListsEveryInterfaceSortedByIndexWithLoopbackAmongThem) {
    std::vector<platform::IfRow> rows;
    ASSERT_TRUE(platform::ReadKernelIfTable(rows));
    ASSERT_FALSE(rows.empty());
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_LT(rows[i - 1].Index, rows[i].Index);
    const platform::IfRow* lo = FindRow(rows, "lo");
    ASSERT_NE(lo, nullptr);
    EXPECT_GT(lo->Index, 0u);
    for (const auto& row : rows) EXPECT_FALSE(row.Descr.empty());
}

TEST(KernelIfTable, RereadingIntoTheSameRowsReplacesThemAndDropsLeftovers) {
    std::vector<platform::IfRow> rows(40);
    rows[39].Descr = "stale";
    ASSERT_TRUE(platform::ReadKernelIfTable(rows));
    const std::size_t first = rows.size();
    EXPECT_EQ(FindRow(rows, "stale"), nullptr);
    ASSERT_TRUE(platform::ReadKernelIfTable(rows));
    EXPECT_EQ(rows.size(), first);
}

TEST(KernelIfTable, LoopbackCountersRiseByTheDatagramsSentOverIt) {
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(receiver, 0);
    ASSERT_GE(sender, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);

    std::vector<platform::IfRow> before;
    std::vector<platform::IfRow> after;
    ASSERT_TRUE(platform::ReadKernelIfTable(before));
    constexpr int kDatagrams = 20;
    constexpr int kPayload = 1200;
    const std::vector<char> payload(kPayload, 'x');
    for (int i = 0; i < kDatagrams; ++i) {
        ASSERT_EQ(::sendto(sender, payload.data(), payload.size(), 0,
                           reinterpret_cast<sockaddr*>(&address), sizeof address),
                  kPayload);
    }
    ASSERT_TRUE(platform::ReadKernelIfTable(after));
    ::close(sender);
    ::close(receiver);

    const platform::IfRow* lo0 = FindRow(before, "lo");
    const platform::IfRow* lo1 = FindRow(after, "lo");
    ASSERT_TRUE(lo0 && lo1);
    // Other programs may use loopback too, so at least our bytes.
    EXPECT_GE(lo1->OutOctets - lo0->OutOctets, std::uint64_t{kDatagrams} * kPayload);
    EXPECT_GE(lo1->InOctets - lo0->InOctets, std::uint64_t{kDatagrams} * kPayload);
}

TEST_F(IfTableSourceTest, AnInstalledSourceReplacesTheKernelUntilRemoved) {
    int calls = 0;
    platform::SetIfTableSource([&](std::vector<platform::IfRow>& rows) {
        ++calls;
        rows = {{7, "tap'0\"", 1ull << 40, 5}};
        return true;
    });
    std::vector<platform::IfRow> rows;
    ASSERT_TRUE(platform::GetIfTable(rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Descr, "tap'0\"");
    EXPECT_EQ(rows[0].InOctets, 1ull << 40);
    EXPECT_EQ(calls, 1);

    platform::SetIfTableSource([](std::vector<platform::IfRow>&) { return false; });
    EXPECT_FALSE(platform::GetIfTable(rows));

    platform::SetIfTableSource({});
    ASSERT_TRUE(platform::GetIfTable(rows));
    EXPECT_NE(FindRow(rows, "lo"), nullptr);
    EXPECT_EQ(calls, 1);
}
