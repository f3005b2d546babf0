#include "store/Quota.h"

#include <QMetaType>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "startup/MonitorState.h"
#include "store/TrafficDb.h"

namespace {

constexpr double kBytesPerMB = 1048576.0;

enum class Interval { Days, Weeks, Months };

Interval IntervalOf(const QString& periodType) {
    if (periodType == QLatin1String("1")) return Interval::Weeks;
    if (periodType == QLatin1String("2")) return Interval::Months;
    return Interval::Days;
}

template <typename DateOrTime>
DateOrTime MoveBack(const DateOrTime& when, Interval interval, std::int32_t units) {
    switch (interval) {
        case Interval::Weeks:
            return when.addDays(-7LL * units);
        case Interval::Months:
            return when.addMonths(-units);
        case Interval::Days:
            break;
    }
    return when.addDays(-static_cast<qint64>(units));
}

// This month's startDay, or the previous month's when it has not come yet; a
// previous month too short for startDay gives its last day.
QDateTime MonthlyAnchor(const QDateTime& now, std::int16_t startDay) {
    const int today = now.date().day();
    if (today >= startDay) return now.addDays(startDay - today);
    QDateTime anchor = now.addDays(1 - today);
    if (startDay > 1) {
        anchor = anchor.addDays(-1);
        while (anchor.date().day() > startDay) anchor = anchor.addDays(-1);
    }
    return anchor;
}

double ToMegabytes(const QVariant& maxMB) {
    const int type = maxMB.metaType().id();
    if (type == QMetaType::QString || type == QMetaType::QByteArray) {
        bool ok = false;
        const QString text = maxMB.toString().trimmed();
        const double value = UserLocale().toDouble(text, &ok);
        if (!ok || !std::isfinite(value)) {
            throw std::invalid_argument(QStringLiteral("The maximum volume \"%1\" is not a number.")
                                            .arg(maxMB.toString())
                                            .toStdString());
        }
        return value;
    }
    bool ok = false;
    const double value = maxMB.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw std::invalid_argument("The maximum volume is not a number.");
    return value;
}

// The logged volume of the rows that start after 00:00:00 of firstDay; none
// when there are no such rows.
std::optional<double> QueryLoggedVolume(const QDate& firstDay) {
    // Written as stored text straight from the date: where the clocks skip
    // midnight for daylight saving, 00:00:00 is no valid local time and would
    // give no date-time at all.
    const QString firstInstant =
        firstDay.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    DbConnection db = OpenTrafficDb();
    DbRecordset rs = db.OpenRecordset(
        QStringLiteral("select sum(BytesSent+BytesRcvd)/(1024*1024.0) as loggedVolume from Log "
                       "where DateAndTimeStart > ?"),
        {firstInstant});
    std::optional<double> logged;
    if (!rs.IsEOF()) {
        const QVariant value = rs.Field(QStringLiteral("loggedVolume"));
        if (value.isValid() && !value.isNull()) logged = value.toDouble();
    }
    rs.Close();
    db.Close();
    return logged;
}

QString WholeNumberText(double value) {
    QLocale locale = UserLocale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    // Halves round away from zero; a volume just below zero shows as 0, not -0.
    double whole = std::round(value);
    if (whole == 0) whole = 0;
    return locale.toString(whole, 'f', 0);
}

QString OneDecimalText(double value) {
    QLocale locale = UserLocale();
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', 1);
}

}  // namespace

std::uint32_t QuotaReading::Colour() const {
    switch (Level) {
        case QuotaLevel::Green:
            return kQuotaGreen;
        case QuotaLevel::Orange:
            return kQuotaOrange;
        case QuotaLevel::Red:
            return kQuotaRed;
        case QuotaLevel::None:
            break;
    }
    return 0;
}

QuotaReading ReadQuota(const QVariant& maxMB, std::int32_t periodLength, const QString& periodType,
                       double& loggedCache, std::int16_t startDay, QDateTime* windowStart) {
    const Interval interval = IntervalOf(periodType);
    const QDateTime now = platform::Now();
    const QDateTime base = interval == Interval::Months ? MonthlyAnchor(now, startDay) : now;

    const MonitorState& state = State();
    const double unsaved =
        (state.SentTotal + state.RecvTotal - state.RecvBase - state.SentBase) / kBytesPerMB;
    const double maximum = ToMegabytes(maxMB);
    QuotaReading reading;
    // Without a maximum there is nothing to show, so the log is left unread.
    if (maximum > 0) {
        double used = unsaved;
        if (loggedCache == 0) {
            const QDate firstDay = MoveBack(base.date(), interval, periodLength);
            if (const std::optional<double> logged = QueryLoggedVolume(firstDay)) {
                used = *logged + unsaved;
                loggedCache = *logged;
            }
        } else {
            used = loggedCache + unsaved;
        }

        reading.Text = WholeNumberText(maximum - used) + QStringLiteral(" MB");
        const double usedPercent = used * 100 / maximum;
        if (usedPercent < 100) {
            const double leftPercent = 100 - usedPercent;
            reading.Text +=
                QStringLiteral(" (") + OneDecimalText(leftPercent) + QStringLiteral(" %)");
            reading.Level = leftPercent < 15   ? QuotaLevel::Red
                            : leftPercent < 30 ? QuotaLevel::Orange
                                               : QuotaLevel::Green;
        } else {
            reading.Level = QuotaLevel::Red;
            reading.NothingLeft = true;
        }
        reading.Text += QStringLiteral(" Left.");
    }

    if (windowStart != nullptr) *windowStart = MoveBack(base, interval, periodLength);
    return reading;
}

QuotaNotice NoticeFor(std::uint32_t shownColour, bool shownNothingLeft,
                      const QuotaReading& reading) {
    const bool fromQuota =
        shownColour == kQuotaGreen || shownColour == kQuotaOrange || shownColour == kQuotaRed;
    if (!fromQuota) return QuotaNotice::None;
    if (reading.NothingLeft) return shownNothingLeft ? QuotaNotice::None : QuotaNotice::NothingLeft;
    if (reading.Level == QuotaLevel::Red &&
        (shownColour == kQuotaOrange || shownColour == kQuotaGreen))
        return QuotaNotice::FifteenLeft;
    if (reading.Level == QuotaLevel::Orange && shownColour == kQuotaGreen)
        return QuotaNotice::ThirtyLeft;
    return QuotaNotice::None;
}

QString WarningSoundFor(std::uint32_t shownColour, const QuotaReading& reading, bool soundsOn) {
    if (!soundsOn) return QString();
    // A volume used up has no sound of its own.
    switch (NoticeFor(shownColour, true, reading)) {
        case QuotaNotice::FifteenLeft:
            return QStringLiteral("15Percent.wav");
        case QuotaNotice::ThirtyLeft:
            return QStringLiteral("30Percent.wav");
        case QuotaNotice::None:
        case QuotaNotice::NothingLeft:
            break;
    }
    return QString();
}
