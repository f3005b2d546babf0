/*
 * Detects, rebuilds and empties the summary kept beside Log. The name lists below drive all three
 * jobs, while the SQL comes from the schema script, so names here must match it. HasDaySummary
 * decides the path: UpgradeDaySummary stops if the summary is complete, and DeleteAllLogRows takes
 * its shortcut only then. Neither function commits or rolls back.
 */
#include "store/DaySummary.h"

#include <string>

#include "platform/Database.h"
#include "store/TrafficDb.h"

namespace {

// The tables, with their indexes, that the summary is made of.
constexpr const char* kTables[] = {"LogPerDay", "LogPerMonth"};
constexpr const char* kIndexes[] = {"LogPerDayByNumber", "LogPerDayByWeek", "LogPerMonthByNumber",
                                    "LogPerMonthByYear"};
constexpr const char* kTriggers[] = {"LogPerDayOnInsert", "LogPerDayOnDelete",
                                     "LogPerDayOnUpdate"};
// Not checked by HasDaySummary, so views are replaced only when a table, index or trigger is
// missing.
constexpr const char* kViews[] = {"DownloadPerDay", "DownloadPerWeek", "DownloadPerMonth",
                                  "DownloadPerYear"};

template <std::size_t N>
bool HasAll(platform::DbConnection& db, const char* type, const char* const (&names)[N]) {
    std::size_t found = 0;
    for (const char* name : names) {
        platform::DbRecordset rs = db.OpenRecordset(
            "SELECT count(*) AS n FROM sqlite_master WHERE type = ? AND name = ?", {type, name});
        found += static_cast<std::size_t>(rs.Field("n").ToInt());
    }
    return found == N;
}

std::string Quoted(const char* name) { return std::string("\"") + name + "\""; }

// The CREATE TRIGGER statement of one of the summary's triggers, as the
// schema script has it.
std::string TriggerStatement(const char* trigger) {
    const std::string section = SchemaSection("Per-day summary");
    // The trailing space keeps a longer name with the same beginning from matching.
    const std::size_t from = section.find(std::string("CREATE TRIGGER ") + trigger + " ");
    const std::size_t to =
        from == std::string::npos ? std::string::npos : section.find("\nEND;", from);
    // Covers both a missing trigger and one without its closing END.
    if (to == std::string::npos)
        throw DbError(std::string("The program carries no trigger ") + trigger);
    // The 5 is the length of "\nEND;", which keeps the terminator in the statement.
    return section.substr(from, to + 5 - from);
}

}  // namespace

bool HasDaySummary(platform::DbConnection& db) {
    return HasAll(db, "table", kTables) && HasAll(db, "index", kIndexes) &&
           HasAll(db, "trigger", kTriggers);
}

bool UpgradeDaySummary(platform::DbConnection& db) {
    if (HasDaySummary(db)) return false;
    const std::string section = SchemaSection("Per-day summary");
    if (section.empty()) throw DbError("The program carries no per-day summary to add.");
    if (!db.InTransaction()) db.BeginTrans();
    // Whatever part of the summary a database has is built again whole, so
    // no trigger can be missing and no sum can lag behind Log.
    for (const char* trigger : kTriggers) db.Execute("DROP TRIGGER IF EXISTS " + Quoted(trigger));
    // SQLite drops a table's indexes with it, so kIndexes needs no loop.
    for (const char* table : kTables) db.Execute("DROP TABLE IF EXISTS " + Quoted(table));
    db.Execute(section);
    platform::DbCatalog catalog = db.Catalog();
    for (const char* view : kViews) catalog.StoreView(view, SchemaViewQuery(view));
    return true;
}

void DeleteAllLogRows(platform::DbConnection& db) {
    if (!HasDaySummary(db)) {
        db.Execute("DELETE FROM Log");
        return;
    }
    // Picks LogPerDayOnDelete by position; reordering kTriggers would drop another trigger.
    const char* onDelete = kTriggers[1];
    // Fetched before the drop, so a missing statement throws while the trigger still exists.
    const std::string recreate = TriggerStatement(onDelete);
    db.Execute("DROP TRIGGER " + Quoted(onDelete));
    db.Execute("DELETE FROM Log");
    // With the trigger gone nothing subtracts the deleted rows, so the sums are emptied here.
    for (const char* table : kTables) db.Execute("DELETE FROM " + Quoted(table));
    db.Execute(recreate);
}
