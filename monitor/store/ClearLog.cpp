#include "store/ClearLog.h"

#include <string>

#include "platform/Database.h"
#include "platform/LocalTime.h"
#include "store/DaySummary.h"
#include "store/TrafficDb.h"

void ClearLog(platform::DbConnection& db) {
    db.BeginTrans();
    try {
        DeleteAllLogRows(db);
        // The marker's two dates are read from the clock one after the other,
        // and written in the form every reader of Log expects.
        const std::string start = DbDateText(platform::CurrentLocalTime());
        const std::string end = DbDateText(platform::CurrentLocalTime());
        db.Execute("INSERT INTO Log values(?, ?, ?, ?, ?)", {start, end, 0, 0, 0});
        db.CommitTrans();
    } catch (...) {
        if (db.InTransaction()) db.RollbackTrans();
        throw;
    }
}
