#include "store/ClearLog.h"

#include "platform/Clock.h"
#include "platform/Db.h"
#include "store/DaySummary.h"
#include "store/TrafficDb.h"

void ClearLog(DbConnection& db) {
    db.BeginTrans();
    DeleteAllLogRows(db);
    // The marker's two dates are read from the clock one after the other,
    // and written in the form every reader of Log expects.
    const QString start = DbDateText(platform::Now());
    const QString end = DbDateText(platform::Now());
    db.Execute(QStringLiteral("INSERT INTO Log values(?, ?, ?, ?, ?)"), {start, end, 0, 0, 0});
    db.CommitTrans();
}
