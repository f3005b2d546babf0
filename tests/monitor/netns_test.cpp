// Real traffic through a veth pair between two network namespaces made for
// the test. Nothing leaves those namespaces: the pair has link-local
// addresses and no route anywhere else.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdlib>

#include "count/Count.h"
#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/Tick.h"
#include "options/FrmOptions.h"
#include "platform/IfTable.h"
#include "startup/MonitorState.h"
#include "store/TrafficDb.h"
#include "support/Fixtures.h"

namespace {

// The two addresses are the only host addresses of their /30 network. The hardware addresses are
// fixed so that each side can be told the other's in advance.
constexpr const char* kAddressA = "169.254.77.1";
constexpr const char* kAddressB = "169.254.77.2";
constexpr const char* kMacA = "02:00:00:00:77:01";
constexpr const char* kMacB = "02:00:00:00:77:02";
// Ethernet (14), IPv4 (20) and UDP (8) headers around each datagram.
constexpr std::uint64_t kFrameOverhead = 42;
// Loopback counts its frames after taking off the Ethernet header.
constexpr std::uint64_t kLoopbackOverhead = 28;

// True only if the command started, ended by itself within ten seconds and returned 0. A missing
// ip program also gives false.
bool Ip(const QStringList& arguments) {
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    return ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit &&
           ip.exitCode() == 0;
}

// Two namespaces joined by a veth pair; IPv6 and address resolution are off,
// so the only frames on the pair are the test's own.
class VethPair {
  public:
    // The process id in the names keeps test programs running at the same time from taking each
    // other's namespaces.
    VethPair()
        : a_(QStringLiteral("bwtestA%1").arg(::getpid())),
          b_(QStringLiteral("bwtestB%1").arg(::getpid())) {}
    ~VethPair() { Remove(); }
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    bool Create() {
        const QString sysctl = QStringLiteral("sysctl");
        for (const QString& ns : {a_, b_}) {
            if (!Ip({"netns", "add", ns})) return false;
            // Noted only after the namespace was really made, so Remove() never deletes one that
            // was there before, and a Create() that fails halfway is still cleaned up.
            made_.push_back(ns);
            for (const char* key :
                 {"net.ipv6.conf.all.disable_ipv6=1", "net.ipv6.conf.default.disable_ipv6=1"}) {
                // Done before the links exist, because the default key applies to interfaces made
                // later. The result is not looked at, so a failing sysctl does not stop the setup.
                Ip({"netns", "exec", ns, sysctl, "-q", "-w", key});
            }
        }
        // The chain stops at the first command that fails. With ARP off neither side can ask for
        // the other's hardware address, so permanent neighbour entries supply it. Both ends come
        // up only after that, and A's loopback is brought up too because SendOverLoopback() needs
        // it.
        return Ip({"-n", a_, "link", "add", "vA", "address", kMacA, "type", "veth", "peer", "name",
                   "vB", "address", kMacB, "netns", b_}) &&
               Ip({"-n", a_, "addr", "add", QStringLiteral("%1/30").arg(kAddressA), "dev", "vA"}) &&
               Ip({"-n", b_, "addr", "add", QStringLiteral("%1/30").arg(kAddressB), "dev", "vB"}) &&
               Ip({"-n", a_, "link", "set", "vA", "arp", "off"}) &&
               Ip({"-n", b_, "link", "set", "vB", "arp", "off"}) &&
               Ip({"-n", a_, "neigh", "add", kAddressB, "lladdr", kMacB, "dev", "vA", "nud",
                   "permanent"}) &&
               Ip({"-n", b_, "neigh", "add", kAddressA, "lladdr", kMacA, "dev", "vB", "nud",
                   "permanent"}) &&
               Ip({"-n", a_, "link", "set", "vA", "up"}) &&
               Ip({"-n", b_, "link", "set", "vB", "up"}) &&
               Ip({"-n", a_, "link", "set", "lo", "up"});
    }

    // Deleting a namespace takes its end of the pair along, and with it the other end, so no link
    // has to be removed separately. Clearing the list makes a second call do nothing.
    void Remove() {
        for (const QString& ns : made_) Ip({"netns", "del", ns});
        made_.clear();
    }

    QString A() const { return a_; }
    QString B() const { return b_; }

  private:
    QString a_;
    QString b_;
    QStringList made_;
};

// Moves the calling thread into a namespace and back out when destroyed.
class InNamespace {
  public:
    // setns() moves only the calling thread, so the way home is opened from thread-self and the
    // object must be destroyed on the same thread. If any step fails the thread stays where it
    // was, which is why callers check Entered().
    explicit InNamespace(const QString& name) {
        home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        const int target =
            ::open(QStringLiteral("/var/run/netns/%1").arg(name).toLocal8Bit().constData(),
                   O_RDONLY | O_CLOEXEC);
        entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
        // The thread itself now holds the namespace, so this descriptor is no longer needed; home_
        // stays open for the way back.
        if (target >= 0) ::close(target);
    }
    ~InNamespace() {
        if (entered_) ::setns(home_, CLONE_NEWNET);
        if (home_ >= 0) ::close(home_);
    }
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;
    bool Entered() const { return entered_; }

  private:
    int home_ = -1;
    bool entered_ = false;
};

// Owns one descriptor and closes it at the end of its scope; a negative one, from a failed
// socket(), is left alone. Copying is off so that no descriptor is closed twice.
class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return fd_; }

  private:
    int fd_;
};

sockaddr_in Address(const char* text, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

// The pointer leads into the caller's vector and holds only while that vector is unchanged; null
// means no row has that name.
const platform::IfRow* FindRow(const std::vector<platform::IfRow>& rows, const QByteArray& name) {
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const platform::IfRow& r) { return r.Descr == name; });
    return it == rows.end() ? nullptr : &*it;
}

class NetnsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // What the machine lacks skips the test; what fails after the pair exists counts as a
        // failure.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make network namespaces";
        if (!Ip({"netns", "list"})) GTEST_SKIP() << "ip netns is not available";
        if (!pair_.Create()) GTEST_SKIP() << "cannot make a veth pair between namespaces here";
        InNamespace inB(pair_.B());
        ASSERT_TRUE(inB.Entered());
        // A socket stays in the namespace where it was made, so it keeps listening in B after the
        // thread goes home. Nobody reads from it, but the port has to be bound: otherwise B would
        // answer with ICMP errors, and vA would count incoming bytes where the tests expect none.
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
            // One datagram must be one frame for the expected sums to hold. With the usual
            // Ethernet limit of 1500 bytes that allows a payload of up to 1472; a larger one would
            // be split and carry more headers.
            ASSERT_EQ(::sendto(sender.Fd(), payload.data(), payload.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to),
                      payloadSize);
        }
    }

    // Loopback traffic inside namespace A, which no selection of vA may count.
    static void SendOverLoopback(int datagrams, int payloadSize) {
        Socket receiver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        Socket sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        // The same port number as in B causes no clash, since each namespace has its own ports. It
        // is bound here too, so that no ICMP errors add to the loopback's count.
        const sockaddr_in to = Address("127.0.0.1", kPort);
        ASSERT_EQ(::bind(receiver.Fd(), reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        const std::vector<char> payload(static_cast<std::size_t>(payloadSize), 'l');
        for (int i = 0; i < datagrams; ++i) {
            ASSERT_EQ(::sendto(sender.Fd(), payload.data(), payload.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to),
                      payloadSize);
        }
    }

    static constexpr std::uint16_t kPort = 47001;
    // Declared before the receiver and so destroyed after it: the socket in B is closed before the
    // namespaces are deleted.
    VethPair pair_;
    std::unique_ptr<Socket> receiver_;
};

}  // namespace

TEST_F(NetnsTest, KernelTableShowsExactlyTheBytesSentAcrossThePair) {
    constexpr int kDatagrams = 25;
    constexpr int kPayload = 1000;
    // 25 datagrams of 1000 + 42 bytes make 26050.
    const std::uint64_t expected = kDatagrams * (kPayload + kFrameOverhead);

    std::vector<platform::IfRow> beforeA;
    std::vector<platform::IfRow> afterA;
    {
        InNamespace inA(pair_.A());
        ASSERT_TRUE(inA.Entered());
        // The table read is that of the thread's current namespace, so both readings of A are
        // taken inside this block and B's in the next.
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

    // Stops the test here if the count is wrong, because the next lines index both rows.
    ASSERT_EQ(afterA.size(), 2u);
    EXPECT_EQ(afterA[0].Descr, QByteArray("lo"));
    EXPECT_EQ(afterA[1].Descr, QByteArray("vA"));
    EXPECT_LT(afterA[0].Index, afterA[1].Index);

    const platform::IfRow* vA0 = FindRow(beforeA, "vA");
    const platform::IfRow* vA1 = FindRow(afterA, "vA");
    ASSERT_TRUE(vA0 && vA1);
    EXPECT_EQ(vA1->OutOctets - vA0->OutOctets, expected);
    EXPECT_EQ(vA1->InOctets - vA0->InOctets, 0u);

    const platform::IfRow* vB = FindRow(afterB, "vB");
    ASSERT_NE(vB, nullptr);
    // No earlier reading of B is needed: each end of the pair receives exactly what the other
    // sends, so the totals since creation must mirror each other.
    EXPECT_EQ(vB->InOctets, vA1->OutOctets);
    EXPECT_EQ(vB->OutOctets, vA1->InOctets);

    const platform::IfRow* lo0 = FindRow(beforeA, "lo");
    const platform::IfRow* lo1 = FindRow(afterA, "lo");
    ASSERT_TRUE(lo0 && lo1);
    // 3 datagrams of 500 + 28 bytes make 1584.
    EXPECT_EQ(lo1->OutOctets - lo0->OutOctets, 3 * (500 + kLoopbackOverhead));
}

TEST_F(NetnsTest, ATickWithOnlyThePairSelectedCountsExactlyItsBytes) {
    fixtures::TempProgramFolder folder;
    // Rows of namespace A: lo, then vA.
    folder.SetSetting(QStringLiteral("Adapter1"), QStringLiteral("vA"));
    // A tick from the timer would take a sample of its own between the two made by hand.
    MainForm().TmrCheckit->stop();
    // Emptied so that the rows checked below are the ones the first tick puts in from namespace A.
    OptionsForm().LstAdapters->clear();

    constexpr int kDatagrams = 40;
    constexpr int kPayload = 1400;
    // 40 datagrams of 1400 + 42 bytes make 57680.
    const std::uint64_t expected = kDatagrams * (kPayload + kFrameOverhead);
    {
        InNamespace inA(pair_.A());
        ASSERT_TRUE(inA.Entered());
        // A counter still at 0 reads as "no sample yet", so the pair carries
        // a first datagram before the baseline is taken.
        SendToB(1, 100);
        // The first tick sets the baseline. The opening datagram's 142 bytes were sent before it
        // and so are not in the expected sum.
        TickMonitor();
        ASSERT_EQ(OptionsForm().LstAdapters->count(), 2);
        EXPECT_EQ(OptionsForm().LstAdapters->item(1)->text(), QStringLiteral("vA"));
        EXPECT_FALSE(OptionsForm().LstAdapters->item(0)->isSelected());
        EXPECT_TRUE(OptionsForm().LstAdapters->item(1)->isSelected());
        SendToB(kDatagrams, kPayload);
        // These 10280 bytes pass over lo, which is not selected; counting them would push the
        // totals past the expected value.
        SendOverLoopback(10, 1000);
        TickMonitor();
    }
    const MonitorState& s = State();
    // The comparison can be exact because a double holds whole numbers of this size without
    // rounding.
    EXPECT_EQ(s.SentTotal - s.SentBase, double(expected));
    EXPECT_EQ(s.RecvTotal - s.RecvBase, 0);
    EXPECT_EQ(MainForm().LblUpload->text(), FormatVolume(double(expected)));

    ASSERT_TRUE(SaveSession());
    const auto rows = folder.LogRows();
    // The two ticks belong to one session, so saving must leave a single row, with the same bytes
    // as the live totals.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Sent, qlonglong(expected));
    EXPECT_EQ(rows[0].Rcvd, 0);
}
