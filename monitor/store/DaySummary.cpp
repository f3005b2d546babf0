#include "store/DaySummary.h"

#include <QStringList>

#include "platform/Db.h"
#include "store/TrafficDb.h"

namespace {

// The tables, with their indexes, that the summary is made of.
const QStringList kTables = {QStringLiteral("LogPerDay"), QStringLiteral("LogPerMonth")};
const QStringList kIndexes = {QStringLiteral("LogPerDayByNumber"), QStringLiteral("LogPerDayByWeek"),
                              QStringLiteral("LogPerMonthByNumber"),
                              QStringLiteral("LogPerMonthByYear")};
const QStringList kTriggers = {QStringLiteral("LogPerDayOnInsert"),
                               QStringLiteral("LogPerDayOnDelete"),
                               QStringLiteral("LogPerDayOnUpdate")};
const QStringList kViews = {QStringLiteral("DownloadPerDay"), QStringLiteral("DownloadPerWeek"),
                            QStringLiteral("DownloadPerMonth"), QStringLiteral("DownloadPerYear")};

int CountObjects(DbConnection& db, const QString& type, const QStringList& names) {
    int found = 0;
    for (const QString& name : names) {
        DbRecordset rs = db.OpenRecordset(
            QStringLiteral("SELECT count(*) AS n FROM sqlite_master WHERE type = ? AND name = ?"),
            {type, name});
        found += rs.Field(QStringLiteral("n")).toInt();
    }
    return found;
}

// The CREATE TRIGGER statement of one of the summary's triggers, as the
// schema script has it.
QString TriggerStatement(const QString& trigger) {
    const QString section = SchemaSection(QStringLiteral("Per-day summary"));
    const qsizetype from = section.indexOf(QStringLiteral("CREATE TRIGGER %1 ").arg(trigger));
    const qsizetype to = section.indexOf(QStringLiteral("\nEND;"), from);
    if (from < 0 || to < 0)
        throw DbError("The program carries no trigger " + trigger.toStdString());
    return section.mid(from, to + 5 - from);
}

}  // namespace

bool HasDaySummary(DbConnection& db) {
    return CountObjects(db, QStringLiteral("table"), kTables) == kTables.size() &&
           CountObjects(db, QStringLiteral("index"), kIndexes) == kIndexes.size() &&
           CountObjects(db, QStringLiteral("trigger"), kTriggers) == kTriggers.size();
}

bool UpgradeDaySummary(DbConnection& db) {
    if (HasDaySummary(db)) return false;
    const QString section = SchemaSection(QStringLiteral("Per-day summary"));
    if (section.isEmpty()) throw DbError("The program carries no per-day summary to add.");
    if (!db.InTransaction()) db.BeginTrans();
    // Whatever part of the summary a database has is built again whole, so
    // no trigger can be missing and no sum can lag behind Log.
    for (const QString& trigger : kTriggers)
        db.Execute(QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(trigger));
    for (const QString& table : kTables)
        db.Execute(QStringLiteral("DROP TABLE IF EXISTS \"%1\"").arg(table));
    db.Execute(section);
    DbCatalog catalog = db.Catalog();
    for (const QString& view : kViews) catalog.StoreView(view, SchemaViewQuery(view));
    return true;
}

void DeleteAllLogRows(DbConnection& db) {
    if (!HasDaySummary(db)) {
        db.Execute(QStringLiteral("DELETE FROM Log"));
        return;
    }
    const QString onDelete = kTriggers[1];
    const QString recreate = TriggerStatement(onDelete);
    db.Execute(QStringLiteral("DROP TRIGGER \"%1\"").arg(onDelete));
    db.Execute(QStringLiteral("DELETE FROM Log"));
    for (const QString& table : kTables)
        db.Execute(QStringLiteral("DELETE FROM \"%1\"").arg(table));
    db.Execute(recreate);
}
