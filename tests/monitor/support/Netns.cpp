/*
 * Builds two network namespaces joined by veth links through the ip command, and sends UDP traffic
 * from inside one of them. Creating a link sets addresses and fixed neighbours first, then brings
 * both ends up and waits for carrier, so that traffic sent afterwards is counted. Entering a
 * namespace moves only the calling thread, which is why the traffic thread enters it itself. The
 * pair records the namespaces it made, and removing those takes their links along.
 */
#include "support/Netns.h"

#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <vector>

#include "platform/IfTable.h"

namespace fixtures {

namespace {

// The first octet 02 marks locally administered unicast addresses. They are fixed so that each
// side's neighbour entry can name the other end.
constexpr const char* kMacA = "02:00:00:00:77:01";
constexpr const char* kMacB = "02:00:00:00:77:02";

bool Ip(const QStringList& arguments, QByteArray* output) {
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    // Success needs all three: finished within 10 seconds, no crash, exit code 0. The output is
    // handed over on failure too.
    const bool ok =
        ip.waitForFinished(10000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    *output = ip.readAllStandardOutput();
    return ok;
}

// Whether the kernel reports the link as operational, with carrier. A frame
// sent before both ends of a veth pair are is dropped uncounted.
bool Operational(const QString& ns, const char* link) {
    QByteArray line;
    // The command runs first in the chain, so line is filled before it is searched.
    return Ip({"-n", ns, "-o", "link", "show", "dev", link}, &line) && line.contains("LOWER_UP") &&
           line.contains("state UP");
}

}  // namespace

bool Ip(const QStringList& arguments) {
    QByteArray output;
    return Ip(arguments, &output);
}

// The process id in the names keeps test processes that run at the same time out of each other's
// namespaces.
VethPair::VethPair()
    : a_(QStringLiteral("bwtestA%1").arg(::getpid())),
      b_(QStringLiteral("bwtestB%1").arg(::getpid())) {}

VethPair::~VethPair() { Remove(); }

bool VethPair::Create() {
    const QString sysctl = QStringLiteral("sysctl");
    for (const QString& ns : {a_, b_}) {
        if (!Ip({"netns", "add", ns})) return false;
        // Recorded as soon as it exists: if adding b_ fails, Remove still deletes a_.
        made_.push_back(ns);
        for (const char* key :
             {"net.ipv6.conf.all.disable_ipv6=1", "net.ipv6.conf.default.disable_ipv6=1"}) {
            // The result is ignored, so Create goes on when a key can't be set. With IPv6 off, the
            // kernel sends no neighbour or router discovery of its own that would add to the
            // counters.
            Ip({"netns", "exec", ns, sysctl, "-q", "-w", key});
        }
    }
    // The peer is created directly in b_, so it never has to be moved there. With ARP off and
    // permanent neighbour entries, no address resolution frames mix with the test's traffic, and
    // the first datagram needs no lookup. The chain stops at the first command that fails.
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
           Ip({"-n", a_, "link", "set", "vA", "up"}) && Ip({"-n", b_, "link", "set", "vB", "up"}) &&
           Ip({"-n", a_, "link", "set", "lo", "up"}) && WaitOperational();
}

bool VethPair::WaitOperational() const {
    // Both ends take a moment to report carrier once they are up, longer on a
    // loaded machine than the first send takes.
    QElapsedTimer waited;
    waited.start();
    // The end in b_ is asked only once the one in a_ is operational. The limit of 20 seconds is
    // checked between rounds.
    while (!(Operational(a_, "vA") && Operational(b_, "vB"))) {
        if (waited.elapsed() > 20000) return false;
        QThread::msleep(20);
    }
    return true;
}

bool VethPair::AddLink(const QString& nameA, const QString& nameB, int subnet) {
    // The subnet is hexadecimal in the MAC and decimal in the address: 16 gives 02:00:00:00:10:01
    // and 169.254.16.1. It must lie within 0 to 255 and differ for each link.
    const QString macA = QStringLiteral("02:00:00:00:%1:01").arg(subnet, 2, 16, QLatin1Char('0'));
    const QString macB = QStringLiteral("02:00:00:00:%1:02").arg(subnet, 2, 16, QLatin1Char('0'));
    const QString addressA = QStringLiteral("169.254.%1.1").arg(subnet);
    const QString addressB = QString::fromLatin1(PeerAddress(subnet));
    if (!(Ip({"-n", a_, "link", "add", nameA, "address", macA, "type", "veth", "peer", "name",
              nameB, "address", macB, "netns", b_}) &&
          Ip({"-n", a_, "addr", "add", addressA + QStringLiteral("/30"), "dev", nameA}) &&
          Ip({"-n", b_, "addr", "add", addressB + QStringLiteral("/30"), "dev", nameB}) &&
          Ip({"-n", a_, "link", "set", nameA, "arp", "off"}) &&
          Ip({"-n", b_, "link", "set", nameB, "arp", "off"}) &&
          Ip({"-n", a_, "neigh", "add", addressB, "lladdr", macB, "dev", nameA, "nud",
              "permanent"}) &&
          Ip({"-n", b_, "neigh", "add", addressA, "lladdr", macA, "dev", nameB, "nud",
              "permanent"}) &&
          Ip({"-n", a_, "link", "set", nameA, "up"}) && Ip({"-n", b_, "link", "set", nameB, "up"})))
        return false;
    // These arrays own the characters that constData() points to, so they must outlive the loop.
    const QByteArray linkA = nameA.toLatin1();
    const QByteArray linkB = nameB.toLatin1();
    QElapsedTimer waited;
    waited.start();
    while (!(Operational(a_, linkA.constData()) && Operational(b_, linkB.constData()))) {
        if (waited.elapsed() > 20000) return false;
        QThread::msleep(20);
    }
    return true;
}

// Deleting one end of a veth pair deletes its peer too, so the end in b_ needs no command.
bool VethPair::RemoveLink(const QString& nameA) { return Ip({"-n", a_, "link", "del", nameA}); }

void VethPair::Remove() {
    for (const QString& ns : made_) Ip({"netns", "del", ns});
    // Emptying the list lets the destructor call Remove again after an explicit call without
    // deleting anything twice.
    made_.clear();
}

InNamespace::InNamespace(const QString& name) {
    // The namespace belongs to the thread, not the process, so the way back is taken from
    // thread-self, before the switch. Without it the namespace is not entered at all.
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target =
        ::open(QStringLiteral("/var/run/netns/%1").arg(name).toLocal8Bit().constData(),
               O_RDONLY | O_CLOEXEC);
    entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    // The switch holds without the descriptor, while home_ stays open for the return.
    if (target >= 0) ::close(target);
    if (entered_) platform::NetworkNamespaceChanged();
}

InNamespace::~InNamespace() {
    // Must run on the thread that entered, since setns moves only its caller. The platform layer
    // is told of the return as it was of the entry.
    if (entered_ && ::setns(home_, CLONE_NEWNET) == 0) platform::NetworkNamespaceChanged();
    if (home_ >= 0) ::close(home_);
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

QByteArray PeerAddress(int subnet) {
    return QByteArrayLiteral("169.254.") + QByteArray::number(subnet) + ".2";
}

// Takes a dotted IPv4 text and a port in host byte order.
sockaddr_in Address(const char* text, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

SteadyTraffic::SteadyTraffic(const QString& ns, std::uint16_t port) : ns_(ns), port_(port) {
    // The thread starts after ns_ and port_ are set, because Run reads both.
    thread_ = std::thread([this] { Run(); });
}

SteadyTraffic::~SteadyTraffic() { Stop(); }

void SteadyTraffic::Stop() {
    stop_ = true;
    // The join waits until Run has seen the flag, usually one pause of 2 ms. A second call finds
    // nothing to join.
    if (thread_.joinable()) thread_.join();
}

void SteadyTraffic::Run() {
    // Declared before the socket, so the socket is closed before the thread leaves the namespace.
    InNamespace in(ns_);
    if (!in.Entered()) return;
    Socket sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in to = Address(kAddressB, port_);
    // With its 28 bytes of IP and UDP headers, a datagram is 1228 bytes, below the usual MTU of
    // 1500, so it travels as one frame.
    const std::vector<char> payload(1200, 't');
    while (!stop_) {
        ::sendto(sender.Fd(), payload.data(), payload.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

long long VoluntarySleeps(long long pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    // The prefix test skips the nonvoluntary line, and 24 is the length of the prefix with its
    // colon. A process that is gone gives -1.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("voluntary_ctxt_switches:")) return line.mid(24).trimmed().toLongLong();
    return -1;
}

}  // namespace fixtures
