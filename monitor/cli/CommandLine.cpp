#include "cli/CommandLine.h"

#include <QTextStream>
#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "Version.h"
#include "platform/Clock.h"
#include "platform/Db.h"
#include "platform/Files.h"
#include "platform/Locale.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "startup/NativeNames.h"
#include "startup/ProgramName.h"
#include "store/ExportTarget.h"
#include "store/Journal.h"
#include "store/LogCsv.h"
#include "store/Statistics.h"
#include "store/TrafficDb.h"

namespace {

const QStringList kViewNames = {QStringLiteral("day"), QStringLiteral("week"),
                                QStringLiteral("month"), QStringLiteral("year")};

// The options, each with the number of values that follow it. Another mode
// is one more row here and one more case in RunCommand.
struct OptionSpec {
    const char* Name;
    CommandMode Mode;
    int Values;
};
constexpr OptionSpec kOptions[] = {
    {"--help", CommandMode::Help, 0},       {"-h", CommandMode::Help, 0},
    {"--version", CommandMode::Version, 0}, {"--export", CommandMode::Export, 2},
    {"--report", CommandMode::Report, 1},   {"--headless", CommandMode::Headless, 0},
};

// The options of Qt's windowing that QApplication takes from the command line
// of every Qt program (with the number of values that follow): the monitor
// accepts them as it always did.
struct QtOption {
    const char* Name;
    int Values;
};
constexpr QtOption kQtOptions[] = {
    {"-platform", 1},      {"-platformpluginpath", 1},
    {"-platformtheme", 1}, {"-plugin", 1},
    {"-display", 1},       {"-geometry", 1},
    {"-style", 1},         {"-stylesheet", 1},
    {"-session", 1},       {"-qwindowgeometry", 1},
    {"-qwindowicon", 1},   {"-qwindowtitle", 1},
    {"-name", 1},          {"-title", 1},
    {"-visual", 1},        {"-reverse", 0},
    {"-nograb", 0},        {"-dograb", 0},
    {"-sync", 0},          {"-widgetcount", 0},
};

// The number of values a Qt option takes, or -1 for a word that is none.
int QtOptionValues(const QString& word) {
    for (const QtOption& option : kQtOptions)
        if (word == QLatin1String(option.Name)) return option.Values;
    return -1;
}

const OptionSpec* FindOption(const QString& word) {
    for (const OptionSpec& option : kOptions)
        if (word == QLatin1String(option.Name)) return &option;
    return nullptr;
}

CommandLine Invalid(const QString& error) {
    CommandLine command;
    command.Mode = CommandMode::Invalid;
    command.Error = error;
    return command;
}

bool IsOptionWord(const QString& word) { return word.size() > 1 && word.startsWith(u'-'); }

QString VersionText() {
    return QStringLiteral("%1 %2.%3 %4")
        .arg(QLatin1String(version::kProductName))
        .arg(version::kMajor)
        .arg(version::kMinor)
        .arg(QLatin1String(version::kComment));
}

QString HelpText(const DataLocation& where) {
    const QString database =
        !where.Problem.isEmpty() ? QStringLiteral("Database: none\n(%1)\n").arg(where.Problem)
        : where.Portable
            ? QStringLiteral(
                  "Database: %1\n(a portable folder: the program keeps it beside itself)\n")
                  .arg(where.DatabasePath())
            : QStringLiteral(
                  "Database: %1\n(in your data folder; the first start makes it from\n%2)\n")
                  .arg(where.DatabasePath(), where.DeliveredDatabasePath());
    const QString name = ProgramName();
    return QStringLiteral(
               "Usage: %2 [/debug]\n"
               "       %2 --headless [/debug]\n"
               "       %2 --export day|week|month|year FILE\n"
               "       %2 --report day|week|month|year\n"
               "       %2 --help | --version\n"
               "\n"
               "Without options Bytewell starts the traffic monitor in the notification area;\n"
               "with /debug it writes a trace to %1.\n"
               "\n"
               "  --headless          count and log the traffic without a display, window or\n"
               "                      tray, with the same settings and database; ends with\n"
               "                      its session saved on SIGTERM, SIGINT or SIGHUP\n"
               "  --export VIEW FILE  write the traffic log summed per day, week, month or year\n"
               "                      to FILE as CSV, newest first, as the options dialog's\n"
               "                      export does; FILE is replaced only once it is complete\n"
               "                      (a device or pipe is written as it is), - writes to\n"
               "                      standard output, and the database is never written\n"
               "  --report VIEW       print the statistics window's report of the volume per\n"
               "                      day (MB, the last 15 days) or per week, month or year\n"
               "                      (GB, the latest 12)\n"
               "  -h, --help          show this help and exit\n"
               "  --version           show the version and exit\n"
               "\n"
               "--export and --report read the monitor's database without changing it, also\n"
               "while the monitor runs, and include the session it counts (kept in the\n"
               "database at least every 30 seconds), as the statistics window does.\n"
               "\n"
               "Exit status: 0 when done, 1 when the work failed, 2 for a wrong command line,\n"
               "3 when the monitor does not start because another monitor already counts\n"
               "into the database.\n"
               "\n")
               .arg(where.TracePath(), name) +
           database;
}

// A reason as one line of standard error.
QString OneLine(const QString& text) {
    QString line = text.simplified();
    return line.isEmpty() ? QStringLiteral("unknown error") : line;
}

// The database the monitor started from the same folder counts into; a user
// who never started it gets the delivered one made for them.
DbConnection OpenForReading(const QString& appFolder) {
    UseDataLocation(appFolder);
    ProvideDatabase(Location());
    DbConnection db = OpenTrafficDb(kDefaultBufferSize, DbAccess::ReadOnly);
    // A damaged file gives no figures at all rather than wrong ones.
    CheckDatabase(db);
    return db;
}

int Export(const CommandLine& command, const QString& appFolder, QTextStream& err) {
    QByteArray csv;
    try {
        DbConnection db = OpenForReading(appFolder);
        // The session the counting monitor keeps in its journal belongs to
        // the export as it does to the statistics window.
        const std::optional<RunningSession> running = ReadRunningSession(db);
        csv = running ? LogCsv(db, command.View, running->Sent, running->Received)
                      : LogCsv(db, command.View);
        db.Close();
    } catch (const std::exception& failure) {
        err << ProgramName() << ": cannot export: " << OneLine(QString::fromUtf8(failure.what()))
            << '\n';
        return kExitFailed;
    }
    if (command.File == QLatin1String("-")) {
        std::string why;
        if (!platform::WriteStandardOutput(csv.toStdString(), &why)) {
            err << ProgramName()
                << ": cannot write the export to standard output: " << QString::fromLocal8Bit(why)
                << '\n';
            return kExitFailed;
        }
        return kExitOk;
    }
    const QString problem = ExportTargetProblem(command.File, Location().DatabasePath());
    if (!problem.isEmpty()) {
        err << ProgramName() << ": cannot export: " << OneLine(problem) << '\n';
        return kExitFailed;
    }
    // FILE is the old file or the whole new one, never a part.
    platform::WholeFileWriter file;
    if (!file.Open(NativePath(command.File)) ||
        !file.Write(std::string_view(csv.constData(), static_cast<std::size_t>(csv.size()))) ||
        !file.Commit()) {
        err << ProgramName() << ": cannot write " << command.File << ": "
            << OneLine(QString::fromLocal8Bit(file.Error())) << '\n';
        return kExitFailed;
    }
    return kExitOk;
}

// The report as a table: the periods left-aligned, the values right-aligned
// under their headers, columns two blanks apart.
void PrintTable(const Report& report, QTextStream& out) {
    qsizetype columns = 0;
    while (columns < report.headers.size() && !report.headers[columns].isEmpty()) ++columns;
    std::vector<qsizetype> widths(static_cast<std::size_t>(columns), 0);
    const auto widen = [&](const QStringList& line) {
        for (qsizetype c = 0; c < columns && c < line.size(); ++c)
            widths[c] = std::max(widths[c], line[c].size());
    };
    widen(report.headers);
    for (const QStringList& row : report.rows) widen(row);
    const auto print = [&](const QStringList& line) {
        QString text;
        for (qsizetype c = 0; c < columns; ++c) {
            const QString cell = c < line.size() ? line[c] : QString();
            const int width = static_cast<int>(widths[c]);
            if (c > 0) text += QStringLiteral("  ");
            text += c == 0 ? cell.leftJustified(width) : cell.rightJustified(width);
        }
        out << text.trimmed() << '\n';
    };
    print(report.headers);
    for (const QStringList& row : report.rows) print(row);
}

int PrintReport(const CommandLine& command, const QString& appFolder, QTextStream& out,
                QTextStream& err) {
    SummaryRequest request;
    request.summary = static_cast<Summary>(command.View);
    request.today = platform::Now().date();
    SummaryTable table;
    std::optional<RunningSession> running;
    try {
        DbConnection db = OpenForReading(appFolder);
        if (IsVolumeSummary(request.summary)) running = ReadRunningSession(db);
        if (running) {
            request.unsavedSent = running->Sent;
            request.unsavedReceived = running->Received;
        }
        table = ReadSummary(db, request);
        db.Close();
    } catch (const std::exception& failure) {
        err << ProgramName()
            << ": cannot read the report: " << OneLine(QString::fromUtf8(failure.what())) << '\n';
        return kExitFailed;
    }
    out << SummaryTitle(request.summary, false);
    // Up to when the figures reach: the journal is at most 30 seconds behind
    // a counting monitor, or as a monitor that ended left it.
    if (running && running->Until.isValid() && table.RowCount() > 0) {
        const bool today = running->Until.date() == request.today;
        out << ", including the running session up to "
            << FormatDbDate(running->Until, today ? QStringLiteral("hh:nn:ss")
                                                  : QStringLiteral("yyyy/mm/dd hh:nn:ss"));
    }
    out << '\n';
    PrintTable(MakeReport(table, UserLocale()), out);
    out.flush();
    return kExitOk;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine command;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& word = arguments[i];
        if (!IsOptionWord(word)) {
            if (command.Mode != CommandMode::Monitor && command.Mode != CommandMode::Headless)
                return Invalid(QStringLiteral("unexpected argument '%1'").arg(word));
            command.MonitorArguments << word;
            continue;
        }
        const OptionSpec* option = FindOption(word);
        const int qtValues = QtOptionValues(word);
        if (!option && qtValues >= 0 && command.Mode == CommandMode::Monitor) {
            // QApplication takes these (and their values) away before the
            // monitor reads its own arguments.
            i += qtValues;
            continue;
        }
        if (!option) return Invalid(QStringLiteral("unknown option '%1'").arg(word));
        if (option->Mode == CommandMode::Help || option->Mode == CommandMode::Version) {
            CommandLine answer;
            answer.Mode = option->Mode;
            return answer;
        }
        if (option->Mode == CommandMode::Headless && command.Mode == CommandMode::Monitor) {
            command.Mode = CommandMode::Headless;
            continue;
        }
        if (command.Mode != CommandMode::Monitor || !command.MonitorArguments.isEmpty())
            return Invalid(
                QStringLiteral("'%1' cannot be combined with other arguments").arg(word));
        if (i + option->Values >= arguments.size()) {
            return Invalid(QStringLiteral("'%1' needs %2")
                               .arg(word, option->Values == 2
                                              ? QStringLiteral("a summary and a file")
                                              : QStringLiteral("a summary")));
        }
        command.Mode = option->Mode;
        const QString& view = arguments[++i];
        command.View = static_cast<int>(kViewNames.indexOf(view.toLower()));
        if (command.View < 0) {
            return Invalid(
                QStringLiteral("'%1' is no summary; use day, week, month or year").arg(view));
        }
        if (option->Values == 2) command.File = arguments[++i];
    }
    return command;
}

int RunCommand(const CommandLine& command, const QString& appFolder, QTextStream& out,
               QTextStream& err) {
    switch (command.Mode) {
        case CommandMode::Help:
            out << HelpText(FindDataLocation(appFolder));
            return kExitOk;
        case CommandMode::Version:
            out << VersionText() << '\n';
            return kExitOk;
        case CommandMode::Export:
            return Export(command, appFolder, err);
        case CommandMode::Invalid:
            err << ProgramName() << ": " << command.Error << '\n'
                << "Try '" << StartCommand() << " --help' for more information.\n";
            return kExitUsage;
        case CommandMode::Report:
            return PrintReport(command, appFolder, out, err);
        case CommandMode::Monitor:
        case CommandMode::Headless:
            break;
    }
    err << ProgramName() << ": the monitor does not run from here\n";
    return kExitFailed;
}
