// The program itself, started as a process on a damaged database (a
// marker-row index that leads to real sessions): every mode refuses it with
// the reason and leaves the file as it was. (The damage checks themselves:
// damage_test.cpp.)

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <string>
#include <vector>

#include "support/Fixtures.h"
#include "support/portable/DamagedFiles.h"

using fixtures::LogRow;
using fixtures::TempProgramFolder;

namespace {

QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const std::vector<LogRow>& kSessions = fixtures::DamageTestSessions();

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
    fixtures::DamageTheMarkerIndex(folder_.DatabasePath().toStdString());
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
