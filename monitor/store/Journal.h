#pragma once

// The session journal: the running session kept in a table of its own,
// SessionJournal, so that a monitor that is killed, crashes or loses its
// display before the save loses nothing. Nothing but the journal's own code
// reads the table; the views and the quota see Log alone, and the command
// line's report and export add the running session (ReadRunningSession).
//
// The journal is written when a session takes its first sample, in the same
// transaction as every save that starts a new session, at least every 30
// seconds while the session runs and whenever a save fails. An orderly exit
// deletes it in the transaction of its last save.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/LocalTime.h"
#include "startup/MonitorState.h"

namespace platform {
class DbConnection;
}

// The longest stretch of counted traffic the journal may lag behind.
inline constexpr int kJournalIntervalMs = 30000;

// One stored journal: a session with its bases, totals and average, the
// kernel counters of the interfaces it counted, the boot it was counted in
// and the instant it was written.
struct JournalEntry {
    platform::LocalDateTime SessionStart;
    platform::LocalDateTime WrittenAt;
    std::string BootId;
    double RecvTotal = 0;
    double SentTotal = 0;
    double RecvBase = 0;
    double SentBase = 0;
    double AvgDown = 0;
    std::vector<CountedInterface> Counters;
    // The session ended at WrittenAt (an exit whose save failed): the time
    // after it is no part of the session.
    bool Ended = false;
};

// The identity of the running boot (platform/BootId.h); empty when the system
// tells none, which no journal's boot ever matches.
std::string BootId();

// The journal of the session the monitor state holds, written now.
JournalEntry JournalOfState();
// What a journal keeps of its session (not when or in which boot it was
// written), never 0: equal fingerprints need no new write.
std::uint64_t Fingerprint(const JournalEntry& entry);

// A database from before the journal gets its table. Throws DbError.
void EnsureJournalTable(platform::DbConnection& db);
// Replaces the stored journal. Throws DbError.
void WriteJournal(platform::DbConnection& db, const JournalEntry& entry);
// Throws DbError.
void DeleteJournal(platform::DbConnection& db);

// The tick's journal step: writes the journal when the session has just
// begun (State().JournalDue) or the last write is about to be 30 seconds old.
// A busy or failing database is tried again at the next tick; nothing leaves
// this function.
void JournalTick();

// After a save that failed: the session stays unsaved, so the journal keeps
// it. ended marks a session that ended with the save (the exit's save).
void JournalAfterFailedSave(bool ended);

// The running session as the journal last kept it: the bytes each direction
// moved that no Log row holds yet, up to the instant the journal was written.
struct RunningSession {
    double Sent = 0;
    double Received = 0;
    platform::LocalDateTime Until;
};
// Reads the journal without writing anything (a read-only connection will
// do); none when the database holds no journal (no monitor counted since the
// last orderly exit, or a database from before the journal). Throws DbError.
std::optional<RunningSession> ReadRunningSession(platform::DbConnection& db);

// Start-up: a journal left behind becomes the Log row(s) it stands for
// (split at midnight like a day-closing save). In the same boot, with the
// same interfaces counted and counters that did not run backwards, the
// traffic of the time the monitor was down is added and the new run's session
// goes on from the counters read now (the state's bases, previous sample and
// start are set, and the journal of that session replaces the old one); in
// every other case the journal is deleted and the traffic after its last
// write is lost. Rows and journal change in one transaction. Throws DbError.
void RecoverJournal(platform::DbConnection& db);
