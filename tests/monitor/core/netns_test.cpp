// Real traffic through a veth pair between two network namespaces made for
// the test.
// core-test: portable
// core-test: linux
#include "support/portable/Netns.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "count/Count.h"
#include "platform/IfTable.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "store/TrafficDb.h"
#include "support/portable/ProgramFolder.h"

namespace {

using fixtures::Address;
using fixtures::InNamespace;
using fixtures::kAddressB;
using fixtures::kFrameOverhead;
using fixtures::kLoopbackOverhead;
using fixtures::Socket;
using fixtures::VethPair;

// The result points into rows, so it is valid only while that vector lives unchanged. A name that
// is not found gives null, which callers check before use.
const platform::IfRow* FindRow(const std::vector<platform::IfRow>& rows, const std::string& name) {
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const platform::IfRow& r) { return r.Descr == name; });
    return it == rows.end() ? nullptr : &*it;
}

class NetnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body is then not run, so a machine without
        // root, ip netns or veth support reports a skip and not a failure.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
        if (!fixtures::Ip({"netns", "list"})) GTEST_SKIP() << "ip netns is not available";
        if (!pair_.Create()) GTEST_SKIP() << "cannot make a veth pair between namespaces here";
        // A socket belongs to the network namespace its thread is in when it is made, and stays
        // there after the thread leaves. The receiver therefore has to be created inside this
        // scope.
        InNamespace inB(pair_.B());
        ASSERT_TRUE(inB.Entered());
        // Nothing ever reads from this socket. It has to be bound all the same: without it,
        // namespace B would answer the datagrams with ICMP "port unreachable", and those replies
        // would count as bytes received on vA.
        receiver_ = std::make_unique<Socket>(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_in bound = Address(kAddressB, kPort);
        ASSERT_EQ(::bind(receiver_->Fd(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound),
                  0);
    }

    // Sends datagrams from namespace A to the receiver in namespace B; the
    // calling thread must be in namespace A.
    static void SendToB(int datagrams, int payloadSize) {
        Socket sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ASSERT_GE(sender.Fd(), 0);
        const sockaddr_in to = Address(kAddressB, kPort);
        const std::vector<char> payload(static_cast<std::size_t>(payloadSize), 'b');
        for (int i = 0; i < datagrams; ++i) {
            // A failed ASSERT in a helper leaves only the helper; the calling test goes on and
            // then fails on its byte counts.
            ASSERT_EQ(::sendto(sender.Fd(), payload.data(), payload.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to),
                      payloadSize);
        }
    }

    // Loopback traffic inside namespace A, which no selection of vA may count.
    static void SendOverLoopback(int datagrams, int payloadSize) {
        Socket receiver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        Socket sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_in to = Address("127.0.0.1", kPort);
        // The receiver in namespace B uses the same port number, but ports are separate for each
        // namespace, so this bind does not collide with it.
        ASSERT_EQ(::bind(receiver.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        const std::vector<char> payload(static_cast<std::size_t>(payloadSize), 'l');
        for (int i = 0; i < datagrams; ++i) {
            ASSERT_EQ(::sendto(sender.Fd(), payload.data(), payload.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to),
                      payloadSize);
        }
    }

    static constexpr std::uint16_t kPort = 47001;
    VethPair pair_;
    std::unique_ptr<Socket> receiver_;
};

}  // namespace

TEST_F(NetnsTest, KernelTableShowsExactlyTheBytesSentAcrossThePair) {
    constexpr int kDatagrams = 25;
    constexpr int kPayload = 1000;
    // The interface counts whole frames, so each datagram adds its headers to the payload. The sum
    // holds only while a datagram fits into one frame; 1000 bytes stay below the usual 1500, and
    // fragments would add further headers.
    const std::uint64_t expected = kDatagrams * (kPayload + kFrameOverhead);

    std::vector<platform::IfRow> beforeA;
    std::vector<platform::IfRow> afterA;
    {
        InNamespace inA(pair_.A());
        ASSERT_TRUE(inA.Entered());
        // The table is that of the namespace the thread is in, so both readings and the sending
        // between them happen inside this scope.
        ASSERT_TRUE(platform::ReadKernelIfTable(beforeA));
        SendToB(kDatagrams, kPayload);
        SendOverLoopback(3, 500);
        ASSERT_TRUE(platform::ReadKernelIfTable(afterA));
    }
    std::vector<platform::IfRow> afterB;
    {
        InNamespace inB(pair_.B());
        ASSERT_TRUE(platform::ReadKernelIfTable(afterB));
    }

    // ASSERT, because the next lines index both rows. The rows come in order of interface index,
    // with loopback first.
    ASSERT_EQ(afterA.size(), 2u);
    EXPECT_EQ(afterA[0].Descr, "lo");
    EXPECT_EQ(afterA[1].Descr, "vA");
    EXPECT_LT(afterA[0].Index, afterA[1].Index);

    const platform::IfRow* vA0 = FindRow(beforeA, "vA");
    const platform::IfRow* vA1 = FindRow(afterA, "vA");
    ASSERT_TRUE(vA0 && vA1);
    // Only the difference is compared, since the interface may have carried frames before the
    // first reading.
    EXPECT_EQ(vA1->OutOctets - vA0->OutOctets, expected);
    EXPECT_EQ(vA1->InOctets - vA0->InOctets, 0u);

    const platform::IfRow* vB = FindRow(afterB, "vB");
    ASSERT_NE(vB, nullptr);
    // These are totals since the pair was made, not differences: whatever left one end must have
    // arrived at the other.
    EXPECT_EQ(vB->InOctets, vA1->OutOctets);
    EXPECT_EQ(vB->OutOctets, vA1->InOctets);

    const platform::IfRow* lo0 = FindRow(beforeA, "lo");
    const platform::IfRow* lo1 = FindRow(afterA, "lo");
    ASSERT_TRUE(lo0 && lo1);
    // The loopback traffic did reach the kernel's table, so its absence from vA's numbers is a
    // real result and not a sending that never happened.
    EXPECT_EQ(lo1->OutOctets - lo0->OutOctets, 3 * (500 + kLoopbackOverhead));
}

TEST_F(NetnsTest, ATickWithOnlyThePairSelectedCountsExactlyItsBytes) {
    fixtures::ProgramFolder folder;
    // Rows of namespace A: lo, then vA.
    folder.SetSetting("Adapter1", "vA");
    // The live adapter list is shared by the whole process; emptied here, it is filled by the
    // first tick from namespace A's table.
    Live().Adapters.clear();

    constexpr int kDatagrams = 40;
    constexpr int kPayload = 1400;
    const std::uint64_t expected = kDatagrams * (kPayload + kFrameOverhead);
    TickReading reading;
    {
        InNamespace inA(pair_.A());
        ASSERT_TRUE(inA.Entered());
        // A counter still at 0 reads as "no sample yet", so the pair carries
        // a first datagram before the baseline is taken.
        SendToB(1, 100);
        // This first tick only sets the baseline, so the 100-byte datagram sent before it is not
        // part of the expected bytes.
        CountTick(TickInput{});
        ASSERT_EQ(Live().Adapters.size(), 2u);
        EXPECT_EQ(Live().Adapters[1].Name, "vA");
        EXPECT_FALSE(Live().Adapters[0].Selected);
        // The selection comes from the stored setting, which names vA and not lo.
        EXPECT_TRUE(Live().Adapters[1].Selected);
        SendToB(kDatagrams, kPayload);
        SendOverLoopback(10, 1000);
        // The second tick counts what came since the first, and it too must run before the thread
        // leaves namespace A. Its result is kept for the checks outside.
        reading = FormatTick(CountTick(TickInput{}), true);
    }
    const MonitorState& s = State();
    // 40 datagrams of 1400 bytes with their headers, and nothing of the ten loopback datagrams.
    // Whole numbers of this size are exact in a double, so equality is a fair test.
    EXPECT_EQ(s.SentTotal - s.SentBase, double(expected));
    EXPECT_EQ(s.RecvTotal - s.RecvBase, 0);
    // Upload may be empty, so it is checked before it is dereferenced.
    ASSERT_TRUE(reading.Upload);
    EXPECT_EQ(*reading.Upload, FormatVolume(double(expected)));

    // The log has its row only once the session is saved. The row holds plain bytes, so it shows
    // the exact count that the formatted text may round.
    ASSERT_TRUE(SaveSession());
    const auto rows = folder.LogRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Sent, std::int64_t(expected));
    EXPECT_EQ(rows[0].Rcvd, 0);
}
