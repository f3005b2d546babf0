#include "startup/Settings.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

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

// How a stored value is read.
enum class SettingKind {
    Stepped,  // the three-state double-click box, which steps through its
              // states: 1 reaches the first, 2 the second through the first,
              // 0 or less leaves the box as it is
    Check,    // a check box: 0, 1 or 2
    List,     // a list's index, -1 (nothing chosen) up to its last entry
    Number,   // any number
    Whole32,  // a whole number of 32 bits
    Whole16,  // a whole number of 16 bits
    Text,     // as stored; none reads as the empty text
};

using SettingField = std::variant<int SettingValues::*, double SettingValues::*,
                                  std::optional<QString> SettingValues::*>;

struct SettingRow {
    const char* Key;
    SettingField Field;
    SettingKind Kind;
    int Entries = 0;  // of a list
};

// The settings table, in the order the options dialog replaces its rows.
const SettingRow kSettings[] = {
    {"DblClick", &SettingValues::DblClick, SettingKind::Stepped},
    {"kilobit", &SettingValues::Kilobit, SettingKind::Check},
    {"whatsleft", &SettingValues::WhatsLeft, SettingKind::Check},
    {"logperiod", &SettingValues::PeriodLength, SettingKind::Whole32},
    {"logperiodtype", &SettingValues::PeriodType, SettingKind::List, 3},
    {"maxmbsize", &SettingValues::MaxMB, SettingKind::Number},
    {"MonitorTrans", &SettingValues::MonitorTrans, SettingKind::List, 4},
    {"logstartday", &SettingValues::StartDay, SettingKind::Whole16},
    {"Playwav", &SettingValues::PlayWav, SettingKind::Check},
    {"Notify", &SettingValues::Notify, SettingKind::Check},
    // Stored by the export and by the first start, not by the dialog's OK.
    {"ExportFolder", &SettingValues::ExportFolder, SettingKind::Text},
    {"FirstStart", &SettingValues::FirstStart, SettingKind::Text},
};

// The row of a key; keys are matched exactly, case and all.
const SettingRow* FindSetting(const QString& key) {
    for (const SettingRow& row : kSettings)
        if (key == QLatin1String(row.Key)) return &row;
    return nullptr;
}

double NumberIn(const SettingRow& row, const SettingValues& values) {
    if (std::holds_alternative<int SettingValues::*>(row.Field))
        return values.*std::get<int SettingValues::*>(row.Field);
    return values.*std::get<double SettingValues::*>(row.Field);
}

void SetNumber(const SettingRow& row, SettingValues& values, double number) {
    if (std::holds_alternative<int SettingValues::*>(row.Field))
        values.*std::get<int SettingValues::*>(row.Field) = static_cast<int>(number);
    else
        values.*std::get<double SettingValues::*>(row.Field) = number;
}

// The number a stored text holds, as the row's kind reads it.
double ReadNumber(const SettingRow& row, const QString& key, const QString& value) {
    switch (row.Kind) {
        case SettingKind::Check:
            return CheckSetting(key, value);
        case SettingKind::List:
            return ListSetting(key, value, row.Entries);
        case SettingKind::Number:
            return ParseSettingNumber(key, value);
        case SettingKind::Whole32:
            return SettingToInt<std::int32_t>(key, value);
        case SettingKind::Stepped:
        case SettingKind::Whole16:
            return SettingToInt<std::int16_t>(key, value);
        case SettingKind::Text:
            break;
    }
    return 0;  // a text is no number
}

void ReadInto(const SettingRow& row, const QVariant& stored, SettingValues& values) {
    const QString key = QLatin1String(row.Key);
    if (row.Kind == SettingKind::Text) {
        values.*std::get<std::optional<QString> SettingValues::*>(row.Field) =
            stored.isNull() ? QString() : stored.toString();
        return;
    }
    const double number = ReadNumber(row, key, RequireText(key, stored));
    if (row.Kind != SettingKind::Stepped)
        SetNumber(row, values, number);
    else if (number >= 1)
        SetNumber(row, values, number >= 2 ? 2 : 1);
}

void InsertSetting(DbConnection& db, const QString& key, const QString& value) {
    db.Execute(QStringLiteral("INSERT INTO settings (settingname, Settingvalue) VALUES (?, ?);"),
               {key, value});
}

void ReplaceSetting(DbConnection& db, const QString& key, const QString& value) {
    db.Execute(QStringLiteral("Delete from settings where settingname = ?;"), {key});
    InsertSetting(db, key, value);
}

// The settings table keeps an interface's description as text, one
// character a byte.
QString DescrText(const std::string& descr) {
    return QString::fromLatin1(descr.data(), static_cast<qsizetype>(descr.size()));
}

// One stored adapter row "Adapter<i>": the place i its interface had in the
// list, and the description it holds (empty when it holds none).
struct StoredAdapter {
    std::size_t Place = 0;
    std::string Name;
};

struct StoredAdapters {
    bool Any = false;  // a row's name begins with "Adapter", in any case
    std::vector<StoredAdapter> Choices;
};

// "Adapter" and a place written in decimal, as the rows are named.
std::optional<std::size_t> AdapterPlace(const QString& key) {
    static const QString prefix = QStringLiteral("Adapter");
    if (!key.startsWith(prefix)) return std::nullopt;
    const QString digits = key.mid(prefix.size());
    if (!IsDigitRun(digits) || (digits.size() > 1 && digits[0] == u'0')) return std::nullopt;
    bool ok = false;
    const qulonglong place = digits.toULongLong(&ok);
    if (!ok) return std::nullopt;
    return static_cast<std::size_t>(place);
}

StoredAdapters ReadStoredAdapters(DbConnection& db) {
    DbRecordset rs = db.OpenRecordset(QStringLiteral(
        "select settingname, Settingvalue from settings where settingname like 'Adapter%'"));
    StoredAdapters stored;
    while (!rs.IsEOF()) {
        stored.Any = true;
        const std::optional<std::size_t> place =
            AdapterPlace(rs.Field(QStringLiteral("settingname")).toString());
        if (place) {
            const QVariant value = rs.Field(QStringLiteral("Settingvalue"));
            const QByteArray name = value.isNull() ? QByteArray() : value.toString().toLatin1();
            stored.Choices.push_back({*place, name.toStdString()});
        }
        rs.MoveNext();
    }
    rs.Close();
    return stored;
}

// The adapter rows for the list's selection, within the caller's
// transaction.
void StoreAdapters(DbConnection& db, const LiveSettings& values) {
    const QString remove =
        QStringLiteral("Delete from settings where settingname like 'Adapter%';");
    if (values.EveryInterface) {
        db.Execute(remove);
        return;
    }
    const std::vector<Adapter>& adapters = values.Adapters;
    if (adapters.empty()) return;
    const StoredAdapters before = ReadStoredAdapters(db);
    db.Execute(remove);
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        if (adapters[i].Selected)
            InsertSetting(db, QStringLiteral("Adapter%1").arg(i), DescrText(adapters[i].Name));
    }
    // An interface that is away now (a USB modem unplugged, a VPN down) keeps
    // its place in the selection, after the listed ones.
    std::size_t next = adapters.size();
    std::vector<std::string> kept;
    for (const StoredAdapter& choice : before.Choices) {
        if (choice.Name.empty() || FindAdapter(adapters, choice.Name) ||
            std::find(kept.begin(), kept.end(), choice.Name) != kept.end())
            continue;
        InsertSetting(db, QStringLiteral("Adapter%1").arg(next++), DescrText(choice.Name));
        kept.push_back(choice.Name);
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

SettingValues CurrentSettings() {
    const MonitorState& state = State();
    SettingValues values;
    static_cast<LiveSettings&>(values) = Live();
    values.MaxMB = state.MaxMB;
    values.PeriodType = state.PeriodType;
    values.PeriodLength = state.PeriodLength;
    values.StartDay = state.StartDay;
    return values;
}

void ApplySettings(const SettingValues& values) {
    MonitorState& state = State();
    Live() = values;
    state.MaxMB = values.MaxMB;
    state.PeriodType = values.PeriodType;
    state.PeriodLength = values.PeriodLength;
    state.StartDay = static_cast<std::int16_t>(std::nearbyint(values.StartDay));
    state.DblClickShowsStats = values.DblClick == 1;
    state.LoggedVolumeCache = 0;
}

void ReadSettings(DbConnection& db) {
    SettingValues values = CurrentSettings();
    DbRecordset settings = db.OpenRecordset(QStringLiteral("select * from settings;"));
    values.EveryInterface = true;
    while (!settings.IsEOF()) {
        const QVariant name = settings.Field(QStringLiteral("settingname"));
        if (name.toString().startsWith(QLatin1String("adapter"), Qt::CaseInsensitive))
            values.EveryInterface = false;
        const SettingRow* row =
            name.isValid() && !name.isNull() ? FindSetting(name.toString()) : nullptr;
        if (row) ReadInto(*row, settings.Field(QStringLiteral("Settingvalue")), values);
        settings.MoveNext();
    }
    settings.Close();
    ApplySettings(values);
}

void StoreSettings(DbConnection& db, const SettingValues& values) {
    db.BeginTrans();
    try {
        StoreAdapters(db, values);
        for (const SettingRow& row : kSettings) {
            if (row.Kind != SettingKind::Text)
                ReplaceSetting(db, QLatin1String(row.Key), StoredNumberText(NumberIn(row, values)));
        }
        db.CommitTrans();
    } catch (...) {
        try {
            db.RollbackTrans();
        } catch (...) {
        }
        throw;
    }
}

namespace {

void StoreText(DbConnection& db, const QString& key, const QString& text) {
    db.BeginTrans();
    try {
        ReplaceSetting(db, key, text);
        db.CommitTrans();
    } catch (...) {
        try {
            db.RollbackTrans();
        } catch (...) {
        }
        throw;
    }
}

}  // namespace

void StoreExportFolder(DbConnection& db, const QString& path) {
    StoreText(db, QStringLiteral("ExportFolder"), path);
}

void StoreFirstStart(DbConnection& db, const QString& when) {
    StoreText(db, QStringLiteral("FirstStart"), when);
}

std::vector<bool> StoredAdapterSelection(DbConnection& db,
                                         const std::vector<platform::IfRow>& rows) {
    const StoredAdapters stored = ReadStoredAdapters(db);
    std::vector<bool> selected(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!stored.Any) {
            selected[i] = !rows[i].Loopback;
            continue;
        }
        for (const StoredAdapter& choice : stored.Choices) {
            if (choice.Name.empty() ? choice.Place == i : choice.Name == rows[i].Descr) {
                selected[i] = true;
                break;
            }
        }
    }
    return selected;
}

bool SelectsEveryInterface(const std::vector<Adapter>& adapters) {
    if (adapters.empty()) return false;
    for (const Adapter& adapter : adapters)
        if (adapter.Selected == adapter.Loopback) return false;
    return true;
}

void ChooseAdapters(std::vector<Adapter> adapters) {
    LiveSettings& live = Live();
    // An empty list is the dialog before the first table: it chose nothing.
    if (!adapters.empty()) live.EveryInterface = SelectsEveryInterface(adapters);
    live.Adapters = std::move(adapters);
}

const Adapter* FindAdapter(const std::vector<Adapter>& list, const std::string& name) {
    for (const Adapter& adapter : list)
        if (adapter.Name == name) return &adapter;
    return nullptr;
}

Adapter ListedAdapter(const std::vector<Adapter>& list, std::string name, bool selected) {
    const Adapter* known = FindAdapter(list, name);
    Adapter adapter = known ? *known : Adapter{};
    adapter.Name = std::move(name);
    adapter.Selected = selected;
    return adapter;
}
