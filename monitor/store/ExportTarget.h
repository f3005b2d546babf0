#pragma once

#include <string>

// Why an export may not write to target: it is the traffic database at
// database, the database's journal or its lock file, however the two are
// named (a link, "..", another spelling, a second hard link). Both are the
// system's paths (UTF-8). Empty when the export may write there.
std::string ExportTargetProblem(const std::string& target, const std::string& database);
