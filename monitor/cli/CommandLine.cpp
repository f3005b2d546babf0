#include "cli/CommandLine.h"

#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdlib>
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
#include "cli/Json.h"
#include "platform/Database.h"
#include "platform/LocalTime.h"
#include "platform/Region.h"
#include "startup/Settings.h"
#include "store/ExportTarget.h"
#include "store/Journal.h"
#include "store/LogCsv.h"
#include "store/QuotaWindow.h"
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
    {"--json", CommandMode::Json, 1},       {"--quota", CommandMode::Quota, 0},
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
               "       %2 --json day|week|month|year\n"
               "       %2 --quota [--json]\n"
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
               "  --json VIEW         the same periods as one JSON document: bytes sent and\n"
               "                      received and the average download speed of each day\n"
               "                      (2026-12-21), week (2026-W51), month (2026-12) or year\n"
               "                      (2026), the running session included\n"
               "  --quota             the volume left in the quota's window: maximum, used,\n"
               "                      left, the window's days and the use expected at its\n"
               "                      end; with --json as JSON. Its exit status says how\n"
               "                      much is left (below)\n"
               "  -h, --help          show this help and exit\n"
               "  --version           show the version and exit\n"
               "\n"
               "--export, --report, --json and --quota read the monitor's database without\n"
               "changing it, also while the monitor runs, and include the session it counts\n"
               "(kept in the database at least every 30 seconds), as the statistics window\n"
               "does.\n"
               "\n"
               "Exit status: 0 when done, 1 when the work failed, 2 for a wrong command line.\n"
               "Starting the monitor (also --headless): 3 when another monitor already counts\n"
               "into the database.\n"
               "--quota: 0 with more than 30 % left (or no maximum set), 3 with 30 % or less\n"
               "left, 4 with 15 % or less, 5 with nothing left.\n"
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


// The instant the journal was last written, as ISO 8601 local time, or null.
void JsonJournalTime(JsonWriter& json, const std::optional<RunningSession>& running) {
    json.Key("journal_written");
    if (running && running->Until.isValid()) {
        json.String(running->Until.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toStdString());
    } else {
        json.Null();
    }
}

// The first and last day of a period given in its ISO form.
void JsonPeriodDays(JsonWriter& json, int view, const std::string& iso) {
    platform::Date first;
    platform::Date last;
    const auto number = [&iso](std::size_t from, std::size_t count) {
        return std::atoi(iso.substr(from, count).c_str());
    };
    if (view == 0 && iso.size() == 10) {
        first = last = platform::Date(number(0, 4), number(5, 2), number(8, 2));
    } else if (view == 1 && iso.size() == 8) {
        // Week 1 holds 1 January, and weeks begin on Sunday.
        const platform::Date newYear(number(0, 4), 1, 1);
        const int offset = newYear.DayOfWeek() % 7;
        first = newYear.AddDays(std::max(0, (number(6, 2) - 1) * 7 - offset));
        last = newYear.AddDays((number(6, 2)) * 7 - offset - 1);
        const platform::Date yearEnd(number(0, 4), 12, 31);
        if (yearEnd < last) last = yearEnd;
    } else if (view == 2 && iso.size() == 7) {
        first = platform::Date(number(0, 4), number(5, 2), 1);
        last = first.AddDays(first.DaysInMonth() - 1);
    } else if (view == 3 && iso.size() == 4) {
        first = platform::Date(number(0, 4), 1, 1);
        last = platform::Date(number(0, 4), 12, 31);
    }
    json.Key("first_day");
    first.IsValid() ? json.String(first.Text()) : json.Null();
    json.Key("last_day");
    last.IsValid() ? json.String(last.Text()) : json.Null();
}

std::int64_t Bytes(double value) { return static_cast<std::int64_t>(std::llround(value)); }

int PrintJson(const CommandLine& command, const QString& appFolder, QTextStream& out,
              QTextStream& err) {
    SummaryRequest volumeRequest;
    volumeRequest.summary = static_cast<Summary>(command.View);
    volumeRequest.today = platform::Now().date();
    volumeRequest.withTotal = false;
    SummaryRequest speedRequest = volumeRequest;
    speedRequest.summary = static_cast<Summary>(command.View + 4);
    SummaryTable volume;
    SummaryTable speed;
    std::optional<RunningSession> running;
    try {
        DbConnection db = OpenForReading(appFolder);
        running = ReadRunningSession(db);
        if (running) {
            volumeRequest.unsavedSent = running->Sent;
            volumeRequest.unsavedReceived = running->Received;
        }
        volume = ReadSummary(db, volumeRequest);
        speed = ReadSummary(db, speedRequest);
        db.Close();
    } catch (const std::exception& failure) {
        err << ProgramName()
            << ": cannot read the summary: " << OneLine(QString::fromUtf8(failure.what())) << '\n';
        return kExitFailed;
    }
    // The table holds MB per day and GB per week, month and year.
    const double bytesPerUnit = command.View == 0 ? 1048576.0 : 1073741824.0;
    JsonWriter json;
    json.BeginObject();
    json.Key("database").String(Location().DatabasePath().toStdString());
    JsonJournalTime(json, running);
    json.Key("view").String(kViewNames[command.View].toStdString());
    json.Key("running_session");
    if (running) {
        json.BeginObject();
        json.Key("sent_bytes").Integer(Bytes(running->Sent));
        json.Key("received_bytes").Integer(Bytes(running->Received));
        json.EndObject();
    } else {
        json.Null();
    }
    json.Key("periods").BeginArray();
    for (int r = 0; r < volume.RowCount(); ++r) {
        const auto row = static_cast<std::size_t>(r);
        const std::string& iso = volume.isoPeriods[row];
        json.BeginObject();
        json.Key("period");
        iso.empty() ? json.Null() : json.String(iso);
        JsonPeriodDays(json, command.View, iso);
        const std::int64_t sent = Bytes(volume.values[row][0] * bytesPerUnit);
        const std::int64_t received = Bytes(volume.values[row][1] * bytesPerUnit);
        json.Key("sent_bytes").Integer(sent);
        json.Key("received_bytes").Integer(received);
        json.Key("total_bytes").Integer(sent + received);
        json.Key("average_download_kBps");
        row < speed.values.size() ? json.Number(speed.values[row][0], 4) : json.Null();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    out << QString::fromStdString(json.Text());
    return kExitOk;
}

std::string MegabytesText(double bytes) {
    return platform::FormatNumber(bytes / 1048576.0, 0, false, platform::UserRegion()) + " MB";
}

std::string WindowText(std::int32_t type, std::int32_t length, std::int16_t startDay) {
    const std::string count = std::to_string(length);
    switch (type) {
        case 1:
            return count + (length == 1 ? " week" : " weeks");
        case 2:
            return count + (length == 1 ? " month" : " months") + " from day " +
                   std::to_string(startDay);
        default:
            return count + (length == 1 ? " day" : " days");
    }
}

int PrintQuota(const CommandLine& command, const QString& appFolder, QTextStream& out,
               QTextStream& err) {
    const platform::LocalDateTime now = platform::CurrentLocalTime();
    QuotaState state;
    std::optional<RunningSession> running;
    double maximumMB = 0;
    std::int32_t type = 0;
    std::int32_t length = 0;
    std::int16_t startDay = 0;
    try {
        DbConnection db = OpenForReading(appFolder);
        ReadSettings(db);
        const MonitorState& settings = State();
        maximumMB = settings.MaxMB;
        type = settings.PeriodType;
        length = settings.PeriodLength;
        startDay = settings.StartDay;
        const QuotaDays days = QuotaWindowDays(now.GetDate(), type, length, startDay);
        double used = LoggedBytesSince(db.Portable(), days.First);
        running = ReadRunningSession(db);
        if (running) used += running->Sent + running->Received;
        db.Close();
        state = MakeQuotaState(maximumMB, type, length, startDay, now, used);
    } catch (const std::exception& failure) {
        err << ProgramName()
            << ": cannot read the quota: " << OneLine(QString::fromUtf8(failure.what())) << '\n';
        return kExitFailed;
    }
    const bool limited = state.MaximumBytes > 0;
    if (command.Json) {
        JsonWriter json;
        json.BeginObject();
        json.Key("database").String(Location().DatabasePath().toStdString());
        JsonJournalTime(json, running);
        json.Key("window").BeginObject();
        json.Key("unit").String(type == 1 ? "weeks" : type == 2 ? "months" : "days");
        json.Key("length").Integer(length);
        json.Key("start_day");
        type == 2 ? json.Integer(startDay) : json.Null();
        json.EndObject();
        json.Key("first_day").String(state.Days.First.Text());
        json.Key("last_day").String(state.Days.Last.Text());
        json.Key("maximum_bytes");
        limited ? json.Integer(Bytes(state.MaximumBytes)) : json.Null();
        json.Key("used_bytes").Integer(Bytes(state.UsedBytes));
        json.Key("left_bytes");
        limited ? json.Integer(Bytes(state.LeftBytes)) : json.Null();
        json.Key("percent_left");
        limited ? json.Number(state.PercentLeft, 1) : json.Null();
        json.Key("estimate_bytes").Integer(Bytes(state.EstimateBytes));
        json.Key("exit_status").Integer(state.ExitStatus);
        json.EndObject();
        out << QString::fromStdString(json.Text());
        return state.ExitStatus;
    }
    if (!limited) {
        out << "No maximum volume is set (Options, Volume Left), so nothing is counted against "
               "one.\n";
        return state.ExitStatus;
    }
    const platform::Region& region = platform::UserRegion();
    std::string text;
    text += "Maximum:   " + MegabytesText(state.MaximumBytes) + " in " +
            WindowText(type, length, startDay) + "\n";
    text += "Used:      " + MegabytesText(state.UsedBytes) + "\n";
    text += "Left:      " + MegabytesText(state.LeftBytes);
    if (state.LeftBytes > 0)
        text += " (" + platform::FormatNumber(state.PercentLeft, 1, false, region) + " %)";
    text += "\n";
    text += "Window:    " + state.Days.First.Text() + " to " + state.Days.Last.Text() + "\n";
    text += "Estimate:  " + MegabytesText(state.EstimateBytes) + " by the end of " +
            state.Days.Last.Text() + " at the rate so far\n";
    out << QString::fromStdString(text);
    return state.ExitStatus;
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
        // "--quota --json" and "--json --quota" ask for the quota as JSON.
        if (option->Mode == CommandMode::Json && command.Mode == CommandMode::Quota &&
            !command.Json) {
            command.Json = true;
            continue;
        }
        if (option->Mode == CommandMode::Json && command.Mode == CommandMode::Monitor &&
            command.MonitorArguments.isEmpty() && i + 1 < arguments.size() &&
            arguments[i + 1] == QLatin1String("--quota")) {
            command.Mode = CommandMode::Quota;
            command.Json = true;
            ++i;
            continue;
        }
        if (command.Mode != CommandMode::Monitor || !command.MonitorArguments.isEmpty())
            return Invalid(
                QStringLiteral("'%1' cannot be combined with other arguments").arg(word));
        if (option->Values == 0) {
            command.Mode = option->Mode;
            continue;
        }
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
        case CommandMode::Json:
            return PrintJson(command, appFolder, out, err);
        case CommandMode::Quota:
            return PrintQuota(command, appFolder, out, err);
        case CommandMode::Monitor:
        case CommandMode::Headless:
            break;
    }
    err << ProgramName() << ": the monitor does not run from here\n";
    return kExitFailed;
}
