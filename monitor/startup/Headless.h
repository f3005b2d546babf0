#pragma once

#include <cstdio>
#include <string>
#include <vector>

// The monitor without a display: the same counting, saving, session journal
// and quota as the windowed monitor, with no window, tray or sound. It reads the adapter
// selection and every setting from the same database, ends in order on
// SIGTERM, SIGINT and SIGHUP with its session saved, and reports on err what
// a window would have shown the user: a database that cannot be opened, a
// second start, and the volume left when its warning level drops.
//
// arguments are the monitor's own ("/debug"); appFolder is the program
// folder (UTF-8). Runs a plain event loop of its own (platform/EventLoop.h)
// and returns the exit code: 0 after an orderly end,
// kExitAnotherCounts when another monitor already counts into the database, 1
// when it could not start or its last save failed (the journal then keeps the
// session for the next start). A save or journal write that fails while it
// runs is said once on err, and tried again.
int RunHeadless(const std::vector<std::string>& arguments, const std::string& appFolder,
                std::FILE* err);
