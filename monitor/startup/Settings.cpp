#include "startup/Settings.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QVariant>
#include <cmath>
#include <limits>

#include "platform/Db.h"
#include "startup/MonitorState.h"

namespace {

// Characters that grouped digits in the forms the settings were once stored
// in: the thousands separators of the users' locales.
bool IsGroupMark(QChar c) {
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F) || c == u'\'' ||
           c == QChar(0x2019);
}

bool IsSeparator(QChar c) { return c == u'.' || c == u',' || IsGroupMark(c); }

bool IsDigitRun(const QString& run) {
    if (run.isEmpty()) return false;
    for (QChar c : run)
        if (c < u'0' || c > u'9') return false;
    return true;
}

// Digit groups g0 s1 g1 s2 g2 ...: the leading group has one to three digits
// and does not begin with 0, every later group has three.
bool IsGrouping(const QStringList& groups, qsizetype count) {
    if (groups[0].size() > 3 || groups[0][0] == u'0') return false;
    for (qsizetype i = 1; i < count; ++i)
        if (groups[i].size() != 3) return false;
    return true;
}

double ParseSettingNumber(const QString& key, const QString& value) {
    const std::optional<double> number = ReadStoredNumber(value);
    if (!number) throw SettingError(key, value, QStringLiteral("is not a number."));
    return *number;
}

// Whole numbers are read like any number and rounded, halves to the even
// neighbour; a value beyond the type's range is refused, not wrapped.
template <typename Int>
Int SettingToInt(const QString& key, const QString& value) {
    const double whole = std::nearbyint(ParseSettingNumber(key, value));
    if (whole < static_cast<double>(std::numeric_limits<Int>::min()) ||
        whole > static_cast<double>(std::numeric_limits<Int>::max())) {
        throw SettingError(key, value, QStringLiteral("is out of range."));
    }
    return static_cast<Int>(whole);
}

int CheckSetting(const QString& key, const QString& value) {
    const std::int16_t v = SettingToInt<std::int16_t>(key, value);
    if (v < 0 || v > 2) throw SettingError(key, value, QStringLiteral("a check box cannot take."));
    return v;
}

// A list index, -1 (nothing chosen) up to the list's last entry.
int ListSetting(const QString& key, const QString& value, int entries) {
    const std::int16_t index = SettingToInt<std::int16_t>(key, value);
    if (index < -1 || index >= entries)
        throw SettingError(key, value, QStringLiteral("is not an entry of its list."));
    return index;
}

QString RequireText(const QString& key, const QVariant& value) {
    if (!value.isValid() || value.isNull())
        throw SettingError(key, QString(), QStringLiteral("is no value."));
    return value.toString();
}

constexpr int kPeriodTypes = 3;
constexpr int kTransparencies = 4;

void ApplySetting(const QString& key, const QVariant& stored) {
    MonitorState& state = State();
    LiveSettings& live = Live();
    if (key == QLatin1String("ExportFolder")) {
        live.ExportFolder = stored.isNull() ? QString() : stored.toString();
        return;
    }
    static const QStringList numberKeys = {
        QStringLiteral("DblClick"),  QStringLiteral("kilobit"),     QStringLiteral("whatsleft"),
        QStringLiteral("Playwav"),   QStringLiteral("maxmbsize"),   QStringLiteral("logperiodtype"),
        QStringLiteral("logperiod"), QStringLiteral("logstartday"), QStringLiteral("MonitorTrans")};
    if (!numberKeys.contains(key, Qt::CaseSensitive)) return;
    const QString value = RequireText(key, stored);
    if (key == QLatin1String("DblClick")) {
        // The check box steps through its three states, so 1 reaches it
        // first and 2 through 1; 0 or less leaves it as it is.
        const std::int16_t v = SettingToInt<std::int16_t>(key, value);
        if (v >= 1) live.DblClick = v >= 2 ? 2 : 1;
        state.DblClickShowsStats = live.DblClick == 1;
    } else if (key == QLatin1String("kilobit")) {
        live.Kilobit = CheckSetting(key, value);
    } else if (key == QLatin1String("whatsleft")) {
        live.WhatsLeft = CheckSetting(key, value);
    } else if (key == QLatin1String("Playwav")) {
        live.PlayWav = CheckSetting(key, value);
    } else if (key == QLatin1String("maxmbsize")) {
        state.MaxMB = ParseSettingNumber(key, value);
    } else if (key == QLatin1String("logperiodtype")) {
        state.PeriodType = SettingToInt<std::int32_t>(key, value);
        ListSetting(key, value, kPeriodTypes);
    } else if (key == QLatin1String("logperiod")) {
        state.PeriodLength = SettingToInt<std::int32_t>(key, value);
    } else if (key == QLatin1String("logstartday")) {
        state.StartDay = SettingToInt<std::int16_t>(key, value);
    } else if (key == QLatin1String("MonitorTrans")) {
        live.MonitorTrans = ListSetting(key, value, kTransparencies);
    }
}

}  // namespace

LiveSettings& Live() {
    static LiveSettings settings;
    return settings;
}

SettingError::SettingError(const QString& key, const QString& value, const QString& reason)
    : std::runtime_error(QStringLiteral("The setting %1 holds \"%2\", which %3")
                             .arg(key, value, reason)
                             .toStdString()) {}

QString StoredNumberText(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qlonglong>(value));
    QString text = QString::number(value, 'g', 15);
    static const QRegularExpression threeDecimals(QStringLiteral("^-?\\d{1,3}\\.\\d{3}$"));
    if (threeDecimals.match(text).hasMatch()) text += u'0';
    return text;
}

std::optional<double> ReadStoredNumber(const QString& text) {
    QString t = text.trimmed();
    QString sign;
    if (t.startsWith(u'-') || t.startsWith(u'+')) {
        if (t.startsWith(u'-')) sign = QStringLiteral("-");
        t.remove(0, 1);
    }
    // The written form with an exponent, as a number this large or small is written.
    if (t.contains(u'e', Qt::CaseInsensitive)) {
        bool ok = false;
        const double value = QLocale::c().toDouble(sign + t, &ok);
        if (ok && std::isfinite(value)) return value;
        return std::nullopt;
    }

    QStringList groups;
    QString separators;
    QString run;
    for (QChar c : t) {
        if (c >= u'0' && c <= u'9') {
            run += c;
        } else if (IsSeparator(c)) {
            if (run.isEmpty()) return std::nullopt;
            groups << run;
            separators += c;
            run.clear();
        } else {
            return std::nullopt;
        }
    }
    if (!IsDigitRun(run)) return std::nullopt;
    groups << run;

    QString whole;
    QString fraction;
    const qsizetype n = separators.size();
    if (n == 0) {
        whole = groups[0];
    } else {
        const QChar last = separators.back();
        const bool mixed = separators.count(last) != n;
        // The decimal separator is the last mark when a different mark groups
        // the digits before it, or when it stands alone and does not begin a
        // group of three.
        bool lastIsDecimal = false;
        if (last == u'.' || last == u',') {
            if (mixed)
                lastIsDecimal = true;
            else if (n == 1)
                lastIsDecimal = !(groups[1].size() == 3 && IsGrouping(groups, 2));
        }
        const qsizetype grouped = lastIsDecimal ? n : n + 1;
        if (grouped > 1) {
            const QString groupMarks = separators.left(grouped - 1);
            if (groupMarks.count(groupMarks[0]) != groupMarks.size()) return std::nullopt;
            if (lastIsDecimal && groupMarks[0] == last) return std::nullopt;
            if (!IsGrouping(groups, grouped)) return std::nullopt;
        }
        for (qsizetype i = 0; i < grouped; ++i) whole += groups[i];
        if (lastIsDecimal) fraction = groups.back();
    }
    bool ok = false;
    const QString canonical = sign + whole + (fraction.isEmpty() ? QString() : u'.' + fraction);
    const double value = QLocale::c().toDouble(canonical, &ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

void ReadSettings(DbConnection& db) {
    DbRecordset settings = db.OpenRecordset(QStringLiteral("select * from settings;"));
    while (!settings.IsEOF()) {
        const QVariant name = settings.Field(QStringLiteral("settingname"));
        if (name.isValid() && !name.isNull())
            ApplySetting(name.toString(), settings.Field(QStringLiteral("Settingvalue")));
        settings.MoveNext();
    }
    settings.Close();
}
