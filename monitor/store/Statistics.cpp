#include "store/Statistics.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/Database.h"
#include "platform/LocalTime.h"
#include "store/TrafficDb.h"

namespace {

constexpr double kKbitPerKB = 8.192;
// The per-day summaries reach back this many days before today.
constexpr int kDayWindow = 14;
// Weeks, months and years show at most this many periods.
constexpr int kPeriodLimit = 12;

enum class Period { Day, Week, Month, Year };

Period PeriodOf(Summary summary) { return static_cast<Period>(static_cast<int>(summary) % 4); }

const char* ViewOf(Period period) {
    switch (period) {
        case Period::Day:
            return "DownloadPerDay";
        case Period::Week:
            return "DownloadPerWeek";
        case Period::Month:
            return "DownloadPerMonth";
        default:
            return "DownloadPerYear";
    }
}

double Number(const DbValue& value) {
    bool ok = false;
    const double number = value.ToDouble(&ok);
    return ok && std::isfinite(number) ? number : 0.0;
}

std::string Right(const std::string& text, std::size_t count) {
    return count >= text.size() ? text : text.substr(text.size() - count);
}

// A week, month or year label from the text of its key: "Wk 52", "12/2026", "2026".
std::string PeriodLabel(Period period, const std::string& key) {
    switch (period) {
        case Period::Week:
            return "Wk " + Right(key, 2);
        case Period::Month:
            return Right(key, 2) + '/' + key.substr(0, 4);
        default:
            return key;
    }
}

// "2026-W51", "2026-12" or "2026" from a view's key "202651", "202612", "2026".
std::string IsoPeriod(Period period, const std::string& key) {
    if (key.size() != (period == Period::Year ? 4u : 6u)) return std::string();
    switch (period) {
        case Period::Week:
            return key.substr(0, 4) + "-W" + key.substr(4);
        case Period::Month:
            return key.substr(0, 4) + "-" + key.substr(4);
        default:
            return key;
    }
}

// A per-day view's day; it is stored as "yyyy-mm-dd".
platform::Date DayOf(const std::string& value) {
    if (value.size() < 10 || value[4] != '-' || value[7] != '-') return platform::Date();
    int fields[3] = {};
    const std::pair<std::size_t, std::size_t> spans[3] = {{0, 4}, {5, 2}, {8, 2}};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = spans[i].first; k < spans[i].first + spans[i].second; ++k) {
            if (value[k] < '0' || value[k] > '9') return platform::Date();
            fields[i] = fields[i] * 10 + (value[k] - '0');
        }
    }
    return platform::Date(fields[0], fields[1], fields[2]);
}

// A period's row as the summary views give it: its key (DDate as text), the
// day of a per-day row (Gdate), the volumes in KB and the average download
// speed in kB/s, 0 where the view has a null.
struct PeriodSums {
    std::string Key;
    std::string Day;
    double KBUp = 0;
    double KBDown = 0;
    double AvgDown = 0;
};

bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

std::vector<PeriodSums> FromView(platform::DbRecordset rs) {
    std::vector<PeriodSums> rows;
    rows.reserve(static_cast<std::size_t>(rs.RecordCount()));
    const std::vector<std::string>& names = rs.FieldNames();
    const bool days = std::any_of(names.begin(), names.end(),
                                  [](const std::string& name) { return SameNoCase(name, "Gdate"); });
    for (; !rs.IsEOF(); rs.MoveNext()) {
        PeriodSums row;
        row.Key = rs.Field("ddate").ToText();
        if (days) row.Day = rs.Field("gdate").ToText();
        row.KBUp = Number(rs.Field("kbup"));
        row.KBDown = Number(rs.Field("kbdown"));
        row.AvgDown = Number(rs.Field("avgdown"));
        rows.push_back(row);
    }
    return rows;
}

// The week a day belongs to, as DownloadPerWeek numbers it: week 1 holds
// 1 January, and a week begins on Sunday or on 1 January.
int WeekKey(const platform::Date& day) {
    const int firstWeekday = platform::Date(day.Year(), 1, 1).DayOfWeek() % 7;  // Sunday 0
    return day.Year() * 100 + (day.DayOfYear() - 1 + firstWeekday) / 7 + 1;
}

// The first day of the week that holds day.
platform::Date WeekStart(const platform::Date& day) {
    const platform::Date sunday = day.AddDays(-(day.DayOfWeek() % 7));
    const platform::Date newYear(day.Year(), 1, 1);
    return sunday < newYear ? newYear : sunday;
}

platform::Date DateOfKey(int key) { return platform::Date(key / 10000, key / 100 % 100, key % 100); }

// The key (DDate) of the period of a week, month or year view that holds day.
int PeriodKey(Period period, const platform::Date& day) {
    switch (period) {
        case Period::Week:
            return WeekKey(day);
        case Period::Month:
            return day.Year() * 100 + day.Month();
        default:
            return day.Year();
    }
}

// Where the latest 12 weeks, months or years that end with the newest logged
// day begin: the key (DDate) of the oldest of them, or 0 when nothing dated
// is logged; and whether anything is logged outside them (an older day, or a
// row whose start is no date). The views find the periods from that key on
// through their indexes, so the summary reads the days and months of the
// periods it shows and no others.
struct ShownPeriods {
    int OldestKey = 0;
    bool MoreLogged = true;
};

ShownPeriods FindShownPeriods(platform::DbConnection& db, Period period) {
    // Each of the three is answered from an end of the day numbers' index.
    platform::DbRecordset rs = db.OpenRecordset(
        "SELECT (SELECT max(DayNumber) FROM LogPerDay) AS newest, "
        "(SELECT min(DayNumber) FROM LogPerDay) AS oldest, "
        "EXISTS (SELECT 1 FROM LogPerDay WHERE DayNumber IS NULL) AS undated");
    const DbValue& newest = rs.Field("newest");
    const platform::Date day = !newest.IsNull() ? DateOfKey(newest.ToInt()) : platform::Date();
    ShownPeriods shown;
    if (!day.IsValid()) return shown;
    switch (period) {
        case Period::Week: {
            platform::Date first = WeekStart(day);
            for (int i = 1; i < kPeriodLimit; ++i) first = WeekStart(first.AddDays(-1));
            shown.OldestKey = WeekKey(first);
            break;
        }
        case Period::Month: {
            const platform::Date first = platform::Date(day.Year(), day.Month(), 1)
                                             .AddMonths(-(kPeriodLimit - 1));
            shown.OldestKey = first.Year() * 100 + first.Month();
            break;
        }
        default:
            shown.OldestKey = day.Year() - (kPeriodLimit - 1);
            break;
    }
    const platform::Date first = DateOfKey(rs.Field("oldest").ToInt());
    shown.MoreLogged = rs.Field("undated").ToInt() != 0 || !first.IsValid() ||
                       PeriodKey(period, first) < shown.OldestKey;
    return shown;
}

// The latest 12 periods of a week, month or year view, newest first.
std::vector<PeriodSums> LatestPeriods(platform::DbConnection& db, Period period) {
    const std::string view = ViewOf(period);
    const std::string limit = std::to_string(kPeriodLimit);
    const ShownPeriods shown = FindShownPeriods(db, period);
    if (shown.OldestKey > 0) {
        std::vector<PeriodSums> rows = FromView(db.OpenRecordset(
            "SELECT * FROM " + view + " WHERE DDate >= ? ORDER BY DDate DESC LIMIT " + limit,
            {shown.OldestKey}));
        // A log younger than the periods shown has them all here.
        if (static_cast<int>(rows.size()) == kPeriodLimit || !shown.MoreLogged) return rows;
    }
    // Fewer periods there: the log is younger, or has a gap; the latest 12
    // are then found among all.
    return FromView(
        db.OpenRecordset("SELECT * FROM " + view + " ORDER BY DDate DESC LIMIT " + limit));
}

}  // namespace

bool IsVolumeSummary(Summary summary) { return static_cast<int>(summary) < 4; }

std::string SummaryTitle(Summary summary, bool kbitMode) {
    static const char* const kTitles[kSummaryCount] = {
        "Volume Per Day (MB)",  "Volume Per Week (GB)", "Volume Per Month (GB)",
        "Volume Per Year (GB)", "Avg Speed per Day ",   "Avg Speed per Week ",
        "Avg Speed per Month ", "Avg Speed per Year ",
    };
    const int index = static_cast<int>(summary);
    if (index < 0 || index >= kSummaryCount) return std::string();
    std::string title = kTitles[index];
    if (!IsVolumeSummary(summary)) title += kbitMode ? "(Kbps)" : "(kBps)";
    return title;
}

SummaryTable ReadSummary(platform::DbConnection& db, const SummaryRequest& request) {
    const Period period = PeriodOf(request.summary);
    const bool volume = IsVolumeSummary(request.summary);
    SummaryTable table;
    if (volume) {
        table.series = {kSeriesUpload, kSeriesDownload};
        if (request.withTotal) table.series.emplace_back(kSeriesTotal);
    } else {
        table.series = {kSeriesAvgDown};
    }

    // Newest period first.
    std::vector<PeriodSums> rows;
    if (period == Period::Day) {
        const platform::Date first = request.today.AddDays(-kDayWindow);
        const int firstKey = first.Year() * 10000 + first.Month() * 100 + first.Day();
        rows = FromView(db.OpenRecordset(
            "SELECT * FROM DownloadPerDay WHERE DDate >= ? ORDER BY DDate DESC", {firstKey}));
    } else {
        rows = LatestPeriods(db, period);
    }
    if (rows.empty()) return table;

    const auto valuesOf = [&](const PeriodSums& row) {
        std::vector<double> values;
        if (volume) {
            const double divisor = period == Period::Day ? 1024.0 : 1024.0 * 1024.0;
            values = {row.KBUp / divisor, row.KBDown / divisor};
            if (request.withTotal) values.push_back((row.KBUp + row.KBDown) / divisor);
        } else {
            values = {request.kbitMode ? row.AvgDown * kKbitPerKB : row.AvgDown};
        }
        return values;
    };

    if (period == Period::Day) {
        // One row for every day from the oldest to the newest logged day; a
        // day the log has no row for shows 0.
        const platform::Date newest = DayOf(rows.front().Day);
        const platform::Date oldest = DayOf(rows.back().Day);
        const std::int64_t days = std::max<std::int64_t>(oldest.DaysTo(newest) + 1, 1);
        auto next = rows.rbegin();
        for (std::int64_t i = 0; i < days; ++i) {
            const platform::Date day = oldest.AddDays(i);
            // Noon: a midnight that daylight saving skips is no time of that day.
            table.periods.push_back(
                FormatDbDate(platform::LocalDateTime::FromLocal(day, {12, 0, 0, 0}), "dd/mm"));
            table.isoPeriods.push_back(day.Text());
            if (next != rows.rend() && DayOf(next->Day) == day) {
                table.values.push_back(valuesOf(*next));
                ++next;
            } else {
                table.values.emplace_back(table.series.size(), 0.0);
            }
        }
    } else {
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            table.periods.push_back(PeriodLabel(period, row->Key));
            table.isoPeriods.push_back(IsoPeriod(period, row->Key));
            table.values.push_back(valuesOf(*row));
        }
    }

    // The running session belongs to the newest period.
    if (volume) {
        const double divisor = period == Period::Day ? 1024.0 * 1024.0 : 1024.0 * 1024.0 * 1024.0;
        std::vector<double>& newest = table.values.back();
        newest[0] += request.unsavedSent / divisor;
        newest[1] += request.unsavedReceived / divisor;
        if (request.withTotal)
            newest[2] += (request.unsavedSent + request.unsavedReceived) / divisor;
    }
    return table;
}

std::string ReportValueText(double value, const platform::Region& region) {
    double rounded = std::nearbyint(value * 1000.0) / 1000.0;
    if (rounded == 0 || !std::isfinite(rounded)) rounded = 0;  // no "-0"
    char digits[400];
    const auto written =
        std::to_chars(digits, digits + sizeof digits, rounded, std::chars_format::fixed);
    std::string text(digits, static_cast<std::size_t>(written.ptr - digits));
    const std::size_t point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, region.Decimal);
    return text;
}

Report MakeReport(const SummaryTable& table, const platform::Region& region) {
    Report report;
    const int series = static_cast<int>(table.series.size());
    if (series < 3) {
        report.headers = {"Period", "Avg Down", series >= 2 ? "Down" : "", ""};
    } else {
        report.headers = {"Period", "Up", "Down", "Total"};
    }
    for (int r = 0; r < table.RowCount(); ++r) {
        const auto at = static_cast<std::size_t>(r);
        std::vector<std::string> row{table.periods[at]};
        const std::vector<double>& values = table.values[at];
        for (int c = 0; c < std::min(series, 3); ++c)
            row.push_back(ReportValueText(values[static_cast<std::size_t>(c)], region));
        report.rows.push_back(std::move(row));
    }
    return report;
}
