#include "startup/Trace.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "platform/Clock.h"
#include "platform/Locale.h"
#include "platform/PrivateFiles.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"

namespace {

// The general date-time form: the short date and the time with seconds. The
// locale's long time also names the time zone, which the trace leaves out.
QString GeneralDateTime(const QDateTime& when) {
    const QLocale locale = UserLocale();
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(zone);
    return locale.toString(when.date(), QLocale::ShortFormat) + u' ' +
           locale.toString(when.time(), timeFormat.trimmed());
}

// The trace names the user's adapters and sessions: it is made for the user
// alone, and one an older monitor made readable by everyone is made so.
std::unique_ptr<QFile> OpenTraceFile() {
    auto file = std::make_unique<QFile>(TraceFilePath());
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return nullptr;
    }
    platform::KeepPrivate(QFile::encodeName(file->fileName()).toStdString());
    return file;
}

void WriteLine(QFile* file, const QString& line) {
    if (!file) return;
    file->write((line + QStringLiteral("\r\n")).toLocal8Bit());
    file->flush();
}

}  // namespace

QString TraceFilePath() { return Location().TracePath(); }

void WriteTrace(const QString& message) {
    if (!State().DebugMode) return;
    const std::unique_ptr<QFile> file = OpenTraceFile();
    WriteLine(file.get(), GeneralDateTime(platform::Now()) + message);
}

TraceSession::TraceSession() {
    if (State().DebugMode) file_ = OpenTraceFile();
}

TraceSession::~TraceSession() = default;

void TraceSession::Write(const QString& message) {
    if (!file_) return;
    WriteLine(file_.get(), GeneralDateTime(platform::Now()) + message);
}

void TraceSession::WriteBare(const QString& text) { WriteLine(file_.get(), text); }
