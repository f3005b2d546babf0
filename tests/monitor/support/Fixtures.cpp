#include "support/Fixtures.h"

#include <sqlite3.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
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
    const QByteArray text = "BEGIN;\n" + script.readAll() + "\nCOMMIT;";
    QFile::remove(databasePath);
    sqlite3* db = nullptr;
    sqlite3_open_v2(databasePath.toUtf8().constData(), &db,
                    SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, text.constData(), nullptr, nullptr, &error);
    const std::string message = error ? error : (db ? sqlite3_errmsg(db) : "out of memory");
    sqlite3_free(error);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw DbError(scriptPath.toStdString() + ": " + message);
}

void PrintTo(const LogRow& row, std::ostream* out) {
    *out << "(" << row.Start.toStdString() << ", " << row.End.toStdString() << ", " << row.Sent
         << ", " << row.Rcvd << ", " << row.Avg << ")";
}

TempProgramFolder::TempProgramFolder() { Prepare(QString()); }

TempProgramFolder::TempProgramFolder(const QString& schemaScript) { Prepare(schemaScript); }

void TempProgramFolder::Prepare(const QString& schemaScript) {
    if (!dir_.isValid()) throw std::runtime_error("cannot create a temporary folder");
    QDir(dir_.path()).mkpath(QStringLiteral("program"));
    QDir(dir_.path()).mkpath(QStringLiteral("home"));

    if (!schemaScript.isEmpty()) {
        CreateDatabaseFromScript(schemaScript, DatabasePath());
    } else if (!QFile::exists(DeliveredDatabasePath()) ||
               !QFile::copy(DeliveredDatabasePath(), DatabasePath())) {
        CreateDatabaseFromScript(SchemaScriptPath(), DatabasePath());
    }
    QFile::setPermissions(
        DatabasePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);

    // The user's data folder lies in the temporary home: XDG_DATA_HOME would
    // otherwise lead it out of there.
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
        savedEnvironment_.push_back({name, qEnvironmentVariableIsSet(name)
                                               ? std::optional<QByteArray>(qgetenv(name))
                                               : std::nullopt});
    }
    qputenv("HOME", HomeFolder().toLocal8Bit());
    qunsetenv("XDG_DATA_HOME");

    State() = MonitorState();
    State().AppFolder = Folder().toStdString();
    State().ConnectionString = TrafficConnectionString(Folder().toStdString());
    const std::string folder = Folder().toStdString();
    Location() = DataLocation{true, folder, folder, folder};
}

TempProgramFolder::~TempProgramFolder() {
    for (const auto& [name, value] : savedEnvironment_) {
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
    platform::SetLocalClock({});
}

QString TempProgramFolder::Folder() const { return dir_.path() + QStringLiteral("/program"); }

QString TempProgramFolder::DatabasePath() const {
    return Folder() + QStringLiteral("/Bytewell.mdb");
}

QString TempProgramFolder::HomeFolder() const { return dir_.path() + QStringLiteral("/home"); }

QString TempProgramFolder::TracePath() const {
    return HomeFolder() + QStringLiteral("/bytewell.log");
}

QString TempProgramFolder::TraceText() const {
    QFile file(TracePath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLocal8Bit(file.readAll());
}

QString TempProgramFolder::CopyProgram() const {
    for (const char* file : {"Bytewell", "Bytewell-windows.so"}) {
        const QString target = Folder() + u'/' + QLatin1String(file);
        QFile::remove(target);
        if (!QFile::copy(QStringLiteral(BYTEWELL_PROGRAM_DIR "/") + QLatin1String(file), target))
            return {};
    }
    return Folder() + QStringLiteral("/Bytewell");
}

DbConnection TempProgramFolder::Connect() const {
    DbConnection db;
    db.Open(QString::fromStdString(TrafficConnectionString(Folder().toStdString())));
    return db;
}

int TempProgramFolder::Execute(const QString& sql, const QVariantList& params) const {
    return Connect().Execute(sql, params);
}

void TempProgramFolder::InsertLogRow(const QDateTime& start, const QDateTime& end, qlonglong sent,
                                     qlonglong rcvd, double avg) const {
    Execute(QStringLiteral("INSERT INTO Log values(?, ?, ?, ?, ?)"),
            {DbDateText(start), DbDateText(end), sent, rcvd, avg});
}

void TempProgramFolder::InsertLogRow(const LogRow& row) const {
    Execute(QStringLiteral("INSERT INTO Log values(?, ?, ?, ?, ?)"),
            {row.Start, row.End, row.Sent, row.Rcvd, row.Avg});
}

std::vector<LogRow> TempProgramFolder::LogRows() const {
    DbConnection db = Connect();
    DbRecordset rs = db.OpenRecordset(QStringLiteral(
        "SELECT DateAndTimeStart, DateAndTimeEnd, BytesSent, BytesRcvd, AvgDownloadSpeed "
        "FROM Log ORDER BY rowid"));
    std::vector<LogRow> rows;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        rows.push_back({rs.Field(QStringLiteral("DateAndTimeStart")).toString(),
                        rs.Field(QStringLiteral("DateAndTimeEnd")).toString(),
                        rs.Field(QStringLiteral("BytesSent")).toLongLong(),
                        rs.Field(QStringLiteral("BytesRcvd")).toLongLong(),
                        rs.Field(QStringLiteral("AvgDownloadSpeed")).toDouble()});
    }
    return rows;
}

void TempProgramFolder::ClearLog() const { Execute(QStringLiteral("DELETE FROM Log")); }

void TempProgramFolder::SetSetting(const QString& name, const QString& value) const {
    DbConnection db = Connect();
    db.Execute(QStringLiteral("DELETE FROM settings WHERE settingname = ?"), {name});
    db.Execute(QStringLiteral("INSERT INTO settings (settingname, Settingvalue) VALUES (?, ?)"),
               {name, value});
}

QString TempProgramFolder::Setting(const QString& name) const {
    DbConnection db = Connect();
    DbRecordset rs = db.OpenRecordset(
        QStringLiteral("SELECT Settingvalue FROM settings WHERE settingname = ?"), {name});
    return rs.IsEOF() ? QString() : rs.Field(QStringLiteral("Settingvalue")).toString();
}

void TempProgramFolder::ClearSettings() const { Execute(QStringLiteral("DELETE FROM settings")); }

void TempProgramFolder::FillLog(int count, const QDateTime& first, int stepSeconds, qlonglong sent,
                                qlonglong rcvd, double avg) const {
    DbConnection db = Connect();
    sqlite3* h = db.Handle();
    db.BeginTrans();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(h, "INSERT INTO Log values(?, ?, ?, ?, ?)", -1, &stmt, nullptr);
    QDateTime at = first;
    for (int i = 0; i < count; ++i) {
        const QByteArray start = DbDateText(at).toUtf8();
        const QByteArray end = DbDateText(at.addSecs(stepSeconds)).toUtf8();
        sqlite3_bind_text(stmt, 1, start.constData(), static_cast<int>(start.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, end.constData(), static_cast<int>(end.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 3, sent);
        sqlite3_bind_int64(stmt, 4, rcvd);
        sqlite3_bind_double(stmt, 5, avg);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            const std::string message = sqlite3_errmsg(h);
            sqlite3_finalize(stmt);
            throw DbError(message);
        }
        sqlite3_reset(stmt);
        at = at.addSecs(stepSeconds);
    }
    sqlite3_finalize(stmt);
    db.CommitTrans();
}

FixedClock::FixedClock(const QDateTime& now) : now_(now) {
    platform::SetLocalClock(
        [this] { return platform::LocalDateTime::FromMSecsSinceEpoch(now_.toMSecsSinceEpoch()); });
}

FixedClock::~FixedClock() { platform::SetLocalClock({}); }

void FixedClock::Set(const QDateTime& now) { now_ = now; }

void FixedClock::Advance(int seconds) { now_ = now_.addSecs(seconds); }

QDateTime FixedClock::Now() const { return now_; }

ReadOnlyPath::ReadOnlyPath(const QString& path)
    : path_(path), permissions_(QFile::permissions(path)) {
    QFile::setPermissions(path, permissions_ & ~(QFile::WriteOwner | QFile::WriteUser |
                                                 QFile::WriteGroup | QFile::WriteOther));
    if (geteuid() == 0) {
        immutable_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
        ok_ = immutable_;
    } else {
        ok_ = true;
    }
}

ReadOnlyPath::~ReadOnlyPath() {
    if (immutable_) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
    QFile::setPermissions(path_, permissions_);
}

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
    for (int month = 1; month <= 12; ++month)
        region.ShortMonths[static_cast<std::size_t>(month - 1)] =
            locale.monthName(month, QLocale::ShortFormat).toStdString();
    return region;
}

void UseLocale(const QLocale& locale) {
    QLocale::setDefault(locale);
    platform::SetUserRegion(RegionOf(locale));
}

LocaleScope::LocaleScope(const QLocale& locale) { UseLocale(locale); }

LocaleScope::~LocaleScope() {
    QLocale::setDefault(QLocale::system());
    platform::SetUserRegion(std::nullopt);
}

void ResetRunState() {
    MonitorState& s = State();
    const std::string connection = s.ConnectionString;
    const std::string folder = s.AppFolder;
    s = MonitorState{};
    s.ConnectionString = connection;
    s.AppFolder = folder;
}

ShortBusyTimeout::ShortBusyTimeout(int milliseconds) {
    DbConnection::SetBusyTimeoutMs(milliseconds);
}

ShortBusyTimeout::~ShortBusyTimeout() { DbConnection::SetBusyTimeoutMs(0); }

bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds) return false;
        QThread::msleep(20);
    }
    return true;
}

}  // namespace fixtures

namespace platform {
void PrintTo(const LocalDateTime& when, std::ostream* out) {
    *out << (when.IsValid() ? when.Text() : std::string("(not a date-time)"));
}
}  // namespace platform
