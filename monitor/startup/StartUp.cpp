#include "startup/StartUp.h"

#include "platform/Database.h"
#include "platform/WorkingSet.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "startup/Trace.h"
#include "store/DaySummary.h"
#include "store/Journal.h"
#include "store/TrafficDb.h"

namespace {

void UpgradeAndReadSettings(platform::DbConnection& db) {
    WriteTrace(": Upgrading database: Step1.");
    platform::DbCatalog catalog = db.Catalog();
    WriteTrace(": Upgrading database: Step2.");
    const platform::DbView view = catalog.View("DownloadPerDay");
    const int year = view.DateModified.GetDate().Year();
    WriteTrace(": Upgrading database: " + std::to_string(year));
    if (year == 2001) {
        // The upgrade is kept only when the whole start-up read succeeds, so
        // a failed start leaves the file as it was.
        db.BeginTrans();
        catalog.StoreView(view.Name, CurrentDownloadPerDayQuery());
    }
    // A database from before the per-day summary gets it here, inside the
    // same transaction, so a start that fails later leaves the file as it was.
    UpgradeDaySummary(db);
    WriteTrace(": Upgrading database: Done");
    WriteTrace(": Reading Settings");
    ReadSettings(db);
    WriteTrace(": Settings Read");
}

}  // namespace

void PrepareRun(const std::vector<std::string>& arguments, const std::string& appFolder) {
    MonitorState& state = State();
    state = MonitorState{};
    Live() = LiveSettings{};
    std::string words;
    for (std::size_t i = 0; i < arguments.size(); ++i) words += (i ? " " : "") + arguments[i];
    state.DebugMode = words == "/debug";
    // The options dialog's loading puts a start day outside 1 to 31 at 1
    // before any stored row applies; a run without windows starts alike.
    state.StartDay = 1;
    state.AppFolder = appFolder;
    UseDataLocation(appFolder);
}

void OpenTrafficStore() {
    platform::DbConnection db;
    try {
        ProvideDatabase(Location());
        // Where the mode cannot change (a file system without modes) the
        // monitor counts all the same.
        for (const std::string& problem : KeepDatabasePrivate(Location()))
            WriteTrace(": Cannot make the database private: " + problem);
        db = OpenTrafficDb();
        // Nothing is written into a damaged file.
        CheckDatabase(db);
        UpgradeAndReadSettings(db);
        if (db.InTransaction()) db.CommitTrans();
        // What a run that ended without its save left behind is logged
        // before this run's marker.
        RecoverJournal(db);
        InsertRunMarker(db);
        db.Close();
    } catch (...) {
        try {
            if (db.InTransaction()) db.RollbackTrans();
            db.Close();
        } catch (...) {
        }
        throw;
    }
}

void GiveBackIdleMemory() {
    const std::size_t dropped = platform::TrimWorkingSet();
    WriteTrace(": Idle memory given back, " + std::to_string(dropped / 1024) + " KB of file pages");
}
