#pragma once

// A short traffic history and its CSV export, shared by the tests of the
// writer, of the options dialog's export and of the command line: days with
// gaps, a week that the New Year cuts in two, a month with only 0.07 KB
// received, and averages that must be truncated, not rounded.

#include <string>
#include <vector>

#include "support/portable/ProgramFolder.h"

namespace fixtures {

inline const std::vector<LogRow> kExportHistory = {
    {"2025-12-30 10:00:00", "2025-12-30 11:00:00", 80794, 1264190, 3.25},
    {"2025-12-30 11:00:00", "2025-12-30 12:00:00", 0, 0, 0},
    {"2025-12-31 23:30:00", "2026-01-01 00:30:00", 1024, 10240, 7},
    {"2026-01-02 08:00:00", "2026-01-02 09:00:00", 512, 3072, 3.999},
    {"2026-02-14 12:00:00", "2026-02-14 12:10:00", 10, 72, 12.05},
};

// The export of each summary: per day, week, month and year.
inline const std::string kExportHistoryText[4] = {
    "Period,KBDown,KBUp,AvgSpeed\r\n"
    "20260214,0.07,0.00,12.05\r\n"
    "20260102,3.00,0.50,3.99\r\n"
    "20251231,10.00,1.00,7.00\r\n"
    "20251230,1234.56,78.90,1.62\r\n",

    "Period,KBDown,KBUp,AvgSpeed\r\n"
    "202607,0.07,0.00,12.05\r\n"
    "202601,3.00,0.50,3.99\r\n"
    "202553,1244.56,79.90,3.41\r\n",

    "Period,KBDown,KBUp,AvgSpeed\r\n"
    "202602,0.07,0.00,12.05\r\n"
    "202601,3.00,0.50,3.99\r\n"
    "202512,1244.56,79.90,3.41\r\n",

    "Period,KBDown,KBUp,AvgSpeed\r\n"
    "2026,3.07,0.50,8.02\r\n"
    "2025,1244.56,79.90,3.41\r\n",
};

inline const std::string kExportHeaderText = "Period,KBDown,KBUp,AvgSpeed\r\n";

inline void InsertExportHistory(const ProgramFolder& folder) {
    for (const LogRow& row : kExportHistory) folder.InsertLogRow(row);
}

}  // namespace fixtures
