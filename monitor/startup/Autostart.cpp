/*
 * Switches the start at login on and off by writing or removing a desktop entry, and reads the
 * setting back from that file. SetAutostart builds the text with AutostartEntry, which passes the
 * program's path through ExecArgument. AutostartEnabled looks only at the file's presence and its
 * Hidden key, not at the program it names.
 */
#include "startup/Autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <stdexcept>

namespace {

// An Exec value names the program as one argument: quoted when it holds
// anything the desktop would split or expand, with the characters that stay
// special inside quotes escaped, and "%" doubled as field codes require.
QString ExecArgument(const QString& path) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./+-]+$"));
    if (plain.match(path).hasMatch()) return path;
    QString quoted;
    for (const QChar c : path) {
        // The order matters: the last step must also double the backslashes added here. The path
        // /opt/my $app/50% first becomes /opt/my \$app/50%, then ends in 50%%, and finally reads
        // "/opt/my \\$app/50%%". A backslash in the path itself ends up as four.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    quoted.replace(u'%', QStringLiteral("%%"));
    // The desktop file's own escape level doubles every backslash.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

}  // namespace

QString AutostartFilePath() {
    // Honours $XDG_CONFIG_HOME and falls back to ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/bytewell.desktop");
}

bool AutostartEnabled() {
    QFile file(AutostartFilePath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    // MultilineOption lets ^ and $ match at each line, so the key is found anywhere in the file.
    static const QRegularExpression hidden(QStringLiteral("^\\s*Hidden\\s*=\\s*true\\s*$"),
                                           QRegularExpression::MultilineOption);
    return !hidden.match(QString::fromUtf8(file.readAll())).hasMatch();
}

QString AutostartEntry(const QString& programPath) {
    // The inserted text is not searched for markers again, so the doubled percent signs from
    // ExecArgument survive.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Bytewell\n"
               "Comment=Keep an eye on your downloads\n"
               "Exec=%1\n"
               "Icon=bytewell\n"
               "Terminal=false\n"
               "Categories=Network;Monitor;\n"
               "X-GNOME-Autostart-enabled=true\n")
        .arg(ExecArgument(programPath));
}

void SetAutostart(bool enabled, const QString& programPath) {
    const QString path = AutostartFilePath();
    if (!enabled) {
        // A file that is already gone counts as switched off.
        if (QFileInfo::exists(path) && !QFile::remove(path)) {
            throw std::runtime_error(
                QStringLiteral("\"%1\" could not be removed.").arg(path).toStdString());
        }
        return;
    }
    if (!QDir().mkpath(QFileInfo(path).path())) {
        throw std::runtime_error(QStringLiteral("The folder \"%1\" could not be made.")
                                     .arg(QFileInfo(path).path())
                                     .toStdString());
    }
    // QSaveFile writes to a temporary file beside the target, so the folder must exist by now.
    // Only commit puts it in place; a failure before that leaves an earlier entry as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(AutostartEntry(programPath).toUtf8()) < 0 ||
        !file.commit()) {
        throw std::runtime_error(QStringLiteral("\"%1\" could not be written: %2")
                                     .arg(path, file.errorString())
                                     .toStdString());
    }
}
