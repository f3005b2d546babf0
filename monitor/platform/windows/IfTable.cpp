#include "platform/IfTable.h"

// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {
namespace {

bool ByIndex(const IfRow& a, const IfRow& b) { return a.Index < b.Index; }

// The table's buffer, kept per thread and grown only when the table grew, so
// a steady table costs no allocation per read.
std::vector<unsigned char>& Buffer() {
    static thread_local std::vector<unsigned char> buffer(16 * 1024);
    return buffer;
}

}  // namespace

bool ReadKernelIfTable(std::vector<IfRow>& rows) {
    std::vector<unsigned char>& buffer = Buffer();
    DWORD result = ERROR_INSUFFICIENT_BUFFER;
    // A few tries: the table may grow between asking for its size and reading it.
    for (int attempt = 0; attempt < 3 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
        ULONG size = static_cast<ULONG>(buffer.size());
        result = ::GetIfTable(reinterpret_cast<MIB_IFTABLE*>(buffer.data()), &size, TRUE);
        if (result == ERROR_INSUFFICIENT_BUFFER) buffer.resize(size + 4 * sizeof(MIB_IFROW));
    }
    if (result != NO_ERROR) return false;
    const auto* table = reinterpret_cast<const MIB_IFTABLE*>(buffer.data());
    rows.resize(table->dwNumEntries);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_IFROW& source = table->table[i];
        IfRow& row = rows[i];
        row.Index = source.dwIndex;
        std::size_t length = std::min<std::size_t>(source.dwDescrLen, MAXLEN_IFDESCR);
        const char* descr = reinterpret_cast<const char*>(source.bDescr);
        length = strnlen(descr, length);
        if (row.Descr.size() != length || std::memcmp(row.Descr.data(), descr, length) != 0)
            row.Descr.assign(descr, length);
        row.InOctets = source.dwInOctets;
        row.OutOctets = source.dwOutOctets;
        row.Loopback = source.dwType == MIB_IF_TYPE_LOOPBACK;
    }
    if (!std::is_sorted(rows.begin(), rows.end(), ByIndex))
        std::sort(rows.begin(), rows.end(), ByIndex);
    return true;
}

void NetworkNamespaceChanged() {}

}  // namespace platform
