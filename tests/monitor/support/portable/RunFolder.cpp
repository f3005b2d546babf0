/*
 * Redirects the process-wide things the monitor reads to a temporary folder for one test, then
 * undoes it. The constructor makes the folders and the database, remembers and replaces the home
 * variable, and points the monitor state and the data location at them. These are globals shared
 * by the whole process, so two live instances would overwrite each other's values. Database access
 * goes through a fresh connection per call, so no handle stays open in the fixture.
 */
#include "support/portable/RunFolder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/Files.h"
#include "platform/Places.h"
#include "platform/Region.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "support/portable/Databases.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fixtures {
namespace {

#ifdef _WIN32
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kHomeVariable = "HOME";
#endif

void MakeFolder(const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(std::u8string(path.begin(), path.end())));
}

}  // namespace

void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    // Both the C library's copy and the system's, which the platform reads.
    ::SetEnvironmentVariableA(name, value);
    _putenv((std::string(name) + "=" + (value ? value : "")).c_str());
#else
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
#endif
}

// folder_ and home_ must be set first: DatabasePath() and ResetState() are built from them.
RunFolder::RunFolder() {
    folder_ = scratch_.File("Bytewell");
    home_ = scratch_.File("home");
    MakeFolder(folder_);
    MakeFolder(home_);
    // A failure here is only printed and construction goes on.
    if (!MakeDatabase(FixtureFile("Bytewell.sql"), DatabasePath()))
        std::printf("the test's database could not be made\n");
    const char* before = std::getenv(kHomeVariable);
    // An unset variable and an empty one are told apart here, so that the destructor can remove it
    // or set it to "" accordingly.
    hadHome_ = before != nullptr;
    // Copied before the variable changes, since the pointer from getenv may not survive that.
    if (before) homeBefore_ = before;
    SetEnvironment(kHomeVariable, home_.c_str());

    ResetState();
    Live() = LiveSettings{};
    Location() = DataLocation{true, folder_, folder_, folder_, {}};
    platform::SetUserRegion(platform::Region{});
}

// Only globals are written, hence const. Settings, location and database stay as they are.
void RunFolder::ResetState() const {
    State() = MonitorState{};
    State().AppFolder = folder_;
    State().ConnectionString = TrafficConnectionString(folder_);
}

// This body runs before scratch_ deletes the folders, so the globals no longer name them by then.
RunFolder::~RunFolder() {
    // nullopt withdraws the test's region, while the constructor's Region{} sets one.
    platform::SetUserRegion(std::nullopt);
    State() = MonitorState{};
    Live() = LiveSettings{};
    Location() = DataLocation{};
    SetEnvironment(kHomeVariable, hadHome_ ? homeBefore_.c_str() : nullptr);
}

std::string RunFolder::DatabasePath() const {
    return folder_ + platform::kPathSeparator + "Bytewell.mdb";
}

std::string RunFolder::TracePath() const {
    return home_ + platform::kPathSeparator + "bytewell.log";
}

std::string RunFolder::TraceText() const { return ReadAll(TracePath()); }

platform::DbConnection RunFolder::Connect() const {
    platform::DbConnection db;
    db.Open(TrafficConnectionString(folder_));
    return db;
}

void RunFolder::Execute(const std::string& sql) const { Connect().Execute(sql); }

void RunFolder::SetSetting(const std::string& name, const std::string& value) const {
    // Delete and insert share one connection. Deleting first leaves a single row for the name,
    // whether there were none or several.
    platform::DbConnection db = Connect();
    db.Execute("DELETE FROM settings WHERE settingname = ?", {name});
    db.Execute("INSERT INTO settings (settingname, Settingvalue) VALUES (?, ?)", {name, value});
}

void RunFolder::ClearSettings() const { Execute("DELETE FROM settings"); }

FixedLocalClock::FixedLocalClock(std::string_view when)
    : now_(platform::LocalDateTime::FromText(when)) {
    // The callback reads now_ through this, so Advance() shows at the next reading and the object
    // must not move while it is installed.
    platform::SetLocalClock([this] { return now_; });
}

FixedLocalClock::~FixedLocalClock() { platform::SetLocalClock({}); }

void FixedLocalClock::Advance(int seconds) { now_ = now_.AddSecs(seconds); }

}  // namespace fixtures
