/*
 * Does the namespace work with standard strings and the portable Process, on systems other than
 * Windows. One helper builds a veth link for both the first pair and added ones, and one wait
 * makes sure that both ends have carrier before the caller sends. Namespaces are recorded as they
 * are made and deleted from that record. The traffic sender runs on its own thread, because a
 * namespace switch applies to the calling thread alone.
 */
#include "support/portable/Netns.h"

#ifndef _WIN32

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "platform/IfTable.h"
#include "support/portable/Process.h"
#include "support/portable/Scratch.h"

namespace fixtures {

namespace {

bool IpSays(const std::vector<std::string>& arguments, std::string* output);

// Locally administered addresses, known in advance so that the neighbour entries can be written
// without asking the other end.
constexpr const char* kMacA = "02:00:00:00:77:01";
constexpr const char* kMacB = "02:00:00:00:77:02";

bool IpSays(const std::vector<std::string>& arguments, std::string* output) {
    Process ip;
    // A failed start, a run over 10 seconds, an abnormal end and a nonzero code all give false;
    // the output is passed on in each case.
    const bool ok = ip.Start("ip", arguments) && ip.WaitForExit(10000) && ip.ExitedNormally() &&
                    ip.ExitCode() == 0;
    *output = ip.Output();
    return ok;
}

// Whether the kernel reports the link as operational, with carrier. A frame
// sent before both ends of a veth pair are is dropped uncounted.
bool Operational(const std::string& ns, const std::string& link) {
    std::string line;
    // The search relies on the command having filled line, which the order of the chain ensures.
    return IpSays({"-n", ns, "-o", "link", "show", "dev", link}, &line) &&
           line.find("LOWER_UP") != std::string::npos &&
           line.find("state UP") != std::string::npos;
}

// Both ends take a moment to report carrier once they are up, longer on a
// loaded machine than the first send takes.
bool BothOperational(const std::string& a, const std::string& linkA, const std::string& b,
                     const std::string& linkB) {
    // Polls for up to 20 seconds, asking for the second end only when the first is operational.
    return WaitUntil([&] { return Operational(a, linkA) && Operational(b, linkB); }, 20000);
}

// A veth pair between the namespaces a and b, without address resolution.
bool Link(const std::string& a, const std::string& b, const std::string& nameA,
          const std::string& nameB, const std::string& macA, const std::string& macB,
          const std::string& addressA, const std::string& addressB) {
    // The new peer is placed in b at once. Each /30 holds just the two ends as hosts. ARP is
    // turned off and the neighbours are made permanent before the links come up, so the counters
    // see no resolution frames. Any failed command ends the chain and leaves the earlier steps in
    // place.
    return Ip({"-n", a, "link", "add", nameA, "address", macA, "type", "veth", "peer", "name",
               nameB, "address", macB, "netns", b}) &&
           Ip({"-n", a, "addr", "add", addressA + "/30", "dev", nameA}) &&
           Ip({"-n", b, "addr", "add", addressB + "/30", "dev", nameB}) &&
           Ip({"-n", a, "link", "set", nameA, "arp", "off"}) &&
           Ip({"-n", b, "link", "set", nameB, "arp", "off"}) &&
           Ip({"-n", a, "neigh", "add", addressB, "lladdr", macB, "dev", nameA, "nud",
               "permanent"}) &&
           Ip({"-n", b, "neigh", "add", addressA, "lladdr", macA, "dev", nameB, "nud",
               "permanent"}) &&
           Ip({"-n", a, "link", "set", nameA, "up"}) && Ip({"-n", b, "link", "set", nameB, "up"});
}

}  // namespace

bool Ip(const std::vector<std::string>& arguments) {
    std::string output;
    return IpSays(arguments, &output);
}

// Names carry the process id, so parallel test processes don't collide.
VethPair::VethPair()
    : a_("bwtestA" + std::to_string(::getpid())), b_("bwtestB" + std::to_string(::getpid())) {}

VethPair::~VethPair() { Remove(); }

bool VethPair::Create() {
    for (const std::string& ns : {a_, b_}) {
        if (!Ip({"netns", "add", ns})) return false;
        // Noted at once, so a failure in a later step still leaves Remove with the namespaces to
        // delete.
        made_.push_back(ns);
        for (const char* key :
             {"net.ipv6.conf.all.disable_ipv6=1", "net.ipv6.conf.default.disable_ipv6=1"}) {
            // Not checked: a key that can't be set doesn't stop Create. Turning IPv6 off keeps the
            // kernel's own discovery packets out of the counts.
            Ip({"netns", "exec", ns, "sysctl", "-q", "-w", key});
        }
    }
    return Link(a_, b_, "vA", "vB", kMacA, kMacB, kAddressA, kAddressB) &&
           Ip({"-n", a_, "link", "set", "lo", "up"}) && WaitOperational();
}

bool VethPair::WaitOperational() const { return BothOperational(a_, "vA", b_, "vB"); }

bool VethPair::AddLink(const std::string& nameA, const std::string& nameB, int subnet) {
    char macA[24];
    char macB[24];
    // Two hexadecimal digits keep the octet's form: subnet 10 gives 02:00:00:00:0a:01, while its
    // address is 169.254.10.1. That is 17 characters and the closing null, within the 24. The
    // subnet must be 0 to 255 and not in use by another link.
    std::snprintf(macA, sizeof macA, "02:00:00:00:%02x:01", subnet);
    std::snprintf(macB, sizeof macB, "02:00:00:00:%02x:02", subnet);
    const std::string addressA = "169.254." + std::to_string(subnet) + ".1";
    return Link(a_, b_, nameA, nameB, macA, macB, addressA, PeerAddress(subnet)) &&
           BothOperational(a_, nameA, b_, nameB);
}

// The peer in b_ disappears together with this end.
bool VethPair::RemoveLink(const std::string& nameA) { return Ip({"-n", a_, "link", "del", nameA}); }

void VethPair::Remove() {
    for (const std::string& ns : made_) Ip({"netns", "del", ns});
    // Makes a repeated call do nothing, as when the destructor follows an explicit Remove.
    made_.clear();
}

InNamespace::InNamespace(const std::string& name) {
    // Opened before the switch, while this thread is still in its first namespace, so that the
    // destructor can return to it.
    home_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    // Entering needs both descriptors: with no way home, the thread stays where it is.
    entered_ = home_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
    if (entered_) platform::NetworkNamespaceChanged();
}

InNamespace::~InNamespace() {
    // Has to happen on the thread that entered. If the return fails, the platform layer is not
    // notified.
    if (entered_ && ::setns(home_, CLONE_NEWNET) == 0) platform::NetworkNamespaceChanged();
    if (home_ >= 0) ::close(home_);
}

Socket::~Socket() {
    if (fd_ >= 0) ::close(fd_);
}

std::string PeerAddress(int subnet) { return "169.254." + std::to_string(subnet) + ".2"; }

// The port is given in host byte order and converted here; the text must be a dotted IPv4 address.
sockaddr_in Address(const char* text, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, text, &address.sin_addr);
    return address;
}

SteadyTraffic::SteadyTraffic(const std::string& ns, std::uint16_t port) : ns_(ns), port_(port) {
    // Started in the body, after the members that Run reads have their values.
    thread_ = std::thread([this] { Run(); });
}

SteadyTraffic::~SteadyTraffic() { Stop(); }

void SteadyTraffic::Stop() {
    stop_ = true;
    // Once this returns, the thread sends nothing more and has left the namespace. Calling it
    // again is harmless.
    if (thread_.joinable()) thread_.join();
}

void SteadyTraffic::Run() {
    // The socket below is made after the switch because a socket belongs to the namespace it was
    // created in.
    InNamespace in(ns_);
    if (!in.Entered()) return;
    Socket sender(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const sockaddr_in to = Address(kAddressB, port_);
    // Small enough to avoid fragments at the usual MTU of 1500: 1200 bytes plus 28 of headers.
    const std::vector<char> payload(1200, 't');
    while (!stop_) {
        ::sendto(sender.Fd(), payload.data(), payload.size(), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

long long VoluntarySleeps(long long pid) {
    std::istringstream status(ReadAll("/proc/" + std::to_string(pid) + "/status"));
    // The number starts after the 24 characters of the prefix, and stoll skips the tab before it.
    // Without such a line, as for a process that has ended, the result is -1.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("voluntary_ctxt_switches:")) return std::stoll(line.substr(24));
    return -1;
}

}  // namespace fixtures

#endif
