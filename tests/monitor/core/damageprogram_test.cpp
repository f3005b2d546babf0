// The program itself, started as a process on a damaged database (a
// marker-row index that leads to real sessions): every mode refuses it with
// the reason and leaves the file as it was. (The damage checks themselves:
// damage_test.cpp.)

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QProcess>
#include <string>

#include "support/Fixtures.h"

using fixtures::LogRow;
using fixtures::TempProgramFolder;

namespace {

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Exec(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

// The marker-row index of the delivered schema, holding the real sessions
// (those that sent 1000 bytes) instead of the markers.
void DamageTheMarkerIndex(const QString& path) {
    Exec(path,
         "DROP INDEX LogMarkerRows;"
         "CREATE INDEX LogMarkerRows ON Log (DateAndTimeStart) WHERE BytesSent=1000;");
    Exec(path,
         "PRAGMA writable_schema=ON;"
         "UPDATE sqlite_master SET sql='CREATE INDEX LogMarkerRows ON Log (DateAndTimeStart) "
         "WHERE BytesSent=0 AND BytesRcvd=0 AND AvgDownloadSpeed=0' WHERE name='LogMarkerRows';"
         "PRAGMA writable_schema=OFF;");
}

const std::vector<LogRow> kSessions = {
    {"2026-05-18 09:00:00", "2026-05-18 10:00:00", 1000, 5000, 2.5},
    {"2026-05-19 09:00:00", "2026-05-19 10:00:00", 1000, 7000, 3.5},
    {"2026-05-20 08:00:00", "2026-05-20 08:00:00", 0, 0, 0},
};

class DamagedProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_.ClearLog();
        for (const LogRow& row : kSessions) folder_.InsertLogRow(row);
    }

    TempProgramFolder folder_;
};

TEST_F(DamagedProgramTest, TheProgramRefusesADamagedFileWithTheReasonAndLeavesIt) {
    const QString program = folder_.CopyProgram();
    ASSERT_FALSE(program.isEmpty());
    DamageTheMarkerIndex(folder_.DatabasePath());
    const QByteArray before = FileBytes(folder_.DatabasePath());
    struct Case {
        QStringList arguments;
        const char* said;
    };
    const Case cases[] = {
        {{QStringLiteral("--headless")}, "Bytewell: Database Init Error! The database file"},
        {{QStringLiteral("--report"), QStringLiteral("day")},
         "Bytewell: cannot read the report: The database file"},
        {{QStringLiteral("--export"), QStringLiteral("day"), QStringLiteral("-")},
         "Bytewell: cannot export: The database file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), folder_.HomeFolder());
        process.setProcessEnvironment(environment);
        process.start(program, c.arguments);
        ASSERT_TRUE(process.waitForFinished(15000));
        EXPECT_EQ(process.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        EXPECT_TRUE(err.startsWith(QLatin1String(c.said))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("is damaged: its index of run markers")))
            << err.toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
    EXPECT_EQ(FileBytes(folder_.DatabasePath()), before);
}

}  // namespace
