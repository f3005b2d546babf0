// The removal: a worker thread that undoes the log's action sections in a fixed order, in
// seven stages, reporting through Uninstaller().Ui (kvRemovalUi.h).
#pragma once

#include <windows.h>

#include <string>

// Runs the whole removal: creates the worker suspended, hands it to Uninstaller().Ui->Run
// (which starts it), services messages until it has ended. When it succeeded, deletes the
// installation's registry entry with its subkeys, the log and the settings file, and returns
// true; otherwise nothing more is deleted and the result is false. An error inside the worker
// ends it as a failure; its message is then in RemovalError().
bool RunRemoval();
// The message of the error that ended the last removal, or empty.
const std::string& RemovalError();
// True when the last removal's worker ended abnormally: an exception no frame handled (an
// access violation, a stack overflow) or a thread that ended without its result. That is a
// failure like any other, and nothing of the final clean-up is done.
bool RemovalDied();

// Deletes every file matching mask (folders and volume labels excluded), each announced with
// Strings/10; a file that cannot be deleted is scheduled for deletion at the next start and
// makes a restart needed. A mask that matches nothing is reported skipped when reportMissing.
void DeleteFiles(const std::string& mask, bool reportMissing = true);
