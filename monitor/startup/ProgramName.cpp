#include "startup/ProgramName.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStringList>

namespace {

QString& StartedAs() {
    static QString started;
    return started;
}

}  // namespace

void SetStartedAs(const char* argv0) {
    StartedAs() = argv0 ? QString::fromLocal8Bit(argv0) : QString();
}

QString StartCommand() {
    if (!StartedAs().isEmpty()) return StartedAs();
    // The windows module carries a core of its own, whose copy main never
    // set; the application there was made from the same arguments.
    if (QCoreApplication::instance()) {
        const QStringList arguments = QCoreApplication::arguments();
        if (!arguments.isEmpty() && !arguments.first().isEmpty()) return arguments.first();
    }
    return QStringLiteral("Bytewell");
}

QString ProgramName() {
    const QString name = QFileInfo(StartCommand()).fileName();
    return name.isEmpty() ? QStringLiteral("Bytewell") : name;
}
