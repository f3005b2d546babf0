#pragma once

#include <string>
#include <vector>

// Where a run keeps its data and finds the files delivered with the program.
//
// A program folder that holds a writable Bytewell.mdb is a portable folder:
// the database, the help document and the warning sounds stay beside the
// program, and the trace goes to the home folder, as they always have.
// Anywhere else the program counts as installed: the database is
// $XDG_DATA_HOME/Bytewell/Bytewell.mdb (by default under ~/.local/share),
// made on the first start from the delivered copy, and the trace goes beside
// it; the delivered files are read from share/bytewell beside the program's
// bin folder, or from the program folder itself when there is none (a
// read-only folder such as one under /opt).
//
// On Windows the database is %APPDATA%\Bytewell\Bytewell.mdb when the program
// folder holds none that can be written.
//
// The windowed monitor, the headless monitor and the command line all take
// their location from FindDataLocation, so they agree on one database. Paths
// are UTF-8 (on Linux the file name's bytes as they are).
struct DataLocation {
    bool Portable = true;
    // The folder of the program file.
    std::string ProgramFolder;
    // Holds Bytewell.mdb.
    std::string DataFolder;
    // The delivered files: the help document, the warning sounds and the
    // database a first start copies.
    std::string ShareFolder;
    // Installed: why there is no data folder (no XDG_DATA_HOME and no home
    // folder), empty when there is one.
    std::string Problem;

    std::string DatabasePath() const;
    std::string DeliveredDatabasePath() const;
    // The debug trace: "bytewell.log" in the home folder for a portable
    // folder, in the data folder when installed.
    std::string TracePath() const;
};

// Decides where a program started from programFolder keeps its data. Reads
// the environment and the file system; changes nothing.
DataLocation FindDataLocation(const std::string& programFolder);

// Installed: when the user has no database yet, makes the data folder (and
// each missing folder above it) open to the user alone and copies the
// delivered database into it, readable and writable by the user alone. The
// copy appears whole or not at all, also when two programs start at the same
// moment. Nothing to do for a portable folder or an existing file.
// Throws std::runtime_error with a text for the user saying what is missing
// or could not be written.
void ProvideDatabase(const DataLocation& where);

// Makes the data folder and the folders above it that are missing, for the
// user alone. Returns why it could not (the same text ProvideDatabase
// throws), empty when the folder is there.
std::string MakeDataFolder(const DataLocation& where);

// The counting monitor's start: the database and its journal are made the
// user's alone (0600), also in a portable folder, whose copy may have come
// readable by everyone. Returns what could not be changed, one line each.
std::vector<std::string> KeepDatabasePrivate(const DataLocation& where);

// This run's location, set by start-up (PrepareRun) or the command line; the
// help document, the sounds and the trace are found through it.
DataLocation& Location();

// The connection string for the database in the given folder.
std::string TrafficConnectionString(const std::string& folder);

// Sets Location() for a program started from programFolder and points
// State().ConnectionString at its database.
void UseDataLocation(const std::string& programFolder);
