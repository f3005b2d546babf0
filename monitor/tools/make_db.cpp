// Build tool: creates a fresh database file by running a schema script.
//
//     bytewell_make_db <script.sql> <database file>
//
// The database is built beside the target under a temporary name and renamed
// into place only when the whole script ran, so a failed build never leaves a
// half-made file behind.

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <script.sql> <database file>\n", argv[0]);
        return 2;
    }
    const std::string scriptPath = argv[1];
    const std::string target = argv[2];
    const std::string temporary = target + ".new";

    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], scriptPath.c_str());
        return 1;
    }
    std::stringstream script;
    script << in.rdbuf();

    std::remove(temporary.c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s: cannot create %s: %s\n", argv[0], temporary.c_str(),
                     db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        return 1;
    }
    char* error = nullptr;
    const std::string body = "BEGIN;\n" + script.str() + "\nCOMMIT;";
    const int rc = sqlite3_exec(db, body.c_str(), nullptr, nullptr, &error);
    if (rc == SQLITE_OK) sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], scriptPath.c_str(), error ? error : "failed");
        sqlite3_free(error);
        std::remove(temporary.c_str());
        return 1;
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::perror(target.c_str());
        std::remove(temporary.c_str());
        return 1;
    }
    return 0;
}
