/*
 * Locates fixture scripts and turns one into a SQLite file. The script is read whole and run as
 * one transaction, with any failure printed and returned as false.
 */
#include "support/portable/Databases.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

#include "support/portable/Scratch.h"

namespace fixtures {

std::string FixtureFile(const std::string& name) {
#ifdef _WIN32
    const char* folder = std::getenv("UNINSTALL_TEST_FIXTURES");
    return std::string(folder ? folder : "C:\\tests\\fixtures") + "\\" + name;
#else
    if (name == "Bytewell.sql") return BYTEWELL_SCHEMA_SCRIPT;
    return std::string(BYTEWELL_FIXTURE_DIR) + "/" + name;
#endif
}

bool MakeDatabase(const std::string& script, const std::string& path) {
    const std::string text = ReadAll(script);
    // An empty script counts as unreadable, before a database file is created.
    if (text.empty()) {
        std::printf("cannot read %s\n", script.c_str());
        return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::printf("cannot make %s\n", path.c_str());
        // SQLite usually gives a handle even when opening fails, and it must be closed as well.
        sqlite3_close(db);
        return false;
    }
    char* error = nullptr;
    // Execution stops at the first error, before COMMIT, and closing the connection then rolls
    // everything back. The script must not begin a transaction itself.
    const std::string body = "BEGIN;\n" + text + "\nCOMMIT;";
    const int rc = sqlite3_exec(db, body.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) std::printf("%s: %s\n", script.c_str(), error ? error : "failed");
    sqlite3_free(error);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

std::string ConnectionString(const std::string& path) {
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path + ";";
}

}  // namespace fixtures
