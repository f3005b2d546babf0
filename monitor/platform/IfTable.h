#pragma once

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

// The operating system's interface table: one row per network interface,
// sorted by interface index.
namespace platform {

struct IfRow {
    std::uint32_t Index = 0;  // the kernel's ifindex
    QByteArray Descr;         // the description: the interface name, one byte a character
    std::uint64_t InOctets = 0;
    std::uint64_t OutOctets = 0;
};

using IfTableSource = std::function<bool(std::vector<IfRow>& rows)>;

// Reads the table into rows (replacing their contents), sorted by Index.
// Returns false when no table can be had this tick; rows are then unspecified.
bool GetIfTable(std::vector<IfRow>& rows);

// Replaces the table source; an empty function restores the kernel's table.
void SetIfTableSource(IfTableSource source);

// The kernel's table itself, whatever source is installed.
bool ReadKernelIfTable(std::vector<IfRow>& rows);

// A thread that moved to another network namespace (setns) calls this before
// it reads the table again: the kernel's table is read through a socket kept
// per thread, which answers for the namespace it was made in.
void NetworkNamespaceChanged();

}  // namespace platform
