#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The operating system's interface table: one row per network interface,
// sorted by interface index. On Linux the kernel's interface list (its 64-bit
// counters); on Windows the IP Helper's GetIfTable, whose counters are 32 bits
// wide and wrap around, which the counting sees as a counter running
// backwards.
namespace platform {

struct IfRow {
    std::uint32_t Index = 0;  // the interface index
    std::string Descr;        // the description, one byte a character (the name on Linux)
    std::uint64_t InOctets = 0;
    std::uint64_t OutOctets = 0;
    // A loopback interface: its traffic never leaves the machine.
    bool Loopback = false;
};

using IfTableSource = std::function<bool(std::vector<IfRow>& rows)>;

// Reads the table into rows (replacing their contents), sorted by Index.
// Returns false when no table can be had this tick; rows are then unspecified.
bool GetIfTable(std::vector<IfRow>& rows);

// Replaces the table source; an empty function restores the system's table.
void SetIfTableSource(IfTableSource source);

// The system's table itself, whatever source is installed.
bool ReadKernelIfTable(std::vector<IfRow>& rows);

// A thread that moved to another network namespace (setns) calls this before
// it reads the table again: on Linux the table is read through a socket kept
// per thread, which answers for the namespace it was made in.
void NetworkNamespaceChanged();

}  // namespace platform
