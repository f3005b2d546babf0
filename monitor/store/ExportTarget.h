#pragma once

#include <QString>

// Why an export may not write to target: it is the traffic database at
// database, the database's journal or its lock file, however the two are
// named (a link, "..", another spelling, a second hard link). Empty when the
// export may write there.
QString ExportTargetProblem(const QString& target, const QString& database);
