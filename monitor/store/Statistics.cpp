#include "store/Statistics.h"

#include <QDateTime>
#include <QVariant>
#include <cmath>

#include "platform/Db.h"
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

// A per-day view's day; it is stored as "yyyy-mm-dd".
QDate DayOf(const QVariant& value) {
    return QDate::fromString(value.toString().left(10), QStringLiteral("yyyy-MM-dd"));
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

    // Newest period first, as the views order them.
    const QString view = ViewOf(period);
    const QString columns = volume                  ? QStringLiteral("*")
                            : period == Period::Day ? QStringLiteral("Gdate, AVGDown")
                                                    : QStringLiteral("DDate, AVGDown");
    DbRecordset rs;
    if (period == Period::Day) {
        const QDate first = request.today.addDays(-kDayWindow);
        const int firstKey = first.year() * 10000 + first.month() * 100 + first.day();
        rs = db.OpenRecordset(
            QStringLiteral("SELECT %1 FROM %2 WHERE DDate >= ? ORDER BY DDate DESC")
                .arg(columns, view),
            {firstKey});
    } else {
        rs = db.OpenRecordset(QStringLiteral("SELECT %1 FROM %2 ORDER BY DDate DESC LIMIT %3")
                                  .arg(columns, view)
                                  .arg(kPeriodLimit));
    }
    if (rs.RecordCount() == 0) return table;

    const auto valuesOf = [&](const DbRecordset& record) {
        std::vector<double> values;
        if (volume) {
            const double divisor = period == Period::Day ? 1024.0 : 1024.0 * 1024.0;
            const double up = Number(record.Field(QStringLiteral("kbup")));
            const double down = Number(record.Field(QStringLiteral("kbdown")));
            values = {up / divisor, down / divisor};
            if (request.withTotal) values.push_back((up + down) / divisor);
        } else {
            const double speed = Number(record.Field(QStringLiteral("avgdown")));
            values = {request.kbitMode ? speed * kKbitPerKB : speed};
        }
        return values;
    };

    if (period == Period::Day) {
        // One row for every day from the oldest to the newest logged day; a
        // day the log has no row for shows 0.
        rs.MoveFirst();
        const QDate newest = DayOf(rs.Field(QStringLiteral("gdate")));
        rs.MoveLast();
        const QDate oldest = DayOf(rs.Field(QStringLiteral("gdate")));
        const qint64 days = std::max<qint64>(oldest.daysTo(newest) + 1, 1);
        for (qint64 i = 0; i < days; ++i) {
            const QDate day = oldest.addDays(i);
            // Noon: a midnight that daylight saving skips is no time of that day.
            table.periods << FormatDbDate(QDateTime(day, QTime(12, 0)), QStringLiteral("dd/mm"));
            if (!rs.IsBOF() && DayOf(rs.Field(QStringLiteral("gdate"))) == day) {
                table.values.push_back(valuesOf(rs));
                rs.MovePrevious();
            } else {
                table.values.emplace_back(table.series.size(), 0.0);
            }
        }
    } else {
        for (rs.MoveLast(); !rs.IsBOF(); rs.MovePrevious()) {
            table.periods << PeriodLabel(period, rs.Field(QStringLiteral("ddate")).toString());
            table.values.push_back(valuesOf(rs));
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
