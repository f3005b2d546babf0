/*
 * Decides where a run keeps its database and finds its delivered files, makes the database on a
 * first start and builds its connection string. UseDataLocation stores what FindDataLocation chose
 * behind Location() and passes the connection string to the shared State(). ProvideDatabase does
 * the file work for a location, with MakeDataFolder making the folder. A missing data folder is
 * only noted in Problem at first and reported once one of those two needs it.
 */
#include "startup/DataLocation.h"

#include <stdexcept>

#include "platform/Files.h"
#include "platform/Places.h"
#include "platform/PrivateFiles.h"
#include "platform/ProcessLock.h"
#include "startup/MonitorState.h"

namespace {

constexpr const char* kDatabaseName = "Bytewell.mdb";

std::string InFolder(const std::string& folder, const std::string& name) {
    return folder + platform::kPathSeparator + name;
}

// SQLite writes its journal beside the database, so a database in a folder
// the user cannot write is no more writable than a read-only file.
bool HoldsWritableDatabase(const std::string& folder) {
    return platform::FileWritable(InFolder(folder, kDatabaseName)) &&
           platform::FolderWritable(folder);
}

// "There is no folder for the database: " and why (no XDG_DATA_HOME and no
// HOME, no %APPDATA%).
std::string NoDataFolder(const std::string& why) {
    return "There is no folder for the database: " + why + ".";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

std::string DataLocation::DatabasePath() const { return InFolder(DataFolder, kDatabaseName); }

std::string DataLocation::DeliveredDatabasePath() const {
    return InFolder(ShareFolder, kDatabaseName);
}

std::string DataLocation::TracePath() const {
    std::string folder = DataFolder;
    // Without a data folder the trace still needs a place, so an installed program then uses the
    // home folder too, and the root if there is no home folder either.
    if (Portable || folder.empty()) {
        folder = platform::HomeFolder();
        if (folder.empty()) folder = std::string(1, platform::kPathSeparator);
    }
    return InFolder(folder, "bytewell.log");
}

DataLocation FindDataLocation(const std::string& programFolder) {
    DataLocation where;
    where.ProgramFolder = programFolder;
    // This comes before the user's own folder is looked up, so a writable database beside the
    // program wins even when the user has another one.
    if (HoldsWritableDatabase(programFolder)) {
        where.Portable = true;
        where.DataFolder = programFolder;
        where.ShareFolder = programFolder;
        return where;
    }
    where.Portable = false;
    std::string why;
    const std::string data = platform::UserDataFolder(&why);
    // Noted and not thrown, so the caller still gets a location whose ShareFolder is filled.
    if (data.empty()) {
        where.Problem = NoDataFolder(why);
    } else {
        where.DataFolder = InFolder(data, "Bytewell");
    }
    // A program in /usr/bin looks for /usr/share/bytewell.
    const std::string share = platform::CleanPath(programFolder + platform::kPathSeparator + ".." +
                                                  platform::kPathSeparator + "share" +
                                                  platform::kPathSeparator + "bytewell");
    where.ShareFolder =
        platform::KindOf(share) == platform::PathKind::Folder ? share : programFolder;
    return where;
}

std::string MakeDataFolder(const DataLocation& where) {
    // DataFolder is empty in this case, so there is no path to make.
    if (!where.Problem.empty()) return where.Problem;
    // Made, with each missing folder above it, for the user alone.
    std::string folderProblem;
    if (!platform::MakeFolders(where.DataFolder, &folderProblem)) {
        return "The folder " + Quoted(where.DataFolder) +
               " for the database could not be made: " + folderProblem + ".";
    }
    return {};
}

void ProvideDatabase(const DataLocation& where) {
    if (where.Portable) return;
    if (!where.Problem.empty()) throw std::runtime_error(where.Problem);
    const std::string target = where.DatabasePath();
    // Anything of that name, even a folder, ends the work here, so what exists is not overwritten.
    if (platform::KindOf(target) != platform::PathKind::Missing) return;
    const std::string source = where.DeliveredDatabasePath();
    // Checked before the folder is made, so a missing delivered copy leaves no empty data folder
    // behind.
    if (platform::KindOf(source) != platform::PathKind::File) {
        throw std::runtime_error("The database file " + Quoted(target) +
                                 " was not found, and there is no delivered copy " +
                                 Quoted(source) + " to make it from.");
    }
    const std::string folderProblem = MakeDataFolder(where);
    if (!folderProblem.empty()) throw std::runtime_error(folderProblem);
    // Copied under a name of its own first, for the user alone (the
    // delivered file may be read-only for everyone): whoever opens the
    // database by its name finds it whole, and a second program starting at
    // the same moment keeps the copy that was there first.
    const std::string part = target + ".part" + std::to_string(platform::CurrentProcessId());
    // An earlier process with the same id may have ended in the middle of its copy and left this
    // file.
    platform::RemoveFile(part);
    if (!platform::CopyToNewFile(source, part)) {
        throw std::runtime_error("The delivered database " + Quoted(source) +
                                 " could not be copied to " + Quoted(target) + ".");
    }
    // A refused rename is no error when the target is there by now: another program's copy came
    // first and is used. Only a target that is still missing means failure. This run's part file
    // is removed in both cases.
    if (!platform::RenameWithoutReplacing(part, target)) {
        platform::RemoveFile(part);
        if (platform::KindOf(target) == platform::PathKind::Missing)
            throw std::runtime_error("The database " + Quoted(target) + " could not be made.");
    }
}

// A semicolon would end the value early, so a path holding one, a quote mark or white space at
// either end is put in double quotes, with inner double quotes doubled. The folder /data/a;b gives
// Data Source="/data/a;b/Bytewell.mdb"; and a"b inside a path becomes a""b.
std::string TrafficConnectionString(const std::string& folder) {
    std::string source = InFolder(folder, kDatabaseName);
    // Compares plain characters, because isspace is undefined for the negative values that UTF-8
    // bytes above 127 have where char is signed.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    if (source.find_first_of(";\"'") != std::string::npos ||
        (!source.empty() && (space(source.front()) || space(source.back())))) {
        std::string quoted = "\"";
        for (const char c : source) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        source = quoted + '"';
    }
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + source + ';';
}

std::vector<std::string> KeepDatabasePrivate(const DataLocation& where) {
    std::vector<std::string> problems;
    const std::string database = where.DatabasePath();
    // A failure on the database does not stop the attempt on its journal; each adds its own line.
    for (const std::string& file : {database, database + "-journal"}) {
        const std::string problem = platform::KeepPrivate(file);
        if (!problem.empty()) problems.push_back(file + ": " + problem);
    }
    return problems;
}

// Made on the first call, so it does not depend on the order in which other statics are set up.
// Until UseDataLocation or a caller assigns it, it is a portable location with empty folders.
DataLocation& Location() {
    static DataLocation location;
    return location;
}

void UseDataLocation(const std::string& programFolder) {
    // Must come first, as the next line reads the folder just chosen.
    Location() = FindDataLocation(programFolder);
    State().ConnectionString = TrafficConnectionString(Location().DataFolder);
}
