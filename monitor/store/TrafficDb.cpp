#include "store/TrafficDb.h"

#include <sqlite3.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>

#include "SchemaScript.h"
#include "platform/Clock.h"
#include "platform/Locale.h"
#include "startup/MonitorState.h"
#include "startup/Trace.h"
#include "store/Journal.h"

namespace {

const QString kStoredForm = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The first separator of a locale's date or time format: the characters
// between its first two fields. A locale whose only separator is a blank
// (such as "d MMM yyyy") has none worth using, so the fallback stands.
QString FormatSeparator(const QString& format, const QString& fallback) {
    int i = 0;
    while (i < format.size() && format[i].isLetter()) ++i;
    int j = i;
    while (j < format.size() && !format[j].isLetter()) ++j;
    const QString separator = format.mid(i, j - i).remove(u'\'').trimmed();
    return separator.isEmpty() ? fallback : separator;
}

QString TwoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); }

double Clamped(double value) { return std::isnan(value) || value < 0 ? 0 : value; }

// A number as the trace shows it: the user's decimal separator, no grouping,
// at most four decimals and no trailing zeros.
QString NumberText(double value) {
    QLocale locale = UserLocale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', 4);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
}

const QString kInsertRow = QStringLiteral("INSERT INTO Log values(?, ?, ?, ?, ?)");

}  // namespace

DbConnection OpenTrafficDb(int bufferSize, DbAccess access) {
    DbConnection db;
    db.Open(QString::fromStdString(State().ConnectionString), access);
    db.SetProperty(QStringLiteral("Jet OLEDB:Max Buffer Size"), bufferSize);
    return db;
}

void CheckDatabase(DbConnection& db) {
    const QString file = QString::fromUtf8(sqlite3_db_filename(db.Handle(), "main"));
    const auto damaged = [&](const QString& what) {
        throw DbError(QStringLiteral("The database file \"%1\" is damaged: %2.")
                          .arg(file, what)
                          .toStdString());
    };
    const auto single = [&](const QString& sql) {
        DbRecordset rs = db.OpenRecordset(sql);
        return rs.IsEOF() ? QVariant() : rs.Field(rs.FieldNames().value(0));
    };
    const qint64 pages = single(QStringLiteral("PRAGMA page_count")).toLongLong();
    const qint64 pageSize = single(QStringLiteral("PRAGMA page_size")).toLongLong();
    const qint64 size = QFileInfo(file).size();
    if (size < pages * pageSize)
        damaged(QStringLiteral("the file is cut short (%1 of %2 bytes)")
                    .arg(size)
                    .arg(pages * pageSize));

    DbRecordset tables = db.OpenRecordset(QStringLiteral(
        "select name from sqlite_master where type in ('table', 'index') and name in "
        "('settings', 'ViewCatalog', 'LogPerDay', 'SessionJournal', 'LogMarkerRows')"));
    QStringList present;
    for (; !tables.IsEOF(); tables.MoveNext())
        present << tables.Field(QStringLiteral("name")).toString();
    for (const QString& table : {QStringLiteral("settings"), QStringLiteral("ViewCatalog"),
                                 QStringLiteral("LogPerDay"), QStringLiteral("SessionJournal")}) {
        if (!present.contains(table)) continue;
        const QString result =
            single(QStringLiteral("PRAGMA quick_check(\"%1\")").arg(table)).toString();
        if (result != QLatin1String("ok")) damaged(table + QStringLiteral(": ") + result);
    }
    if (present.contains(QStringLiteral("LogMarkerRows"))) {
        const qint64 strays =
            single(QStringLiteral("select count(*) from Log where rowid in (select rowid from "
                                  "Log indexed by LogMarkerRows where BytesSent=0 and "
                                  "BytesRcvd=0 and AvgDownloadSpeed=0) and not (+BytesSent=0 "
                                  "and +BytesRcvd=0 and +AvgDownloadSpeed=0)"))
                .toLongLong();
        if (strays > 0)
            damaged(QStringLiteral("its index of run markers leads to %1 rows that are none")
                        .arg(strays));
    }
}

QString FormatDbDate(const QDateTime& when, const QString& pattern) {
    const QLocale locale = UserLocale();
    const QDate date = when.date();
    const QTime time = when.time();
    QString out;
    out.reserve(pattern.size() + 8);
    for (int i = 0; i < pattern.size();) {
        const auto at = [&](const char* token) {
            return QStringView(pattern).mid(i).startsWith(QLatin1String(token),
                                                          Qt::CaseInsensitive);
        };
        if (at("yyyy")) {
            out += QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
            i += 4;
        } else if (at("mmm")) {
            out += locale.monthName(date.month(), QLocale::ShortFormat);
            i += 3;
        } else if (at("mm")) {
            out += TwoDigits(date.month());
            i += 2;
        } else if (at("dd")) {
            out += TwoDigits(date.day());
            i += 2;
        } else if (at("hh")) {
            out += TwoDigits(time.hour());
            i += 2;
        } else if (at("nn")) {
            out += TwoDigits(time.minute());
            i += 2;
        } else if (at("ss")) {
            out += TwoDigits(time.second());
            i += 2;
        } else if (pattern[i] == u'/') {
            out += FormatSeparator(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
            ++i;
        } else if (pattern[i] == u':') {
            out += FormatSeparator(locale.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
            ++i;
        } else {
            out += pattern[i++];
        }
    }
    return out;
}

QString DbDateText(const QDateTime& when) { return when.toString(kStoredForm); }

QDateTime DbDateFromText(const QString& text) {
    const QString trimmed = text.trimmed();
    QDateTime when = QDateTime::fromString(trimmed, kStoredForm);
    if (!when.isValid()) {
        const QDate day = QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
        if (day.isValid()) when = QDateTime(day, QTime(0, 0));
    }
    return when;
}

QString SchemaViewQuery(const QString& view) {
    const QString script = QString::fromUtf8(kSchemaScript);
    const QRegularExpression create(
        QStringLiteral("CREATE\\s+VIEW\\s+%1\\s+AS\\s+([^;]*);").arg(view),
        QRegularExpression::CaseInsensitiveOption);
    return create.match(script).captured(1).trimmed();
}

QString SchemaSection(const QString& name) {
    const QString script = QString::fromUtf8(kSchemaScript);
    const QString begin = QStringLiteral("-- %1: begin\n").arg(name);
    const QString end = QStringLiteral("-- %1: end\n").arg(name);
    const qsizetype from = script.indexOf(begin);
    const qsizetype to = script.indexOf(end);
    if (from < 0 || to < from) return {};
    return script.mid(from + begin.size(), to - from - begin.size());
}

QString CurrentDownloadPerDayQuery() {
    static const QString query = SchemaViewQuery(QStringLiteral("DownloadPerDay"));
    return query;
}

void NoteWriteFailure(const QString& reason) {
    State().WriteFailure = reason.isEmpty() ? std::string("unknown error") : reason.toStdString();
}

void NoteWriteSuccess() {
    MonitorState& s = State();
    s.WriteFailure.clear();
    s.WriteFailureSaid = false;
}

std::optional<QString> TakeUnsaidWriteFailure() {
    MonitorState& s = State();
    if (s.WriteFailure.empty() || s.WriteFailureSaid) return std::nullopt;
    s.WriteFailureSaid = true;
    const QString failure = QString::fromStdString(s.WriteFailure).trimmed();
    return QStringLiteral(
               "The traffic could not be written to the database: %1 "
               "It is kept and written as soon as the database takes it.")
        .arg(failure.endsWith(u'.') ? failure : failure + u'.');
}

void InsertRunMarker(DbConnection& db) {
    try {
        const QString now = DbDateText(platform::Now());
        db.Execute(kInsertRow, {now, now, 0, 0, 0});
    } catch (const std::exception&) {
        // A missing marker row costs nothing: it only marks the start of a run.
    }
}

bool SaveSession(AfterSave after) {
    MonitorState& s = State();
    TraceSession trace;

    // The save works on copies and changes the state only once the rows are
    // stored, so a save that fails leaves the session unsaved and whole.
    const double recvTotal = Clamped(s.RecvTotal);
    const double recvBase = Clamped(s.RecvBase);
    const double sentTotal = Clamped(s.SentTotal);
    const double sentBase = Clamped(s.SentBase);
    const double avgDown = s.AvgDown;
    const double sent = sentTotal - sentBase;
    const double rcvd = recvTotal - recvBase;
    const auto bytes = [](double v) { return QVariant(static_cast<qlonglong>(std::llround(v))); };
    QDateTime sessionStart = ToQDateTime(s.SessionStart);
    JournalEntry next;

    try {
        DbConnection db = OpenTrafficDb(kSaveBufferSize);
        db.BeginTrans();

        trace.Write(": Step1");
        // The rows the marker index names are read and checked before they
        // go ("+" keeps the index from standing in for the row): a damaged
        // index never takes a real session with it.
        db.Execute(QStringLiteral(
            "delete from Log where rowid in (select rowid from Log where BytesSent=0 and "
            "BytesRcvd=0 and AvgDownloadSpeed=0) and +BytesSent=0 and +BytesRcvd=0 and "
            "+AvgDownloadSpeed=0"));

        const QDateTime now = platform::Now();
        // A session that never began (saved before the first sample) is an
        // empty stretch that ends now.
        if (!sessionStart.isValid()) sessionStart = now;
        const bool closesDay = sessionStart.date().daysTo(now.date()) > 0 &&
                               now.time().minute() == 0 && now.time().hour() == 0;

        QVariantList lastRow;
        if (closesDay) {
            const QDateTime dayEnd(now.date().addDays(-1), QTime(23, 59, 59));
            trace.Write(": Step2a");
            trace.WriteBare("Step2a: " + FormatDbDate(sessionStart).toStdString());
            trace.WriteBare("Step2a: " + FormatDbDate(dayEnd).toStdString());
            trace.WriteBare("Step2a: " + NumberText(sent).toStdString());
            trace.WriteBare("Step2a: " + NumberText(rcvd).toStdString());
            trace.WriteBare("Step2a: " + NumberText(avgDown).toStdString());
            db.Execute(kInsertRow, {DbDateText(sessionStart), DbDateText(dayEnd), bytes(sent),
                                    bytes(rcvd), avgDown});
            sessionStart = QDateTime(now.date(), QTime(0, 0));
            const QString midnight = DbDateText(sessionStart);
            lastRow = {midnight, midnight, 0, 0, 0};
        } else {
            trace.Write(": Step2b");
            trace.WriteBare("Step2b: " + FormatDbDate(sessionStart).toStdString());
            trace.WriteBare("Step2b: " + FormatDbDate(now).toStdString());
            trace.WriteBare("Step2b: " + NumberText(sent).toStdString());
            trace.WriteBare("Step2b: " + NumberText(rcvd).toStdString());
            trace.WriteBare("Step2b: " + NumberText(avgDown).toStdString());
            lastRow = {DbDateText(sessionStart), DbDateText(now), bytes(sent), bytes(rcvd),
                       avgDown};
            sessionStart = platform::Now();
        }

        trace.Write(": Step2");
        db.Execute(kInsertRow, lastRow);
        // The row that saves this session and the journal of the next one
        // are stored together or not at all.
        EnsureJournalTable(db);
        if (after == AfterSave::NextSession) {
            next = JournalOfState();
            next.SessionStart = sessionStart;
            next.RecvTotal = next.RecvBase = recvTotal;
            next.SentTotal = next.SentBase = sentTotal;
            next.AvgDown = 0;
            WriteJournal(db, next);
        } else {
            DeleteJournal(db);
        }
        db.CommitTrans();
        trace.Write(": Done");
        db.Close();
    } catch (const std::exception& e) {
        trace.Write(std::string(": Save failed, the session stays unsaved: ") + e.what());
        NoteWriteFailure(QString::fromUtf8(e.what()));
        JournalAfterFailedSave(after == AfterSave::EndOfRun);
        return false;
    }

    s.RecvTotal = recvTotal;
    s.RecvBase = recvTotal;
    s.SentTotal = sentTotal;
    s.SentBase = sentTotal;
    s.SessionStart = ToLocalDateTime(sessionStart);
    s.AvgDown = 0;
    s.RecvPrev = 0;
    s.SentPrev = 0;
    s.LoggedVolumeCache = 0;
    s.JournalDue = false;
    NoteWriteSuccess();
    s.JournalWrittenAtMs = next.WrittenAt.toMSecsSinceEpoch();
    s.JournalFingerprint = after == AfterSave::NextSession ? Fingerprint(next) : 0;
    return true;
}
