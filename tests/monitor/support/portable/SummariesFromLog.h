#pragma once

// The four summaries summed from Log itself, as the views did before they
// read the per-day summary: what the views must agree with, and the cost the
// summary saves.

namespace fixtures {

// Per day, week, month and year, newest period first.
inline constexpr const char* kSummariesFromLog[4] = {
    "SELECT CAST(strftime('%Y%m%d', DateAndTimeStart) AS INTEGER) AS DDate, "
    "Sum(BytesRcvd / 1024.0) AS KBDown, Sum(BytesSent / 1024.0) AS KBUp, "
    "Avg(AvgDownloadSpeed) AS AVGDown, date(DateAndTimeStart) AS Gdate FROM Log "
    "GROUP BY 1, 5 ORDER BY 1 DESC",
    "SELECT CAST(strftime('%Y', DateAndTimeStart) AS INTEGER) * 100 + "
    "(CAST(strftime('%j', DateAndTimeStart) AS INTEGER) - 1 + "
    "CAST(strftime('%w', strftime('%Y-01-01', DateAndTimeStart)) AS INTEGER)) / 7 "
    "+ 1 AS DDate, Sum(BytesRcvd / 1024.0) AS KBDown, Sum(BytesSent / 1024.0) AS "
    "KBUp, Avg(AvgDownloadSpeed) AS AVGDown FROM Log GROUP BY 1 ORDER BY 1 DESC",
    "SELECT CAST(strftime('%Y%m', DateAndTimeStart) AS INTEGER) AS DDate, "
    "Sum(BytesRcvd / 1024.0) AS KBDown, Sum(BytesSent / 1024.0) AS KBUp, "
    "Avg(AvgDownloadSpeed) AS AVGDown FROM Log GROUP BY 1 ORDER BY 1 DESC",
    "SELECT CAST(strftime('%Y', DateAndTimeStart) AS INTEGER) AS DDate, "
    "Sum(BytesRcvd / 1024.0) AS KBDown, Sum(BytesSent / 1024.0) AS KBUp, "
    "Avg(AvgDownloadSpeed) AS AVGDown FROM Log GROUP BY 1 ORDER BY 1 DESC",
};

}  // namespace fixtures
