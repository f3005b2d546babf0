// The adapter selection under real traffic, in network namespaces made for
// the test, where veth links come and go as a VPN, a USB modem or a
// container's link does: a chosen interface counts wherever it stands in the
// table and whenever it is back, "every interface" takes in new ones, and
// loopback is left out of it.
// core-test: portable
// core-test: linux
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "count/Count.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "support/portable/ProgramFolder.h"
#include "support/portable/Netns.h"

namespace {

using fixtures::Address;
using fixtures::InNamespace;
using fixtures::kFrameOverhead;
using fixtures::kLoopbackOverhead;
using fixtures::Socket;

constexpr int kSubnetC = 78;
constexpr int kSubnetE = 79;
constexpr int kPayload = 1000;

class AdaptersNetnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
        if (!fixtures::Ip({"netns", "list"})) GTEST_SKIP() << "ip netns is not available";
        if (!pair_.Create()) GTEST_SKIP() << "cannot make a veth pair between namespaces here";
        {
            // One receiver in namespace B for every link, so that no datagram
            // comes back as an error.
            InNamespace inB(pair_.B());
            ASSERT_TRUE(inB.Entered());
            receiver_ = std::make_unique<Socket>(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
            const sockaddr_in any = Address("0.0.0.0", kPort);
            ASSERT_EQ(::bind(receiver_->Fd(), reinterpret_cast<const sockaddr*>(&any), sizeof any),
                      0);
        }
        folder_ = std::make_unique<fixtures::ProgramFolder>();
        Live() = LiveSettings{};
        inA_ = std::make_unique<InNamespace>(pair_.A());
        ASSERT_TRUE(inA_->Entered());
    }

    void TearDown() override {
        inA_.reset();
        Live() = LiveSettings{};
    }

    static void Tick() { CountTick(TickInput{}); }

    // Datagrams from namespace A to the address; returns the bytes that the
    // sending link counts for them.
    static std::uint64_t Send(const char* to, int datagrams, std::uint64_t overhead) {
        Socket sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = Address(to, kPort);
        const std::vector<char> payload(kPayload, 'a');
        for (int i = 0; i < datagrams; ++i) {
            EXPECT_EQ(::sendto(sender.Fd(), payload.data(), payload.size(), 0,
                               reinterpret_cast<const sockaddr*>(&address), sizeof address),
                      kPayload);
        }
        return static_cast<std::uint64_t>(datagrams) * (kPayload + overhead);
    }
    static std::uint64_t SendOver(int subnet, int datagrams) {
        return Send(fixtures::PeerAddress(subnet).c_str(), datagrams, kFrameOverhead);
    }

    // The bytes the running session sent, as counted.
    static double SessionSent() { return State().SentTotal - State().SentBase; }

    static std::vector<std::string> Items() {
        std::vector<std::string> items;
        for (const Adapter& adapter : Live().Adapters) items.push_back(adapter.Name);
        return items;
    }
    static std::vector<bool> Selection() {
        std::vector<bool> selected;
        for (const Adapter& adapter : Live().Adapters) selected.push_back(adapter.Selected);
        return selected;
    }

    // The options dialog's OK: the selection as the list holds it now.
    void StoreSelection() const {
        platform::DbConnection db = folder_->Connect();
        StoreSettings(db, CurrentSettings());
    }
    std::vector<std::pair<std::string, std::string>> AdapterRows() const {
        std::vector<std::pair<std::string, std::string>> rows;
        platform::DbConnection db = folder_->Connect();
        platform::DbRecordset rs = db.OpenRecordset(
            std::string("select settingname, Settingvalue from settings where settingname "
                           "like 'Adapter%' order by rowid"));
        for (; !rs.IsEOF(); rs.MoveNext())
            rows.emplace_back(rs.Field("settingname").ToText(), rs.Field("Settingvalue").ToText());
        return rows;
    }

    static constexpr std::uint16_t kPort = 47031;
    fixtures::VethPair pair_;
    std::unique_ptr<Socket> receiver_;
    std::unique_ptr<fixtures::ProgramFolder> folder_;
    std::unique_ptr<InNamespace> inA_;
};

}  // namespace

TEST_F(AdaptersNetnsTest, AChosenInterfaceCountsWhereverItStandsAndWheneverItIsBack) {
    ASSERT_TRUE(pair_.AddLink("vC", "vD", kSubnetC));
    SendOver(kSubnetC, 1);  // a counter at 0 would read as no sample yet
    Tick();
    ASSERT_EQ(Items(), (std::vector<std::string>{"lo", "vA", "vC"}));
    EXPECT_TRUE(Live().Adapters[0].Loopback);
    EXPECT_FALSE(Live().Adapters[2].Loopback);

    // The user keeps vC alone and saves; the next start reads it back.
    std::vector<Adapter> chosen = Live().Adapters;
    chosen[1].Selected = false;
    ChooseAdapters(chosen);
    StoreSelection();
    EXPECT_EQ(AdapterRows(), (std::vector<std::pair<std::string, std::string>>{{"Adapter2", "vC"}}));
    Live().Adapters.clear();
    Tick();
    EXPECT_EQ(Selection(), (std::vector<bool>{false, false, true}));
    double before = SessionSent();
    const std::uint64_t first = SendOver(kSubnetC, 20);
    Tick();
    EXPECT_EQ(SessionSent() - before, double(first));

    // The link before it goes: vC moves up a place and still counts.
    ASSERT_TRUE(pair_.RemoveLink("vA"));
    Tick();
    ASSERT_EQ(Items(), (std::vector<std::string>{"lo", "vC"}));
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true}));
    before = SessionSent();
    const std::uint64_t moved = SendOver(kSubnetC, 30);
    Tick();
    EXPECT_EQ(SessionSent() - before, double(moved));

    // It goes and comes back, made anew: it counts again, from its return.
    ASSERT_TRUE(pair_.RemoveLink("vC"));
    Tick();
    EXPECT_EQ(Items(), std::vector<std::string>{"lo"});
    ASSERT_TRUE(pair_.AddLink("vC", "vD", kSubnetC));
    SendOver(kSubnetC, 1);
    Tick();
    ASSERT_EQ(Items(), (std::vector<std::string>{"lo", "vC"}));
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true}));
    Tick();
    before = SessionSent();
    const std::uint64_t back = SendOver(kSubnetC, 25);
    Tick();
    EXPECT_EQ(SessionSent() - before, double(back));

    // Saved while it is there, the choice is the same.
    StoreSelection();
    EXPECT_EQ(AdapterRows(), (std::vector<std::pair<std::string, std::string>>{{"Adapter1", "vC"}}));
}

TEST_F(AdaptersNetnsTest, EveryInterfaceTakesInNewOnesAndLeavesLoopbackOut) {
    // A receiver on loopback too, so that no error comes back over it.
    Socket local(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in loopback = Address("127.0.0.1", kPort);
    ASSERT_EQ(::bind(local.Fd(), reinterpret_cast<const sockaddr*>(&loopback), sizeof loopback), 0);
    Send(fixtures::kAddressB, 1, kFrameOverhead);
    Tick();
    ASSERT_EQ(Items(), (std::vector<std::string>{"lo", "vA"}));
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true}));

    // OK with the list as it came: still every interface.
    StoreSelection();
    EXPECT_TRUE(AdapterRows().empty());
    Live().Adapters.clear();
    Tick();

    ASSERT_TRUE(pair_.AddLink("vE", "vF", kSubnetE));
    SendOver(kSubnetE, 1);
    Tick();
    ASSERT_EQ(Items(), (std::vector<std::string>{"lo", "vA", "vE"}));
    EXPECT_EQ(Selection(), (std::vector<bool>{false, true, true}));
    double before = SessionSent();
    const std::uint64_t overE = SendOver(kSubnetE, 20);
    const std::uint64_t overA = Send(fixtures::kAddressB, 10, kFrameOverhead);
    Send("127.0.0.1", 40, kLoopbackOverhead);
    Tick();
    EXPECT_EQ(SessionSent() - before, double(overE + overA)) << "loopback is not counted";
    EXPECT_EQ(State().RecvTotal - State().RecvBase, 0);

    // The user may still tick loopback; it counts both ways then.
    Live().Adapters[0].Selected = true;
    Tick();
    before = SessionSent();
    const double recvBefore = State().RecvTotal - State().RecvBase;
    const std::uint64_t overLo = Send("127.0.0.1", 15, kLoopbackOverhead);
    Tick();
    EXPECT_EQ(SessionSent() - before, double(overLo));
    EXPECT_EQ(State().RecvTotal - State().RecvBase - recvBefore, double(overLo));
}
