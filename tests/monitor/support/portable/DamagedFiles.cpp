/*
 * Supplies the sessions for the damage tests and makes an index disagree with its own definition.
 * Each batch of SQL runs on a connection of its own.
 */
#include "support/portable/DamagedFiles.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace fixtures {
namespace {

void Exec(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    // Copied before the text is freed. The assertion comes last because it returns from the
    // function on failure, which would leave the connection open.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

}  // namespace

const std::vector<LogRow>& DamageTestSessions() {
    static const std::vector<LogRow> sessions = {
        {"2026-05-18 09:00:00", "2026-05-18 10:00:00", 1000, 5000, 2.5},
        {"2026-05-19 09:00:00", "2026-05-19 10:00:00", 1000, 7000, 3.5},
        {"2026-05-20 08:00:00", "2026-05-20 08:00:00", 0, 0, 0},
    };
    return sessions;
}

void DamageTheMarkerIndex(const std::string& path) {
    Exec(path,
         "DROP INDEX LogMarkerRows;"
         "CREATE INDEX LogMarkerRows ON Log (DateAndTimeStart) WHERE BytesSent=1000;");
    // Only the stored definition changes; the index keeps its entries. It still holds the two
    // sessions that sent 1000 bytes, though the text now asks for rows of zeros.
    Exec(path,
         "PRAGMA writable_schema=ON;"
         "UPDATE sqlite_master SET sql='CREATE INDEX LogMarkerRows ON Log (DateAndTimeStart) "
         "WHERE BytesSent=0 AND BytesRcvd=0 AND AvgDownloadSpeed=0' WHERE name='LogMarkerRows';"
         "PRAGMA writable_schema=OFF;");
}

}  // namespace fixtures
