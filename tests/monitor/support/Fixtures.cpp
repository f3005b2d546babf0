/*
 * Gives tests a temporary program folder with its database, a clock they set, a locale they switch
 * and a path they can make read-only, and converts between Qt's types and the portable ones.
 * TempProgramFolder forwards to the ProgramFolder it owns, converting arguments on the way in and
 * results on the way out. Clock and region are state of the whole process, set through platform.
 * The objects that change them clear them in their destructors instead of restoring an earlier
 * value, so their lifetimes should not overlap.
 */
#include "support/Fixtures.h"

#include <sqlite3.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <stdexcept>

#include "platform/Region.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "store/TrafficDb.h"

namespace fixtures {

QString SchemaScriptPath() {
    return QStringLiteral(BYTEWELL_SOURCE_DIR) + QStringLiteral("/monitor/store/Bytewell.sql");
}

QString DeliveredDatabasePath() { return QStringLiteral(BYTEWELL_PRISTINE_DB); }

QString FixturePath(const QString& name) {
    return QStringLiteral(BYTEWELL_FIXTURE_DIR) + u'/' + name;
}

void CreateDatabaseFromScript(const QString& scriptPath, const QString& databasePath) {
    QFile script(scriptPath);
    if (!script.open(QIODevice::ReadOnly)) {
        throw DbError(("cannot read " + scriptPath).toStdString());
    }
    // The script runs as one transaction, so it must not contain a BEGIN of its own. The newline
    // before COMMIT keeps a closing "--" comment in the script from swallowing it.
    const QByteArray text = "BEGIN;\n" + script.readAll() + "\nCOMMIT;";
    // The script has to meet an empty database: its tables may already exist in a file left from
    // before.
    QFile::remove(databasePath);
    sqlite3* db = nullptr;
    sqlite3_open_v2(databasePath.toUtf8().constData(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, text.constData(), nullptr, nullptr, &error);
    // Copied before the two calls below, which release the memory that error and sqlite3_errmsg
    // point to. A null db means SQLite could not even allocate the handle.
    const std::string message = error ? error : (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw DbError(scriptPath.toStdString() + ": " + message);
}

TempProgramFolder::TempProgramFolder() { Prepare(QString()); }

TempProgramFolder::TempProgramFolder(const QString& schemaScript) { Prepare(schemaScript); }

// An empty path stands for the script at SchemaScriptPath, which is how the default constructor
// gets its schema.
void TempProgramFolder::Prepare(const QString& schemaScript) {
    folder_ = std::make_unique<ProgramFolder>(
        (schemaScript.isEmpty() ? SchemaScriptPath() : schemaScript).toStdString());
}

// Clears the clock so that a fixed time does not leak into the next test. A FixedClock that is
// still alive loses its effect here too.
TempProgramFolder::~TempProgramFolder() { platform::SetLocalClock({}); }

QString TempProgramFolder::Folder() const { return QString::fromStdString(folder_->Folder()); }

QString TempProgramFolder::DatabasePath() const {
    return QString::fromStdString(folder_->DatabasePath());
}

QString TempProgramFolder::HomeFolder() const {
    return QString::fromStdString(folder_->HomeFolder());
}

QString TempProgramFolder::TracePath() const {
    return QString::fromStdString(folder_->TracePath());
}

QString TempProgramFolder::TraceText() const {
    return QString::fromLocal8Bit(folder_->TraceText());
}

QString TempProgramFolder::CopyProgram() const {
    return QString::fromStdString(folder_->CopyProgram());
}

platform::DbConnection TempProgramFolder::Connect() const { return folder_->Connect(); }

// The values travel as parameters beside the SQL, each converted by ToDbValue, so they need no
// quoting in the text.
int TempProgramFolder::Execute(const QString& sql, const QVariantList& params) const {
    return folder_->Execute(sql.toStdString(), ToDbParams(params));
}

void TempProgramFolder::InsertLogRow(const QDateTime& start, const QDateTime& end, qlonglong sent,
                                     qlonglong rcvd, double avg) const {
    folder_->InsertLogRow(ToLocalDateTime(start), ToLocalDateTime(end), sent, rcvd, avg);
}

void TempProgramFolder::InsertLogRow(const LogRow& row) const { folder_->InsertLogRow(row); }

std::vector<LogRow> TempProgramFolder::LogRows() const { return folder_->LogRows(); }

void TempProgramFolder::ClearLog() const { folder_->ClearLog(); }

void TempProgramFolder::SetSetting(const QString& name, const QString& value) const {
    folder_->SetSetting(name.toStdString(), value.toStdString());
}

// A missing setting comes back as a null QString, which compares equal to an empty one; only
// isNull can tell them apart.
QString TempProgramFolder::Setting(const QString& name) const {
    const std::optional<std::string> value = folder_->Setting(name.toStdString());
    return value ? QString::fromStdString(*value) : QString();
}

void TempProgramFolder::ClearSettings() const { folder_->ClearSettings(); }

void TempProgramFolder::FillLog(int count, const QDateTime& first, int stepSeconds, qlonglong sent,
                                qlonglong rcvd, double avg) const {
    folder_->FillLog(count, ToLocalDateTime(first), stepSeconds, sent, rcvd, avg);
}

// The installed function reads now_ at each call, so Set and Advance take effect at once without
// installing it again. It holds this, so the object must stay where it is until its destructor
// clears the clock.
FixedClock::FixedClock(const QDateTime& now) : now_(now) {
    platform::SetLocalClock(
        [this] { return platform::LocalDateTime::FromMSecsSinceEpoch(now_.toMSecsSinceEpoch()); });
}

FixedClock::~FixedClock() { platform::SetLocalClock({}); }

void FixedClock::Set(const QDateTime& now) { now_ = now; }

void FixedClock::Advance(int seconds) { now_ = now_.addSecs(seconds); }

QDateTime FixedClock::Now() const { return now_; }

// The old permissions are read before the write bits go, since the destructor puts them back.
ReadOnlyPath::ReadOnlyPath(const QString& path)
    : path_(path), permissions_(QFile::permissions(path)) {
    QFile::setPermissions(path, permissions_ & ~(QFile::WriteOwner | QFile::WriteUser |
                                                 QFile::WriteGroup | QFile::WriteOther));
    // Root may write whatever the permission bits say, so only the immutable flag stops it. Where
    // chattr fails, for instance on a file system without that flag, ok_ stays false and the path
    // is still writable for root.
    if (geteuid() == 0) {
        immutable_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
        ok_ = immutable_;
    } else {
        ok_ = true;
    }
}

ReadOnlyPath::~ReadOnlyPath() {
    // The flag must go first: permissions of an immutable file cannot be changed, not even by
    // root.
    if (immutable_) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
    QFile::setPermissions(path_, permissions_);
}

// Text in another form gives an invalid QDateTime, not an error.
QDateTime At(const QString& text) {
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

platform::LocalDateTime LocalAt(const QString& text) {
    return platform::LocalDateTime::FromText(text.toStdString());
}

namespace {

// The first separator of a Qt date or time format: the characters between
// its first two fields; a blank alone leaves the fallback.
std::string FormatSeparator(const QString& format, const char* fallback) {
    // For "dd.MM.yy" i stops at 2 and j at 3, which gives ".". For "H 'h' mm" the scan ends at the
    // quoted h, and the blank and quote before it are stripped to nothing, so the fallback is
    // used.
    int i = 0;
    while (i < format.size() && format[i].isLetter()) ++i;
    int j = i;
    while (j < format.size() && !format[j].isLetter()) ++j;
    const QString separator = format.mid(i, j - i).remove(u'\'').trimmed();
    return separator.isEmpty() ? fallback : separator.toStdString();
}

}  // namespace

platform::Region RegionOf(const QLocale& locale) {
    platform::Region region;
    region.Decimal = locale.decimalPoint().toStdString();
    region.Group = locale.groupSeparator().toStdString();
    region.DateSeparator = FormatSeparator(locale.dateFormat(QLocale::ShortFormat), "/");
    region.TimeSeparator = FormatSeparator(locale.timeFormat(QLocale::ShortFormat), ":");
    // QLocale counts months from 1, the array from 0.
    for (int month = 1; month <= 12; ++month)
        region.ShortMonths[static_cast<std::size_t>(month - 1)] =
            locale.monthName(month, QLocale::ShortFormat).toStdString();
    return region;
}

// Sets both sides together, so that code formatting through QLocale and code using the platform
// region agree.
void UseLocale(const QLocale& locale) {
    QLocale::setDefault(locale);
    platform::SetUserRegion(RegionOf(locale));
}

LocaleScope::LocaleScope(const QLocale& locale) { UseLocale(locale); }

// Goes back to the system locale and no set region, whatever held before; an inner scope therefore
// ends the outer one's effect as well.
LocaleScope::~LocaleScope() {
    QLocale::setDefault(QLocale::system());
    platform::SetUserRegion(std::nullopt);
}

}  // namespace fixtures

// The variant's own type picks the storage kind: booleans become integers, so true is stored as 1,
// and dates become text. Invalid and null variants both give a default DbValue.
DbValue ToDbValue(const QVariant& value) {
    if (!value.isValid() || value.isNull()) return DbValue();
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            return DbValue(static_cast<long long>(value.toLongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return DbValue(value.toDouble());
        case QMetaType::QByteArray:
            return DbValue::Blob(value.toByteArray().toStdString());
        // Whole seconds only: 12:00:00.750 is stored as 12:00:00.
        case QMetaType::QDateTime:
            return DbValue(
                value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString());
        case QMetaType::QDate:
            return DbValue(value.toDate().toString(QStringLiteral("yyyy-MM-dd")).toStdString());
        default:
            return DbValue(value.toString().toStdString());
    }
}

platform::DbParams ToDbParams(const QVariantList& values) {
    platform::DbParams params;
    for (const QVariant& value : values) params.push_back(ToDbValue(value));
    return params;
}

// Not a full inverse of ToDbValue: a stored date comes back as a QString, and a bool or int as a
// qlonglong.
QVariant ToVariant(const DbValue& value) {
    switch (value.GetKind()) {
        case DbValue::Kind::Integer:
            return QVariant(static_cast<qlonglong>(value.Integer()));
        case DbValue::Kind::Real:
            return QVariant(value.Real());
        case DbValue::Kind::Text:
            return QVariant(QString::fromStdString(value.Bytes()));
        case DbValue::Kind::Blob:
            return QVariant(QByteArray::fromStdString(value.Bytes()));
        default:
            return QVariant();
    }
}

// Copies the fields one by one, so the result shows the same date and time of day, down to the
// millisecond. An invalid value stays invalid.
QDateTime ToQDateTime(const platform::LocalDateTime& when) {
    if (!when.IsValid()) return {};
    const platform::Date d = when.GetDate();
    const platform::TimeOfDay t = when.Time();
    return QDateTime(QDate(d.Year(), d.Month(), d.Day()), QTime(t.Hour, t.Minute, t.Second, t.Msec));
}

// Converts through the instant, not the fields, so a QDateTime in UTC or another zone keeps its
// moment though its hour may differ.
platform::LocalDateTime ToLocalDateTime(const QDateTime& when) {
    if (!when.isValid()) return {};
    return platform::LocalDateTime::FromMSecsSinceEpoch(when.toMSecsSinceEpoch());
}
