#pragma once

// Real traffic for the tests on Linux: two network namespaces made for a
// test, joined by a veth pair. Nothing leaves them: the pair has link-local
// addresses and no route anywhere else. Needs root. (Windows has no such
// namespaces; a test there runs whole in one, scripts/in-netns.)
#ifndef _WIN32

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace fixtures {

inline constexpr const char* kAddressA = "169.254.77.1";
inline constexpr const char* kAddressB = "169.254.77.2";
// Ethernet (14), IPv4 (20) and UDP (8) headers around each datagram.
inline constexpr std::uint64_t kFrameOverhead = 42;
// Loopback counts its frames after taking off the Ethernet header.
inline constexpr std::uint64_t kLoopbackOverhead = 28;

// Runs "ip" with the arguments; true when it succeeded.
bool Ip(const std::vector<std::string>& arguments);

// Two namespaces joined by a veth pair, vA in the first and vB in the
// second; IPv6 and address resolution are off, so the only frames on the
// pair are the test's own. Removed when destroyed.
class VethPair {
  public:
    VethPair();
    ~VethPair();
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    // Makes the pair and returns once both ends are operational, so that a
    // test's first frame is counted.
    bool Create();
    void Remove();
    bool WaitOperational() const;

    // Another veth pair between the two namespaces: nameA in the first,
    // nameB in the second, with the addresses 169.254.<subnet>.1 and .2 and
    // no address resolution, like the first. Returns once it is operational.
    bool AddLink(const std::string& nameA, const std::string& nameB, int subnet);
    // Deletes a link of the first namespace (and so its peer).
    bool RemoveLink(const std::string& nameA);

    const std::string& A() const { return a_; }
    const std::string& B() const { return b_; }

  private:
    std::string a_;
    std::string b_;
    std::vector<std::string> made_;
};

// Moves the calling thread into a namespace and back out when destroyed.
class InNamespace {
  public:
    explicit InNamespace(const std::string& name);
    ~InNamespace();
    InNamespace(const InNamespace&) = delete;
    InNamespace& operator=(const InNamespace&) = delete;
    bool Entered() const { return entered_; }

  private:
    int home_ = -1;
    bool entered_ = false;
};

class Socket {
  public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int Fd() const { return fd_; }

  private:
    int fd_;
};

sockaddr_in Address(const char* text, std::uint16_t port);

// The address of the second namespace's end of the link AddLink made with
// that subnet.
std::string PeerAddress(int subnet);

// 1,200-byte datagrams from namespace ns to kAddressB:port, one every 2 ms
// from a thread of its own, until stopped.
class SteadyTraffic {
  public:
    SteadyTraffic(const std::string& ns, std::uint16_t port);
    ~SteadyTraffic();
    SteadyTraffic(const SteadyTraffic&) = delete;
    SteadyTraffic& operator=(const SteadyTraffic&) = delete;
    void Stop();

  private:
    void Run();

    std::string ns_;
    std::uint16_t port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// How often a process went to sleep of its own accord (-1 when it cannot be
// told): the headless monitor sleeps once between ticks, so a rise of three
// means two whole ticks ran.
long long VoluntarySleeps(long long pid);

}  // namespace fixtures

#endif
