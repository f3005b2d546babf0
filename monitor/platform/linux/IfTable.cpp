#include "platform/IfTable.h"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {
namespace {

// Overwrites a description only when it changed, so a steady table costs no
// allocation per read.
void SetText(std::string& text, const char* name, std::size_t length) {
    if (text.size() != length || std::memcmp(text.data(), name, length) != 0)
        text.assign(name, length);
}
void SetDescr(IfRow& row, const char* name, std::size_t length) {
    SetText(row.Descr, name, length);
}

enum class DumpResult { Done, Refused, Failed };

// One rtnetlink socket kept per thread. It is opened again after a broken
// exchange, and when the thread says it moved to another network namespace
// (a socket answers for the namespace it was made in; the monitor's own
// threads never move, so the tick asks the kernel nothing more about it).
// Replies land in one buffer.
class RouteSocket {
  public:
    RouteSocket() = default;
    RouteSocket(const RouteSocket&) = delete;
    RouteSocket& operator=(const RouteSocket&) = delete;
    ~RouteSocket() {
        Close();
        if (buffer_) ::munmap(buffer_, kBufferSize);
    }

    // Whether the socket is ready; opened tells that it is a new one, whose
    // namespace may not be the previous read's.
    bool Ready(bool& opened) {
        opened = fd_ < 0;
        if (fd_ >= 0) return true;
        if (!buffer_) {
            void* mapped = ::mmap(nullptr, kBufferSize, PROT_READ | PROT_WRITE,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED) return false;
            buffer_ = static_cast<char*>(mapped);
        }
        fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        return fd_ >= 0;
    }

    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Sends a dump request and hands every reply message of it to take.
    // Replies left over from an earlier, broken exchange carry another
    // sequence number and are skipped.
    template <typename Request, typename Take>
    DumpResult Dump(Request& request, Take&& take) {
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        request.header.nlmsg_seq = ++sequence_;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd_, &request, request.header.nlmsg_len, 0,
                     reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
            Close();
            return DumpResult::Failed;
        }
        for (;;) {
            ssize_t got;
            do {
                got = ::recv(fd_, buffer_, kBufferSize, 0);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                Close();
                return DumpResult::Failed;
            }
            int length = static_cast<int>(got);
            for (auto* header = reinterpret_cast<const nlmsghdr*>(buffer_);
                 NLMSG_OK(header, length); header = NLMSG_NEXT(header, length)) {
                if (header->nlmsg_seq != sequence_) continue;
                if (header->nlmsg_type == NLMSG_DONE) return DumpResult::Done;
                if (header->nlmsg_type == NLMSG_ERROR) return DumpResult::Refused;
                take(header);
            }
        }
    }

  private:
    int fd_ = -1;
    std::uint32_t sequence_ = 0;
    // A dump part never exceeds 32 KB unless the socket asked for more. The
    // buffer is mapped on its own, so only the pages the replies fill (a few
    // hundred bytes per interface) take memory, not the whole buffer in
    // every thread that reads the table.
    static constexpr std::size_t kBufferSize = 64 * 1024;
    char* buffer_ = nullptr;
};

struct LinkName {
    std::uint32_t Index = 0;
    std::string Name;
    bool Loopback = false;
};

struct Reader {
    RouteSocket Socket;
    // Interface names by index from the last link dump. The statistics dump
    // of every read carries no names; they are asked for again only when the
    // set of interfaces changed.
    std::vector<LinkName> Names;
    bool StatsRefused = false;
};

Reader& ThreadReader() {
    static thread_local Reader reader;
    return reader;
}

bool ByIndex(const IfRow& a, const IfRow& b) { return a.Index < b.Index; }

// The link dump: the names, and the counters too when rows is given (for
// kernels without the statistics dump).
DumpResult DumpLinks(Reader& reader, std::vector<IfRow>* rows) {
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.info.ifi_family = AF_UNSPEC;
    std::size_t names = 0;
    std::size_t count = 0;
    const DumpResult result = reader.Socket.Dump(request, [&](const nlmsghdr* header) {
        if (header->nlmsg_type != RTM_NEWLINK) return;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(header));
        int remaining = static_cast<int>(IFLA_PAYLOAD(header));
        const char* name = "";
        std::size_t nameLength = 0;
        std::uint64_t in = 0;
        std::uint64_t out = 0;
        bool have64 = false;
        for (auto* attr = IFLA_RTA(info); RTA_OK(attr, remaining);
             attr = RTA_NEXT(attr, remaining)) {
            const auto payload = static_cast<std::size_t>(RTA_PAYLOAD(attr));
            if (attr->rta_type == IFLA_IFNAME) {
                name = static_cast<const char*>(RTA_DATA(attr));
                nameLength = strnlen(name, payload);
            } else if (attr->rta_type == IFLA_STATS64 && payload >= sizeof(rtnl_link_stats64)) {
                rtnl_link_stats64 stats;
                std::memcpy(&stats, RTA_DATA(attr), sizeof stats);
                in = stats.rx_bytes;
                out = stats.tx_bytes;
                have64 = true;
            } else if (attr->rta_type == IFLA_STATS && !have64 &&
                       payload >= sizeof(rtnl_link_stats)) {
                rtnl_link_stats stats;
                std::memcpy(&stats, RTA_DATA(attr), sizeof stats);
                in = stats.rx_bytes;
                out = stats.tx_bytes;
            }
        }
        const auto index = static_cast<std::uint32_t>(info->ifi_index);
        if (names == reader.Names.size()) reader.Names.emplace_back();
        LinkName& cached = reader.Names[names++];
        cached.Index = index;
        SetText(cached.Name, name, nameLength);
        cached.Loopback = (info->ifi_flags & IFF_LOOPBACK) != 0;
        if (rows) {
            if (count == rows->size()) rows->emplace_back();
            IfRow& row = (*rows)[count++];
            row.Index = index;
            SetDescr(row, name, nameLength);
            row.Loopback = cached.Loopback;
            row.InOctets = in;
            row.OutOctets = out;
        }
    });
    if (result != DumpResult::Done) {
        reader.Names.clear();
        return result;
    }
    reader.Names.resize(names);
    std::sort(reader.Names.begin(), reader.Names.end(),
              [](const LinkName& a, const LinkName& b) { return a.Index < b.Index; });
    if (rows) rows->resize(count);
    return result;
}

// The statistics dump: index and 64-bit counters only, far cheaper for the
// kernel to fill than the link dump with all its attributes.
DumpResult DumpStats(Reader& reader, std::vector<IfRow>& rows) {
    struct {
        nlmsghdr header;
        if_stats_msg stats;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(if_stats_msg));
    request.header.nlmsg_type = RTM_GETSTATS;
    request.stats.family = AF_UNSPEC;
    request.stats.filter_mask = IFLA_STATS_FILTER_BIT(IFLA_STATS_LINK_64);
    std::size_t count = 0;
    const DumpResult result = reader.Socket.Dump(request, [&](const nlmsghdr* header) {
        if (header->nlmsg_type != RTM_NEWSTATS) return;
        const auto* info = static_cast<const if_stats_msg*>(NLMSG_DATA(header));
        int remaining = static_cast<int>(header->nlmsg_len) -
                        static_cast<int>(NLMSG_LENGTH(sizeof(if_stats_msg)));
        const auto* attr = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(info) +
                                                           NLMSG_ALIGN(sizeof(if_stats_msg)));
        std::uint64_t in = 0;
        std::uint64_t out = 0;
        for (; RTA_OK(attr, remaining); attr = RTA_NEXT(attr, remaining)) {
            if (attr->rta_type == IFLA_STATS_LINK_64 &&
                RTA_PAYLOAD(attr) >= sizeof(rtnl_link_stats64)) {
                rtnl_link_stats64 stats;
                std::memcpy(&stats, RTA_DATA(attr), sizeof stats);
                in = stats.rx_bytes;
                out = stats.tx_bytes;
            }
        }
        if (count == rows.size()) rows.emplace_back();
        IfRow& row = rows[count++];
        row.Index = static_cast<std::uint32_t>(info->ifindex);
        row.InOctets = in;
        row.OutOctets = out;
    });
    if (result == DumpResult::Done) rows.resize(count);
    return result;
}

// Gives sorted rows their names from the cache; false when the rows are not
// exactly the cached interfaces.
bool NameRows(const Reader& reader, std::vector<IfRow>& rows) {
    if (rows.size() != reader.Names.size()) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const LinkName& cached = reader.Names[i];
        if (cached.Index != rows[i].Index) return false;
        SetDescr(rows[i], cached.Name.data(), cached.Name.size());
        rows[i].Loopback = cached.Loopback;
    }
    return true;
}

bool ReadNetlink(std::vector<IfRow>& rows) {
    Reader& reader = ThreadReader();
    bool moved = false;
    if (!reader.Socket.Ready(moved)) return false;
    if (moved) reader.Names.clear();
    if (reader.StatsRefused) return DumpLinks(reader, &rows) == DumpResult::Done;

    // Two tries, for an interface that comes or goes between the dumps.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DumpResult stats = DumpStats(reader, rows);
        if (stats == DumpResult::Refused) {
            // Kernels before 4.7 have no statistics dump.
            reader.StatsRefused = true;
            return DumpLinks(reader, &rows) == DumpResult::Done;
        }
        if (stats == DumpResult::Failed) return false;
        if (!std::is_sorted(rows.begin(), rows.end(), ByIndex))
            std::sort(rows.begin(), rows.end(), ByIndex);
        if (NameRows(reader, rows)) return true;
        if (DumpLinks(reader, nullptr) != DumpResult::Done) return false;
        if (NameRows(reader, rows)) return true;
    }
    return DumpLinks(reader, &rows) == DumpResult::Done;
}

// One number from a file of the kernel's, in the scanf format given.
bool ReadNumber(const char* path, const char* format, unsigned& value) {
    std::FILE* file = std::fopen(path, "re");
    if (!file) return false;
    const bool read = std::fscanf(file, format, &value) == 1;
    std::fclose(file);
    return read;
}

// The same table from /proc/net/dev and each interface's ifindex, for kernels
// that refuse the netlink dump.
bool ReadProcNetDev(std::vector<IfRow>& rows) {
    std::FILE* dev = std::fopen("/proc/net/dev", "re");
    if (!dev) return false;
    std::size_t count = 0;
    int lineNo = 0;
    char line[512];
    while (std::fgets(line, sizeof line, dev)) {
        if (++lineNo <= 2) continue;  // the two heading lines
        char* colon = std::strchr(line, ':');
        if (!colon) continue;
        *colon = '\0';
        const char* name = line;
        while (*name == ' ') ++name;
        unsigned long long fields[9] = {};
        if (std::sscanf(colon + 1, "%llu %llu %llu %llu %llu %llu %llu %llu %llu", &fields[0],
                        &fields[1], &fields[2], &fields[3], &fields[4], &fields[5], &fields[6],
                        &fields[7], &fields[8]) != 9)
            continue;
        const std::string folder = std::string("/sys/class/net/") + name;
        unsigned index = 0;
        if (!ReadNumber((folder + "/ifindex").c_str(), "%u", index)) continue;
        unsigned flags = 0;
        const bool flagsRead = ReadNumber((folder + "/flags").c_str(), "%x", flags);
        if (count == rows.size()) rows.emplace_back();
        IfRow& row = rows[count++];
        row.Index = index;
        SetDescr(row, name, std::strlen(name));
        row.Loopback = flagsRead && (flags & IFF_LOOPBACK) != 0;
        row.InOctets = fields[0];
        row.OutOctets = fields[8];
    }
    std::fclose(dev);
    rows.resize(count);
    return count > 0;
}

}  // namespace

bool ReadKernelIfTable(std::vector<IfRow>& rows) {
    if (!ReadNetlink(rows) && !ReadProcNetDev(rows)) return false;
    if (!std::is_sorted(rows.begin(), rows.end(), ByIndex))
        std::sort(rows.begin(), rows.end(), ByIndex);
    return true;
}

void NetworkNamespaceChanged() {
    Reader& reader = ThreadReader();
    reader.Socket.Close();
    reader.Names.clear();
}

}  // namespace platform
