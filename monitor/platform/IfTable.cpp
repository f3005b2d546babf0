#include "platform/IfTable.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace platform {
namespace {

IfTableSource& Source() {
    static IfTableSource source;
    return source;
}

// Closes the socket on every way out of a read.
class NetlinkSocket {
  public:
    NetlinkSocket() : fd_(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    NetlinkSocket(const NetlinkSocket&) = delete;
    NetlinkSocket& operator=(const NetlinkSocket&) = delete;
    int Fd() const { return fd_; }

  private:
    int fd_;
};

// Overwrites a row's description only when it changed, so a steady table
// costs no allocation per read.
void SetDescr(IfRow& row, const char* name, std::size_t length) {
    if (static_cast<std::size_t>(row.Descr.size()) != length ||
        std::memcmp(row.Descr.constData(), name, length) != 0) {
        row.Descr = QByteArray(name, static_cast<qsizetype>(length));
    }
}

// One link message of the dump into rows[count].
void TakeLink(const nlmsghdr* header, std::vector<IfRow>& rows, std::size_t& count) {
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
    int remaining = static_cast<int>(IFLA_PAYLOAD(header));
    const char* name = nullptr;
    std::size_t nameLength = 0;
    std::uint64_t in = 0;
    std::uint64_t out = 0;
    bool have64 = false;
    for (auto* attr = IFLA_RTA(info); RTA_OK(attr, remaining); attr = RTA_NEXT(attr, remaining)) {
        const auto payload = static_cast<std::size_t>(RTA_PAYLOAD(attr));
        switch (attr->rta_type) {
            case IFLA_IFNAME:
                name = static_cast<const char*>(RTA_DATA(attr));
                nameLength = strnlen(name, payload);
                break;
            case IFLA_STATS64:
                if (payload >= sizeof(rtnl_link_stats64)) {
                    rtnl_link_stats64 stats;
                    std::memcpy(&stats, RTA_DATA(attr), sizeof stats);
                    in = stats.rx_bytes;
                    out = stats.tx_bytes;
                    have64 = true;
                }
                break;
            case IFLA_STATS:
                if (!have64 && payload >= sizeof(rtnl_link_stats)) {
                    rtnl_link_stats stats;
                    std::memcpy(&stats, RTA_DATA(attr), sizeof stats);
                    in = stats.rx_bytes;
                    out = stats.tx_bytes;
                }
                break;
            default:
                break;
        }
    }
    if (count == rows.size()) rows.emplace_back();
    IfRow& row = rows[count++];
    row.Index = static_cast<std::uint32_t>(info->ifi_index);
    SetDescr(row, name ? name : "", name ? nameLength : 0);
    row.InOctets = in;
    row.OutOctets = out;
}

bool ReadNetlink(std::vector<IfRow>& rows) {
    NetlinkSocket socket;
    if (socket.Fd() < 0) return false;

    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.Fd(), &request, request.header.nlmsg_len, 0,
                 reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        return false;
    }

    // A dump part never exceeds 32 KB unless the socket asked for more.
    alignas(nlmsghdr) static thread_local std::array<char, 64 * 1024> buffer;
    std::size_t count = 0;
    for (;;) {
        ssize_t got;
        do {
            got = ::recv(socket.Fd(), buffer.data(), buffer.size(), 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        int length = static_cast<int>(got);
        for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer.data());
             NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
            if (header->nlmsg_type == NLMSG_DONE) {
                rows.resize(count);
                return true;
            }
            if (header->nlmsg_type == NLMSG_ERROR) return false;
            if (header->nlmsg_type == RTM_NEWLINK) TakeLink(header, rows, count);
        }
    }
}

// The same table from /proc/net/dev and each interface's ifindex, for kernels
// that refuse the netlink dump.
bool ReadProcNetDev(std::vector<IfRow>& rows) {
    QFile dev(QStringLiteral("/proc/net/dev"));
    if (!dev.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    std::size_t count = 0;
    int lineNo = 0;
    while (!dev.atEnd()) {
        const QByteArray line = dev.readLine();
        if (++lineNo <= 2) continue;  // the two heading lines
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        const QByteArray name = line.left(colon).trimmed();
        const QList<QByteArray> fields = line.mid(colon + 1).simplified().split(' ');
        if (fields.size() < 9) continue;
        QFile indexFile(QStringLiteral("/sys/class/net/%1/ifindex").arg(QString::fromLatin1(name)));
        if (!indexFile.open(QIODevice::ReadOnly)) continue;
        bool ok = false;
        const uint index = indexFile.readAll().trimmed().toUInt(&ok);
        if (!ok) continue;
        if (count == rows.size()) rows.emplace_back();
        IfRow& row = rows[count++];
        row.Index = index;
        SetDescr(row, name.constData(), static_cast<std::size_t>(name.size()));
        row.InOctets = fields[0].toULongLong();
        row.OutOctets = fields[8].toULongLong();
    }
    rows.resize(count);
    return count > 0;
}

}  // namespace

bool ReadKernelIfTable(std::vector<IfRow>& rows) {
    if (!ReadNetlink(rows) && !ReadProcNetDev(rows)) return false;
    const auto byIndex = [](const IfRow& a, const IfRow& b) { return a.Index < b.Index; };
    if (!std::is_sorted(rows.begin(), rows.end(), byIndex))
        std::sort(rows.begin(), rows.end(), byIndex);
    return true;
}

bool GetIfTable(std::vector<IfRow>& rows) {
    const IfTableSource& source = Source();
    return source ? source(rows) : ReadKernelIfTable(rows);
}

void SetIfTableSource(IfTableSource source) { Source() = std::move(source); }

}  // namespace platform
