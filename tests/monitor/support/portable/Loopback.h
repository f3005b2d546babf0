#pragma once

#include <cstdint>

// UDP datagrams sent to this host over loopback (127.0.0.1), through the
// system's own sockets (Winsock on Windows), and received again.
namespace fixtures {

// IPv4 (20) and UDP (8) headers around each datagram; loopback counts no
// Ethernet header.
inline constexpr std::uint64_t kLoopbackDatagramOverhead = 28;

class LoopbackUdp {
  public:
    LoopbackUdp();
    ~LoopbackUdp();
    LoopbackUdp(const LoopbackUdp&) = delete;
    LoopbackUdp& operator=(const LoopbackUdp&) = delete;

    // A receiver bound to a free loopback port, and a sender.
    bool Ready() const { return ready_; }
    // Sends datagrams of payload bytes each and receives them all; false
    // when one could not be sent or did not arrive.
    bool Exchange(int datagrams, int payload);

  private:
    bool ready_ = false;
    std::intptr_t receiver_ = -1;
    std::intptr_t sender_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace fixtures
