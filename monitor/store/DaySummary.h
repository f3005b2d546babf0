#pragma once

// The per-day and per-month summary ("LogPerDay", "LogPerMonth") that the
// summary views read: tables the database itself keeps in step with Log
// through triggers, so the views cost the periods they show, not the rows,
// and agree with Log whoever wrote it.

namespace platform {
class DbConnection;
}

// Whether the database has the summary table and all of its triggers.
bool HasDaySummary(platform::DbConnection& db);

// Gives a database made before the summary existed the summary, filled from
// the rows already logged, and the four views that read it. Does nothing to a
// database that has it. The work joins the connection's transaction, or opens
// one that the caller commits. Returns whether the database was upgraded.
// Throws DbError.
bool UpgradeDaySummary(platform::DbConnection& db);

// Deletes every Log row, and with them the whole summary, inside the caller's
// transaction. Deleting row by row through the summary's trigger would take
// seconds for a long history, so the trigger is taken away for the moment and
// put back before the transaction ends; no other connection ever sees Log
// without it. Throws DbError.
void DeleteAllLogRows(platform::DbConnection& db);
