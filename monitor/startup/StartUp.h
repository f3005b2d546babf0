#pragma once

#include <string>
#include <vector>

// The start-up steps that need no window: the monitor state of a new run and
// the traffic store it counts into.

// A new run in the program folder appFolder: the monitor state and the live
// settings start afresh (the start day at 1), the connection string names the run's database
// (startup/DataLocation.h: the folder's own, or the user's data folder's) and
// "/debug" as the whole argument text turns the trace on.
void PrepareRun(const std::vector<std::string>& arguments, const std::string& appFolder);

// Makes the user's database from the delivered copy on an installed first
// start, opens the database, upgrades the per-day view of 2001, reads the settings
// into the monitor state and the live settings, turns a session journal left
// behind into its rows (store/Journal.h) and inserts the run's marker row. A failure throws a
// std::exception whose what() tells the user why, and leaves the file as it was.
void OpenTrafficStore();

// The monitor sits idle with nothing shown: the memory its ticks do not need
// is given back (platform/WorkingSet.h), traced with "/debug".
void GiveBackIdleMemory();
