#include "store/Statistics.h"

#include <QDateTime>
#include <QVariant>
#include <cmath>

#include "platform/Db.h"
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

QString ViewOf(Period period) {
    switch (period) {
        case Period::Day:
            return QStringLiteral("DownloadPerDay");
        case Period::Week:
            return QStringLiteral("DownloadPerWeek");
        case Period::Month:
            return QStringLiteral("DownloadPerMonth");
        default:
            return QStringLiteral("DownloadPerYear");
    }
}

double Number(const QVariant& value) {
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && std::isfinite(number) ? number : 0.0;
}

// A week, month or year label from the text of its key: "Wk 52", "12/2026", "2026".
QString PeriodLabel(Period period, const QString& key) {
    switch (period) {
        case Period::Week:
            return QStringLiteral("Wk ") + key.right(2);
        case Period::Month:
            return key.right(2) + u'/' + key.left(4);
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
QDate DayOf(const QString& value) {
    return QDate::fromString(value.left(10), QStringLiteral("yyyy-MM-dd"));
}

// A period's row as the summary views give it: its key (DDate as text), the
// day of a per-day row (Gdate), the volumes in KB and the average download
// speed in kB/s, 0 where the view has a null.
struct PeriodSums {
    QString Key;
    QString Day;
    double KBUp = 0;
    double KBDown = 0;
    double AvgDown = 0;
};

std::vector<PeriodSums> FromView(DbRecordset rs) {
    std::vector<PeriodSums> rows;
    rows.reserve(static_cast<std::size_t>(rs.RecordCount()));
    const bool days = rs.FieldNames().contains(QStringLiteral("Gdate"), Qt::CaseInsensitive);
    for (; !rs.IsEOF(); rs.MoveNext()) {
        PeriodSums row;
        row.Key = rs.Field(QStringLiteral("ddate")).toString();
        if (days) row.Day = rs.Field(QStringLiteral("gdate")).toString();
        row.KBUp = Number(rs.Field(QStringLiteral("kbup")));
        row.KBDown = Number(rs.Field(QStringLiteral("kbdown")));
        row.AvgDown = Number(rs.Field(QStringLiteral("avgdown")));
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

// The key (DDate) of the oldest of the latest 12 weeks, months or years that
// end with the newest logged day, or 0 when nothing dated is logged. The
// views find the periods from it on through their indexes, so the summary
// reads the days and months of the periods it shows and no others.
int OldestShownKey(DbConnection& db, Period period) {
    DbRecordset rs =
        db.OpenRecordset(QStringLiteral("SELECT max(DayNumber) AS newest FROM LogPerDay"));
    const QVariant newest = rs.Field(QStringLiteral("newest"));
    const platform::Date day =
        newest.isValid() && !newest.isNull() ? DateOfKey(newest.toInt()) : platform::Date();
    if (!day.IsValid()) return 0;
    switch (period) {
        case Period::Week: {
            platform::Date first = WeekStart(day);
            for (int i = 1; i < kPeriodLimit; ++i) first = WeekStart(first.AddDays(-1));
            return WeekKey(first);
        }
        case Period::Month: {
            const platform::Date first = platform::Date(day.Year(), day.Month(), 1)
                                             .AddMonths(-(kPeriodLimit - 1));
            return first.Year() * 100 + first.Month();
        }
        default:
            return day.Year() - (kPeriodLimit - 1);
    }
}

// The latest 12 periods of a week, month or year view, newest first.
std::vector<PeriodSums> LatestPeriods(DbConnection& db, Period period) {
    const QString view = ViewOf(period);
    const int oldest = OldestShownKey(db, period);
    if (oldest > 0) {
        std::vector<PeriodSums> rows = FromView(db.OpenRecordset(
            QStringLiteral("SELECT * FROM %1 WHERE DDate >= ? ORDER BY DDate DESC LIMIT %2")
                .arg(view)
                .arg(kPeriodLimit),
            {oldest}));
        if (static_cast<int>(rows.size()) == kPeriodLimit) return rows;
    }
    // Fewer periods there: the log is younger, or has a gap; the latest 12
    // are then found among all.
    return FromView(db.OpenRecordset(
        QStringLiteral("SELECT * FROM %1 ORDER BY DDate DESC LIMIT %2").arg(view).arg(kPeriodLimit)));
}

}  // namespace

bool IsVolumeSummary(Summary summary) { return static_cast<int>(summary) < 4; }

QString SummaryTitle(Summary summary, bool kbitMode) {
    static const char* const kTitles[kSummaryCount] = {
        "Volume Per Day (MB)",  "Volume Per Week (GB)", "Volume Per Month (GB)",
        "Volume Per Year (GB)", "Avg Speed per Day ",   "Avg Speed per Week ",
        "Avg Speed per Month ", "Avg Speed per Year ",
    };
    const int index = static_cast<int>(summary);
    if (index < 0 || index >= kSummaryCount) return QString();
    QString title = QLatin1String(kTitles[index]);
    if (!IsVolumeSummary(summary))
        title += kbitMode ? QStringLiteral("(Kbps)") : QStringLiteral("(kBps)");
    return title;
}

SummaryTable ReadSummary(DbConnection& db, const SummaryRequest& request) {
    const Period period = PeriodOf(request.summary);
    const bool volume = IsVolumeSummary(request.summary);
    SummaryTable table;
    if (volume) {
        table.series << kSeriesUpload << kSeriesDownload;
        if (request.withTotal) table.series << kSeriesTotal;
    } else {
        table.series << kSeriesAvgDown;
    }

    // Newest period first.
    std::vector<PeriodSums> rows;
    if (period == Period::Day) {
        const QDate first = request.today.addDays(-kDayWindow);
        const int firstKey = first.year() * 10000 + first.month() * 100 + first.day();
        rows = FromView(db.OpenRecordset(
            QStringLiteral("SELECT * FROM DownloadPerDay WHERE DDate >= ? ORDER BY DDate DESC"),
            {firstKey}));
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
        const QDate newest = DayOf(rows.front().Day);
        const QDate oldest = DayOf(rows.back().Day);
        const qint64 days = std::max<qint64>(oldest.daysTo(newest) + 1, 1);
        auto next = rows.rbegin();
        for (qint64 i = 0; i < days; ++i) {
            const QDate day = oldest.addDays(i);
            // Noon: a midnight that daylight saving skips is no time of that day.
            table.periods << FormatDbDate(QDateTime(day, QTime(12, 0)), QStringLiteral("dd/mm"));
            table.isoPeriods.push_back(day.toString(QStringLiteral("yyyy-MM-dd")).toStdString());
            if (next != rows.rend() && DayOf(next->Day) == day) {
                table.values.push_back(valuesOf(*next));
                ++next;
            } else {
                table.values.emplace_back(table.series.size(), 0.0);
            }
        }
    } else {
        for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
            table.periods << PeriodLabel(period, row->Key);
            table.isoPeriods.push_back(IsoPeriod(period, row->Key.toStdString()));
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

QString ReportValueText(double value, const QLocale& locale) {
    double rounded = std::nearbyint(value * 1000.0) / 1000.0;
    if (rounded == 0 || !std::isfinite(rounded)) rounded = 0;  // no "-0"
    QLocale plain = locale;
    plain.setNumberOptions(plain.numberOptions() | QLocale::OmitGroupSeparator);
    return plain.toString(rounded, 'f', QLocale::FloatingPointShortest);
}

Report MakeReport(const SummaryTable& table, const QLocale& locale) {
    Report report;
    const int series = static_cast<int>(table.series.size());
    if (series < 3) {
        report.headers = {QStringLiteral("Period"), QStringLiteral("Avg Down"),
                          series >= 2 ? QStringLiteral("Down") : QString(), QString()};
    } else {
        report.headers = {QStringLiteral("Period"), QStringLiteral("Up"), QStringLiteral("Down"),
                          QStringLiteral("Total")};
    }
    for (int r = 0; r < table.RowCount(); ++r) {
        QStringList row{table.periods[r]};
        const std::vector<double>& values = table.values[static_cast<std::size_t>(r)];
        for (int c = 0; c < std::min(series, 3); ++c)
            row << ReportValueText(values[static_cast<std::size_t>(c)], locale);
        report.rows.push_back(row);
    }
    return report;
}
