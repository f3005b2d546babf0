#pragma once

// The traffic log as CSV: the bytes behind the options dialog's export
// button, kept free of windows so that the command line writes the very same
// bytes.

#include <string>

namespace platform {
class DbConnection;
}

// The four summaries the export offers, in the order of the options dialog's
// list CboChartType: 0 per day, 1 per week, 2 per month, 3 per year.
inline constexpr int kExportViewCount = 4;

// The query of one summary, newest period first; every row of the view.
// Throws DbError for a number that is none of the four.
std::string ExportQuery(int view);

// A number as the CSV writes it, "I.FF" whatever the locale: the whole part
// truncated toward zero without grouping, then exactly two decimals, also
// truncated (12.05 gives 12.05, 3.999 gives 3.99, 7 gives 7.00).
std::string CsvNumber(double number);

// The whole CSV file of one summary: the header "Period,KBDown,KBUp,AvgSpeed"
// and one line per row, every line ended by CR LF. The running session's
// bytes that no Log row holds yet (unsavedSent, unsavedReceived) belong to
// the newest period, as in the statistics window. Throws DbError.
std::string LogCsv(platform::DbConnection& db, int view, double unsavedSent = 0,
                   double unsavedReceived = 0);
