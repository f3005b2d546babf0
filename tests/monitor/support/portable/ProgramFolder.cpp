/*
 * Builds a throwaway program folder with a real database and points the core at it through the
 * home variables and the shared State, Live and Location. The constructor saves the environment
 * before changing it, and the destructor puts it back and resets the shared objects, the clock and
 * the marks. Because all of that is global to the process, two ProgramFolders alive at once would
 * overwrite each other's settings. The database helpers open a connection per call, while the
 * small scope classes change one file, clock, region or timeout for as long as they live.
 */
#include "support/portable/ProgramFolder.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/Files.h"
#include "platform/Places.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "support/portable/Databases.h"
#include "support/portable/Process.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fixtures {
namespace {

// No column names are given, so the values must follow the table's own order: start, end, sent,
// received, average speed. Execute and FillLog both bind in this order.
const char kInsertRow[] = "INSERT INTO Log values(?, ?, ?, ?, ?)";

// The variables that lead the core to the user's home and data folders.
#ifdef _WIN32
constexpr const char* kHomeVariables[] = {"USERPROFILE", "APPDATA"};
#else
constexpr const char* kHomeVariables[] = {"HOME", "XDG_DATA_HOME"};
#endif

}  // namespace

void PrintTo(const LogRow& row, std::ostream* out) {
    *out << "(" << row.Start << ", " << row.End << ", " << row.Sent << ", " << row.Rcvd << ", "
         << row.Avg << ")";
}

platform::LocalDateTime LocalAt(std::string_view text) {
    return platform::LocalDateTime::FromText(text);
}

// An empty variable gives an empty string and a missing one nullopt, so restoring can tell them
// apart.
std::optional<std::string> Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
    // The C library's copy and the process's own: the core reads either.
    const std::string assignment = name + "=" + value.value_or("");
    // Nothing after the "=" removes the variable from the C library's copy, which is what nullopt
    // asks for.
    _putenv(assignment.c_str());
    ::SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
#else
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
#endif
}

ProgramFolder::ProgramFolder() : ProgramFolder(FixtureFile("Bytewell.sql")) {}

ProgramFolder::ProgramFolder(const std::string& schemaScript)
    : folder_(scratch_.File("program")), home_(scratch_.File("home")) {
    // This check and the next throw before the environment or the shared state is touched. That
    // order matters: the destructor does not run when the constructor throws, so nothing would be
    // put back.
    if (!platform::MakeFolders(folder_) || !platform::MakeFolders(home_))
        throw std::runtime_error("cannot make the folders in " + scratch_.Path());
    if (!MakeDatabase(schemaScript, DatabasePath()))
        throw std::runtime_error("cannot make the database from " + schemaScript);
#ifndef _WIN32
    ::chmod(DatabasePath().c_str(), 0644);
#endif

    // Has to come before the first SetEnvironment below, or the destructor would restore the
    // temporary home instead of the user's own.
    for (const char* name : kHomeVariables) savedEnvironment_.push_back({name, Environment(name)});
#ifdef _WIN32
    SetEnvironment("USERPROFILE", home_);
    SetEnvironment("APPDATA", home_);
#else
    // The user's data folder lies in the temporary home: XDG_DATA_HOME would
    // otherwise lead it out of there.
    SetEnvironment("HOME", home_);
    SetEnvironment("XDG_DATA_HOME", std::nullopt);
#endif

    // Starts from default objects, so nothing an earlier test left in them carries over; only the
    // folder and the connection are then filled in.
    State() = MonitorState();
    Live() = LiveSettings();
    State().AppFolder = folder_;
    State().ConnectionString = TrafficConnectionString(folder_);
    // A portable setup, with program, data and share folder all the same, so the database is found
    // beside the program.
    DataLocation where;
    where.Portable = true;
    where.ProgramFolder = folder_;
    where.DataFolder = folder_;
    where.ShareFolder = folder_;
    Location() = where;
}

ProgramFolder::~ProgramFolder() {
    State() = MonitorState();
    Live() = LiveSettings();
    Location() = DataLocation();
    // A variable that did not exist before was saved as nullopt and is removed here, not set to an
    // empty text.
    for (const auto& [name, value] : savedEnvironment_) SetEnvironment(name, value);
    platform::SetLocalClock({});
    platform::SetUserRegion(std::nullopt);
}

std::string ProgramFolder::DatabasePath() const {
    return folder_ + platform::kPathSeparator + "Bytewell.mdb";
}

std::string ProgramFolder::TracePath() const {
    return home_ + platform::kPathSeparator + "bytewell.log";
}

std::string ProgramFolder::TraceText() const { return ReadAll(TracePath()); }

std::string ProgramFolder::CopyProgram() const {
    // The strings hold UTF-8. Going through u8string says so to std::filesystem, which on Windows
    // would otherwise read them in the ANSI code page.
    const auto path = [](const std::string& utf8) {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    };
    const std::string built = BuiltProgram();
    std::vector<std::string> files = {built};
#ifndef _WIN32
    // The library is copied from beside the built program; if it is absent there, the whole copy
    // counts as failed.
    files.push_back(platform::FolderOf(built) + "/Bytewell-windows.so");
#endif
    std::error_code failed;
    for (const std::string& file : files) {
        // Either kind of slash ends the folder part. Without one, find_last_of gives npos, and
        // adding 1 wraps to 0, so the whole text is the name.
        const std::string name = file.substr(file.find_last_of("\\/") + 1);
        std::filesystem::copy_file(path(file), path(folder_ + platform::kPathSeparator + name),
                                   std::filesystem::copy_options::overwrite_existing, failed);
        // An empty result tells the caller that a copy failed; files copied before that stay in
        // the folder.
        if (failed) return {};
    }
    return folder_ + platform::kPathSeparator + built.substr(built.find_last_of("\\/") + 1);
}

// A fresh connection for each caller, so no helper keeps the database open once it has returned.
platform::DbConnection ProgramFolder::Connect() const {
    platform::DbConnection db;
    db.Open(TrafficConnectionString(folder_));
    return db;
}

int ProgramFolder::Execute(const std::string& sql, const platform::DbParams& params) const {
    return Connect().Execute(sql, params);
}

void ProgramFolder::InsertLogRow(const platform::LocalDateTime& start,
                                 const platform::LocalDateTime& end, std::int64_t sent,
                                 std::int64_t rcvd, double avg) const {
    Execute(kInsertRow, {start.Text(), end.Text(), sent, rcvd, avg});
}

void ProgramFolder::InsertLogRow(const LogRow& row) const {
    Execute(kInsertRow, {row.Start, row.End, row.Sent, row.Rcvd, row.Avg});
}

std::vector<LogRow> ProgramFolder::LogRows() const {
    platform::DbConnection db = Connect();
    // Ordered by rowid and not by date, so rows come back in table order even when their times
    // overlap or run backwards.
    platform::DbRecordset rs = db.OpenRecordset(
        "SELECT DateAndTimeStart, DateAndTimeEnd, BytesSent, BytesRcvd, AvgDownloadSpeed "
        "FROM Log ORDER BY rowid");
    std::vector<LogRow> rows;
    for (; !rs.IsEOF(); rs.MoveNext()) {
        rows.push_back({rs.Field("DateAndTimeStart").ToText(), rs.Field("DateAndTimeEnd").ToText(),
                        rs.Field("BytesSent").ToInt64(), rs.Field("BytesRcvd").ToInt64(),
                        rs.Field("AvgDownloadSpeed").ToDouble()});
    }
    return rows;
}

void ProgramFolder::ClearLog() const { Execute("DELETE FROM Log"); }

void ProgramFolder::SetSetting(const std::string& name, const std::string& value) const {
    platform::DbConnection db = Connect();
    // Deleting first makes this a replacement: whatever rows the name had, one is left afterwards.
    db.Execute("DELETE FROM settings WHERE settingname = ?", {name});
    db.Execute("INSERT INTO settings (settingname, Settingvalue) VALUES (?, ?)", {name, value});
}

std::optional<std::string> ProgramFolder::Setting(const std::string& name) const {
    platform::DbConnection db = Connect();
    platform::DbRecordset rs =
        db.OpenRecordset("SELECT Settingvalue FROM settings WHERE settingname = ?", {name});
    if (rs.IsEOF()) return std::nullopt;
    return rs.Field("Settingvalue").ToText();
}

void ProgramFolder::ClearSettings() const { Execute("DELETE FROM settings"); }

void ProgramFolder::FillLog(int count, const platform::LocalDateTime& first, int stepSeconds,
                            std::int64_t sent, std::int64_t rcvd, double avg) const {
    platform::DbConnection db = Connect();
    sqlite3* h = db.Handle();
    // One transaction around all the rows; otherwise SQLite would commit each insert by itself,
    // which is very slow for a large count.
    db.BeginTrans();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(h, kInsertRow, -1, &stmt, nullptr);
    // Each row starts where the one before ended. With first at 10:00:00, a step of 60 and a count
    // of 3, the rows run from 10:00 to 10:01, 10:01 to 10:02 and 10:02 to 10:03. A count of 0 adds
    // none.
    platform::LocalDateTime at = first;
    for (int i = 0; i < count; ++i) {
        const platform::LocalDateTime next = at.AddSecs(stepSeconds);
        const std::string start = at.Text();
        const std::string end = next.Text();
        // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the text, since start
        // and end live for one round of the loop only.
        sqlite3_bind_text(stmt, 1, start.data(), static_cast<int>(start.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(stmt, 2, end.data(), static_cast<int>(end.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(stmt, 3, sent);
        sqlite3_bind_int64(stmt, 4, rcvd);
        sqlite3_bind_double(stmt, 5, avg);
        if (sqlite3_step(stmt) != SQLITE_DONE) {
            // Copied before the finalize, because the text belongs to the connection and later
            // calls on it may change it.
            const std::string message = sqlite3_errmsg(h);
            sqlite3_finalize(stmt);
            throw DbError(message);
        }
        // A statement that has been stepped must be reset before new values can be bound to it.
        sqlite3_reset(stmt);
        at = next;
    }
    sqlite3_finalize(stmt);
    db.CommitTrans();
}

ReadOnlyFile::ReadOnlyFile(const std::string& path) : path_(path) {
#ifdef _WIN32
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    mode_ = attributes;  // INVALID_FILE_ATTRIBUTES: nothing to put back
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        ::SetFileAttributesA(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY) == 0)
        return;
    // Under Wine run by root the attribute keeps nobody out: it holds only
    // when a write is refused.
    const HANDLE probe = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Success is judged by the outcome: ok_ holds only when opening the file for writing failed.
    ok_ = probe == INVALID_HANDLE_VALUE;
    if (!ok_) ::CloseHandle(probe);
#else
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return;
    // Keeps the permission bits and drops the file type, so the destructor can pass the value to
    // chmod. The next step clears the three write bits: 0644 becomes 0444.
    mode_ = info.st_mode & 07777;
    ::chmod(path.c_str(), mode_ & ~0222u);
    if (::geteuid() == 0) {
        // Root writes whatever the permissions say; the attribute stops it.
        immutable_ = std::system(("chattr +i '" + path + "' 2>/dev/null").c_str()) == 0;
        ok_ = immutable_;
    } else {
        ok_ = true;
    }
#endif
}

ReadOnlyFile::~ReadOnlyFile() {
#ifdef _WIN32
    if (mode_ != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesA(path_.c_str(), mode_);
#else
    // The attribute goes first, since the permissions of an immutable file cannot be changed.
    if (immutable_) (void)std::system(("chattr -i '" + path_ + "' 2>/dev/null").c_str());
    ::chmod(path_.c_str(), mode_);
#endif
}

// The clock reads now_ through this at each call, so a later Set takes effect at once. The object
// must therefore stay where it is until its destructor takes the function out.
StillClock::StillClock(const platform::LocalDateTime& now) : now_(now) {
    platform::SetLocalClock([this] { return now_; });
}

StillClock::~StillClock() { platform::SetLocalClock({}); }

RegionScope::RegionScope(const platform::Region& region) { platform::SetUserRegion(region); }

// Clears the marks instead of putting back those in force before, so an inner scope also ends the
// effect of an outer one.
RegionScope::~RegionScope() { platform::SetUserRegion(std::nullopt); }

// With these marks, 1234.5 is written 1.234,5.
platform::Region GermanRegion() {
    platform::Region german;
    german.Decimal = ",";
    german.Group = ".";
    german.DateSeparator = ".";
    german.TimeSeparator = ":";
    german.ShortMonths = {"Jan", "Feb", "Mär", "Apr", "Mai", "Jun",
                          "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    return german;
}

void ResetRunState() {
    MonitorState& s = State();
    // Copies, not references: the assignment below wipes the originals. Live and Location are left
    // as they are, so the run starts afresh on the same database.
    const std::string connection = s.ConnectionString;
    const std::string folder = s.AppFolder;
    s = MonitorState{};
    s.ConnectionString = connection;
    s.AppFolder = folder;
}

ShortBusyTimeout::ShortBusyTimeout(int milliseconds) {
    platform::DbConnection::SetBusyTimeoutMs(milliseconds);
}

// The timeout is a setting of the class, not of one connection, so it would otherwise carry over
// into later tests.
ShortBusyTimeout::~ShortBusyTimeout() { platform::DbConnection::SetBusyTimeoutMs(0); }

}  // namespace fixtures

namespace platform {

// GoogleTest finds PrintTo by the namespace of the type, so these two stand in platform rather
// than in fixtures. An invalid value prints as a remark, so a failed comparison stays readable.
void PrintTo(const LocalDateTime& when, std::ostream* out) {
    *out << (when.IsValid() ? when.Text() : std::string("(not a date-time)"));
}

void PrintTo(const Date& day, std::ostream* out) {
    *out << (day.IsValid() ? day.Text() : std::string("(not a date)"));
}

}  // namespace platform
