/*
 * Sends UDP datagrams between two sockets of this process over 127.0.0.1. The constructor binds
 * the receiver, learns its port and sets a receive timeout; only when it gets to the end does the
 * object count as ready, and Exchange refuses to run before that.
 */
#include "support/portable/Loopback.h"

#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketLength = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
using SocketLength = socklen_t;
#endif

namespace fixtures {
namespace {

#ifdef _WIN32
using Native = SOCKET;
constexpr Native kNone = INVALID_SOCKET;
void CloseSocket(Native s) { ::closesocket(s); }
#else
using Native = int;
constexpr Native kNone = -1;
void CloseSocket(Native s) { ::close(s); }
#endif

// The object keeps its sockets as std::intptr_t, which needs no system header. The initial -1
// converts to kNone on both systems.
Native AsNative(std::intptr_t s) { return static_cast<Native>(s); }

sockaddr_in Loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

}  // namespace

LoopbackUdp::LoopbackUdp() {
#ifdef _WIN32
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
#endif
    const Native receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    const Native sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Stored before the check, so that if only one socket could be made, the destructor still
    // closes it.
    receiver_ = static_cast<std::intptr_t>(receiver);
    sender_ = static_cast<std::intptr_t>(sender);
    if (receiver == kNone || sender == kNone) return;
    // Port 0 lets the system pick a free port, which getsockname then reads back into the same
    // address.
    sockaddr_in address = Loopback(0);
    if (::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
    SocketLength length = sizeof address;
    if (::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    port_ = ntohs(address.sin_port);
    // A datagram that never arrives fails the exchange instead of hanging it.
#ifdef _WIN32
    const DWORD timeout = 5000;
#else
    // Five seconds and no microseconds, the same wait as the 5000 milliseconds Winsock takes.
    const timeval timeout{5, 0};
#endif
    ::setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof timeout);
    ready_ = true;
}

LoopbackUdp::~LoopbackUdp() {
    if (AsNative(receiver_) != kNone) CloseSocket(AsNative(receiver_));
    if (AsNative(sender_) != kNone) CloseSocket(AsNative(sender_));
#ifdef _WIN32
    ::WSACleanup();
#endif
}

bool LoopbackUdp::Exchange(int datagrams, int payload) {
    if (!ready_) return false;
    const sockaddr_in to = Loopback(port_);
    std::vector<char> bytes(static_cast<std::size_t>(payload), 'l');
    // One byte more than expected, so a longer datagram can't pass as a match: with a payload of
    // 100, the buffer takes 101 bytes.
    std::vector<char> received(static_cast<std::size_t>(payload) + 1);
    for (int i = 0; i < datagrams; ++i) {
        if (::sendto(AsNative(sender_), bytes.data(), payload, 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to) != payload)
            return false;
        // Each datagram is received before the next is sent, so they don't pile up in the receive
        // buffer.
        if (::recv(AsNative(receiver_), received.data(), static_cast<int>(received.size()), 0) !=
            payload)
            return false;
    }
    return true;
}

}  // namespace fixtures
