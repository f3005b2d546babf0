#pragma once

#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "platform/Region.h"

namespace platform {
class DbConnection;
}

// The statistics drawn from the traffic log: eight summaries, read from the
// summary views, shaped as a grid of periods (rows, oldest first) by series
// (columns). The statistics window charts the grid; its report and the
// command line's report are the same grid as text.

// The summaries, by their place in the statistics window's list.
enum class Summary : int {
    VolumePerDay = 0,
    VolumePerWeek = 1,
    VolumePerMonth = 2,
    VolumePerYear = 3,
    SpeedPerDay = 4,
    SpeedPerWeek = 5,
    SpeedPerMonth = 6,
    SpeedPerYear = 7,
};
inline constexpr int kSummaryCount = 8;

// The volume summaries are 0 to 3, the average download speeds 4 to 7.
bool IsVolumeSummary(Summary summary);

// The list entry of a summary; the speeds end in "(Kbps)" in kbit mode and in
// "(kBps)" otherwise.
std::string SummaryTitle(Summary summary, bool kbitMode);

// The series labels.
inline constexpr char kSeriesUpload[] = "Upload";
inline constexpr char kSeriesDownload[] = "Download";
inline constexpr char kSeriesTotal[] = "Total";
inline constexpr char kSeriesAvgDown[] = "Avg Down";

struct SummaryRequest {
    Summary summary = Summary::VolumePerDay;
    // Speeds in kbit/s (kB/s x 8.192) instead of kB/s.
    bool kbitMode = false;
    // Volumes get a third series, "Total" (not when they are stacked).
    bool withTotal = true;
    // The running session's bytes that the log does not hold yet
    // (SentTotal - SentBase and RecvTotal - RecvBase); they belong to the
    // newest period of a volume summary.
    double unsavedSent = 0;
    double unsavedReceived = 0;
    // The per-day summaries cover the 14 days before this day, and the day.
    platform::Date today;
};

struct SummaryTable {
    std::vector<std::string> series;          // the column labels
    std::vector<std::string> periods;         // the row labels, oldest first
    std::vector<std::vector<double>> values;  // one per period, one value per series
    // The periods in ISO 8601's forms: "2026-12-21", "2026-W51" (the week as
    // the views number it), "2026-12", "2026"; empty for the rows whose
    // start is no date.
    std::vector<std::string> isoPeriods;

    int RowCount() const { return static_cast<int>(periods.size()); }
};

// Reads one summary from the database. Volumes are in MB per day and in GB per
// week, month and year; the per-day summaries list every day from the oldest
// to the newest one logged in their window (0 for days without a row), the
// others the latest 12 periods. Throws DbError.
SummaryTable ReadSummary(platform::DbConnection& db, const SummaryRequest& request);

// A report: the summary's periods with their values as text.
struct Report {
    // Always four: "Period", "Up", "Down", "Total" or "Period", "Avg Down", "", "".
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;  // the period, then one text per series
};

// The report of a summary's grid: each value rounded to three decimals
// (halves to even) in its shortest form, with the region's decimal mark and
// no digit grouping.
Report MakeReport(const SummaryTable& table, const platform::Region& region);
std::string ReportValueText(double value, const platform::Region& region);
