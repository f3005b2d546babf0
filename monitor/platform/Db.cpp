/*
 * Puts Qt types in front of the portable database layer: arguments are turned into UTF-8 text and
 * DbValue on the way in, results into QString, QVariant and QDateTime on the way out. A connection
 * does its work through db_, which points either at its own own_ or at a connection someone else
 * owns. A recordset keeps the portable rows and converts a field only when it is read. A catalog
 * holds a pointer to the connection wrapper that made it, so that wrapper must stay where it is
 * while the catalog is in use.
 */
#include "platform/Db.h"

#include <QByteArray>

namespace {

// Text in this form sorts in time order. It has no fraction, so 07:08:09.250 is stored as
// 07:08:09.
const char kDateTimeFormat[] = "yyyy-MM-dd HH:mm:ss";

std::string Utf8(const QString& text) { return text.toStdString(); }

platform::DbParams Params(const QVariantList& values) {
    platform::DbParams params;
    params.reserve(static_cast<std::size_t>(values.size()));
    for (const QVariant& value : values) params.push_back(FromVariant(value));
    return params;
}

QDateTime ToDateTimeInLocal(const platform::LocalDateTime& when) {
    // A view without a recorded date must stay recognisable, so an invalid date becomes a null
    // QDateTime rather than some default day.
    if (!when.IsValid()) return {};
    const platform::Date d = when.GetDate();
    const platform::TimeOfDay t = when.Time();
    return QDateTime(QDate(d.Year(), d.Month(), d.Day()), QTime(t.Hour, t.Minute, t.Second, t.Msec));
}

}  // namespace

QVariant ToVariant(const DbValue& value) {
    switch (value.GetKind()) {
        case DbValue::Kind::Integer:
            return QVariant(static_cast<qlonglong>(value.Integer()));
        case DbValue::Kind::Real:
            return QVariant(value.Real());
        case DbValue::Kind::Text:
            // The length is passed along, so text with a zero byte inside is not cut short there.
            // Dates come back through this case too, as plain text, because DbValue has no kind
            // for them.
            return QVariant(QString::fromUtf8(value.Bytes().data(),
                                              static_cast<qsizetype>(value.Bytes().size())));
        case DbValue::Kind::Blob:
            return QVariant(QByteArray(value.Bytes().data(),
                                       static_cast<qsizetype>(value.Bytes().size())));
        default:
            return QVariant();
    }
}

DbValue FromVariant(const QVariant& value) {
    // Only an empty variant becomes a database null. A null QString still holds a string, so it
    // goes on to the last case and is stored as empty text.
    if (!value.isValid() || value.isNull()) return DbValue();
    switch (value.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
            // Integers need their own cases: in the default one the number 5 would be stored as
            // the text "5". A bool becomes 1 or 0.
            return DbValue(static_cast<long long>(value.toLongLong()));
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            return DbValue(static_cast<unsigned long long>(value.toULongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return DbValue(value.toDouble());
        case QMetaType::QByteArray:
            return DbValue::Blob(value.toByteArray().toStdString());
        case QMetaType::QDateTime:
            // The general toString would put a "T" between date and time. The clock reading is
            // written as it stands, without zone conversion, so callers pass local times.
            return DbValue(Utf8(value.toDateTime().toString(QString::fromLatin1(kDateTimeFormat))));
        case QMetaType::QDate:
            return DbValue(Utf8(value.toDate().toString(QStringLiteral("yyyy-MM-dd"))));
        default:
            return DbValue(Utf8(value.toString()));
    }
}

DbConnection::DbConnection() = default;

DbConnection::~DbConnection() = default;

// db_ cannot simply be copied: when it points at the other object's own_, the copy would still
// point into that object after the move. In that case it is aimed at this object's own_, while a
// borrowed pointer is taken over unchanged. The source ends up pointing at its own own_ again.
DbConnection::DbConnection(DbConnection&& other) noexcept
    : own_(std::move(other.own_)),
      db_(other.db_ == &other.own_ ? &own_ : other.db_) {
    other.db_ = &other.own_;
}

DbConnection& DbConnection::operator=(DbConnection&& other) noexcept {
    if (this != &other) {
        own_ = std::move(other.own_);
        db_ = other.db_ == &other.own_ ? &own_ : other.db_;
        other.db_ = &other.own_;
    }
    return *this;
}

DbConnection::DbConnection(platform::DbConnection&& connection) : own_(std::move(connection)) {}

// The wrapper's own_ is never opened, so destroying the wrapper leaves the borrowed connection
// open. Close and the transaction calls, however, act on the owner's connection itself. The owner
// must outlive the wrapper and must not move meanwhile.
DbConnection DbConnection::Borrow(platform::DbConnection& connection) {
    DbConnection borrowed;
    borrowed.db_ = &connection;
    return borrowed;
}

void DbConnection::Open(const QString& connectionString, DbAccess access) {
    db_->Open(Utf8(connectionString), access);
}

void DbConnection::SetProperty(const QString& name, const QVariant& value) {
    db_->SetProperty(Utf8(name), FromVariant(value));
}

int DbConnection::Execute(const QString& sql, const QVariantList& params) {
    return db_->Execute(Utf8(sql), Params(params));
}

DbRecordset DbConnection::OpenRecordset(const QString& sql, const QVariantList& params) {
    return DbRecordset(db_->OpenRecordset(Utf8(sql), Params(params)));
}

DbCatalog DbConnection::Catalog() {
    // The portable catalog is dropped at once; DbCatalog asks for a new one on each call.
    db_->Catalog();  // throws when the connection is not open
    return DbCatalog(this);
}

void DbConnection::SetBusyTimeoutMs(int milliseconds) {
    platform::DbConnection::SetBusyTimeoutMs(milliseconds);
}

int DbConnection::BusyTimeoutMs() { return platform::DbConnection::BusyTimeoutMs(); }

void DbConnection::BeginTrans() { db_->BeginTrans(); }

void DbConnection::CommitTrans() { db_->CommitTrans(); }

void DbConnection::RollbackTrans() { db_->RollbackTrans(); }

bool DbConnection::InTransaction() const { return db_->InTransaction(); }

void DbConnection::Close() { db_->Close(); }

bool DbRecordset::IsEOF() const { return rows_.IsEOF(); }

bool DbRecordset::IsBOF() const { return rows_.IsBOF(); }

void DbRecordset::MoveFirst() { rows_.MoveFirst(); }

void DbRecordset::MoveNext() { rows_.MoveNext(); }

void DbRecordset::MovePrevious() { rows_.MovePrevious(); }

void DbRecordset::MoveLast() { rows_.MoveLast(); }

int DbRecordset::RecordCount() const { return rows_.RecordCount(); }

QVariant DbRecordset::Field(const QString& name) const {
    // Field names are short and plain: looked up without a copy on the heap.
    char ascii[64];
    const qsizetype length = name.size();
    // At most 63 characters take the short path; a name of 64 or more, or one with a character
    // outside ASCII, is converted to UTF-8 on the heap below. ASCII characters are the same bytes
    // in UTF-8, so both paths look up the same name.
    bool plain = length < qsizetype(sizeof ascii);
    for (qsizetype i = 0; plain && i < length; ++i) {
        const char16_t c = name[i].unicode();
        plain = c < 0x80;
        ascii[i] = static_cast<char>(c);
    }
    if (plain) return ToVariant(rows_.Field(std::string_view(ascii, std::size_t(length))));
    return ToVariant(rows_.Field(Utf8(name)));
}

QStringList DbRecordset::FieldNames() const {
    QStringList names;
    for (const std::string& name : rows_.FieldNames()) names << QString::fromStdString(name);
    return names;
}

void DbRecordset::Close() { rows_.Close(); }

DbView DbCatalog::View(const QString& name) {
    const platform::DbView view = connection_->db_->Catalog().View(Utf8(name));
    return {QString::fromStdString(view.Name), QString::fromStdString(view.CommandText),
            ToDateTimeInLocal(view.DateModified)};
}

void DbCatalog::StoreView(const QString& name, const QString& commandText) {
    connection_->db_->Catalog().StoreView(Utf8(name), Utf8(commandText));
}


