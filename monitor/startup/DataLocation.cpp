#include "startup/DataLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include "platform/Files.h"
#include "platform/PrivateFiles.h"
#include "startup/MonitorState.h"

namespace {

const QString kDatabaseName = QStringLiteral("Bytewell.mdb");

// SQLite writes its journal beside the database, so a database in a folder
// the user cannot write is no more writable than a read-only file.
bool HoldsWritableDatabase(const QString& folder) {
    const QFileInfo database(folder + u'/' + kDatabaseName);
    return database.isFile() && database.isWritable() && QFileInfo(folder).isWritable();
}

// $XDG_DATA_HOME, or ~/.local/share; a relative path is no such folder.
// Empty when neither is set (start-up puts the account's home folder into a
// HOME that is missing).
QString UserDataFolder() {
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (QDir::isAbsolutePath(data)) return QDir::cleanPath(data) + QStringLiteral("/Bytewell");
    const QString home = qEnvironmentVariable("HOME");
    if (QDir::isAbsolutePath(home))
        return QDir::cleanPath(home + QStringLiteral("/.local/share/Bytewell"));
    return {};
}

std::runtime_error Failure(const QString& text) { return std::runtime_error(text.toStdString()); }

std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

QString DataLocation::DatabasePath() const { return DataFolder + u'/' + kDatabaseName; }

QString DataLocation::DeliveredDatabasePath() const { return ShareFolder + u'/' + kDatabaseName; }

QString DataLocation::TracePath() const {
    const QString folder = Portable || DataFolder.isEmpty() ? QDir::homePath() : DataFolder;
    return folder + QStringLiteral("/bytewell.log");
}

DataLocation FindDataLocation(const QString& programFolder) {
    DataLocation where;
    where.ProgramFolder = programFolder;
    if (HoldsWritableDatabase(programFolder)) {
        where.Portable = true;
        where.DataFolder = programFolder;
        where.ShareFolder = programFolder;
        return where;
    }
    where.Portable = false;
    where.DataFolder = UserDataFolder();
    if (where.DataFolder.isEmpty()) {
        where.Problem = QStringLiteral(
            "There is no folder for the database: neither XDG_DATA_HOME nor HOME is set, and the "
            "password database names no home folder for this user.");
    }
    const QString share = QDir::cleanPath(programFolder + QStringLiteral("/../share/bytewell"));
    where.ShareFolder = QFileInfo(share).isDir() ? share : programFolder;
    return where;
}

QString MakeDataFolder(const DataLocation& where) {
    if (!where.Problem.isEmpty()) return where.Problem;
    // Made, with each missing folder above it, for the user alone.
    std::string folderProblem;
    if (!platform::MakeFolders(NativePath(where.DataFolder), &folderProblem)) {
        return QStringLiteral("The folder \"%1\" for the database could not be made: %2.")
            .arg(where.DataFolder, QString::fromLocal8Bit(folderProblem.c_str()));
    }
    return {};
}

void ProvideDatabase(const DataLocation& where) {
    if (where.Portable) return;
    if (!where.Problem.isEmpty()) throw Failure(where.Problem);
    const QString target = where.DatabasePath();
    if (QFileInfo::exists(target)) return;
    const QString source = where.DeliveredDatabasePath();
    if (!QFileInfo(source).isFile()) {
        throw Failure(QStringLiteral("The database file \"%1\" was not found, and there is no "
                                     "delivered copy \"%2\" to make it from.")
                          .arg(target, source));
    }
    const QString folderProblem = MakeDataFolder(where);
    if (!folderProblem.isEmpty()) throw Failure(folderProblem);
    // Copied under a name of its own first: whoever opens the database by
    // its name finds it whole, and a second program starting at the same
    // moment keeps the copy that was there first.
    const QString part = target + QStringLiteral(".part%1").arg(QCoreApplication::applicationPid());
    QFile::remove(part);
    if (!QFile::copy(source, part)) {
        QFile::remove(part);
        throw Failure(QStringLiteral("The delivered database \"%1\" could not be copied to \"%2\".")
                          .arg(source, target));
    }
    // The traffic history is the user's own; the delivered file may be
    // read-only for everyone.
    QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner);
    if (!QFile::rename(part, target)) {
        QFile::remove(part);
        if (!QFileInfo::exists(target)) {
            throw Failure(QStringLiteral("The database \"%1\" could not be made.").arg(target));
        }
    }
}

QString TrafficConnectionString(const QString& folder) {
    QString source = folder + u'/' + kDatabaseName;
    if (source.contains(u';') || source.contains(u'"') || source.contains(u'\'') ||
        source != source.trimmed()) {
        source = u'"' + source.replace(u'"', QStringLiteral("\"\"")) + u'"';
    }
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + source + u';';
}

QStringList KeepDatabasePrivate(const DataLocation& where) {
    QStringList problems;
    const QString database = where.DatabasePath();
    for (const QString& file : {database, database + QStringLiteral("-journal")}) {
        const std::string problem = platform::KeepPrivate(NativePath(file));
        if (!problem.empty())
            problems << QStringLiteral("%1: %2").arg(file, QString::fromLocal8Bit(problem.c_str()));
    }
    return problems;
}

DataLocation& Location() {
    static DataLocation location;
    return location;
}

void UseDataLocation(const QString& programFolder) {
    Location() = FindDataLocation(programFolder);
    State().ConnectionString = TrafficConnectionString(Location().DataFolder).toStdString();
}
