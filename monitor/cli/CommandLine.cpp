/*
 * Answers the command line's modes that print or export something and then end. RunCommandLine
 * hands the parsed command to RunCommand, which picks the mode's function, gathers its answer and
 * its reasons in two strings and turns the outcome into an exit status; the strings reach standard
 * output and standard error once the mode is done. Export, report, JSON and quota open the
 * database through OpenForReading, take their figures from one read-only view of it together with
 * the running session's journal, and close it before they format or write the answer.
 * OpenForReading also settles the data location that DatabasePath reads afterwards, so it has to
 * run first.
 */
#include "cli/CommandLine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <optional>
#include <span>
#include <vector>

#include "Version.h"
#include "cli/Json.h"
#include "cli/Text.h"
#include "platform/Database.h"
#include "platform/Files.h"
#include "platform/LocalTime.h"
#include "platform/Region.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "startup/ProgramName.h"
#include "startup/Settings.h"
#include "store/ExportTarget.h"
#include "store/Journal.h"
#include "store/LogCsv.h"
#include "store/QuotaWindow.h"
#include "store/Statistics.h"
#include "store/TrafficDb.h"

namespace {

std::string Name() { return ProgramName(); }

std::string VersionText() {
    return std::string(version::kProductName) + " " + std::to_string(version::kMajor) + "." +
           std::to_string(version::kMinor) + " " + version::kComment;
}

// Builds the help from the location alone, without OpenForReading, so it can still be shown where
// the data folder has a problem; that problem then takes the place of the database path. The usage
// lines and the exit statuses are written out by hand here: a new row in the option table or a
// changed quota threshold has to be repeated in this text.
std::string HelpText(const DataLocation& where) {
    const std::string database =
        !where.Problem.empty()
            ? "Database: none\n(" + where.Problem + ")\n"
        : where.Portable
            ? "Database: " + where.DatabasePath() +
                  "\n(a portable folder: the program keeps it beside itself)\n"
            : "Database: " + where.DatabasePath() +
                  "\n(in your data folder; the first start makes it from\n" +
                  where.DeliveredDatabasePath() + ")\n";
    const std::string name = Name();
    return "Usage: " + name + " [/debug]\n" +
           "       " + name + " --headless [/debug]\n" +
           "       " + name + " --export day|week|month|year FILE\n" +
           "       " + name + " --report day|week|month|year\n" +
           "       " + name + " --json day|week|month|year\n" +
           "       " + name + " --quota [--json]\n" +
           "       " + name + " --help | --version\n"
           "\n"
           "Without options Bytewell starts the traffic monitor in the notification area;\n"
           "with /debug it writes a trace to " + where.TracePath() + ".\n"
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
           "\n" +
           database;
}

// A reason as one line of standard error.
std::string OneLine(const std::string& text) {
    // An empty reason, or one that has nothing left after simplifying, becomes "unknown error", so
    // a message does not end in a bare colon.
    std::string line = cli::Simplified(cli::ShownText(text));
    return line.empty() ? "unknown error" : line;
}

// A failure of the work: the program's name, what failed and why, one line.
void Failed(std::string& err, const std::string& what, const std::string& why) {
    // Appends to err and leaves the status to the caller, which returns kExitFailed right after.
    err += Name() + ": " + what + ": " + OneLine(why) + "\n";
}

// The database the monitor started from the same folder counts into; a user
// who never started it gets the delivered one made for them.
// The damage check covers what the mode reads: the settings, the view catalog
// and the journal always, and the summary table a report's view is made from.
constexpr std::array<const char*, 3> kReadAlways = {"settings", "ViewCatalog", "SessionJournal"};
// Serves the day view and the week view: weeks are summed from the daily table.
constexpr std::array<const char*, 4> kReadWithDays = {"settings", "ViewCatalog", "SessionJournal",
                                                      "LogPerDay"};
// Serves the month view and the year view, both made from the monthly table.
constexpr std::array<const char*, 4> kReadWithMonths = {"settings", "ViewCatalog",
                                                        "SessionJournal", "LogPerMonth"};

// Folds views 4 to 7 onto 0 to 3, because PrintJson numbers a speed summary four above its volume
// summary: 6 gives 2, the same table as the month's volume. The span points into the constant
// arrays above, so it stays valid after the return.
std::span<const char* const> TablesOfView(int view) {
    const Summary volume = static_cast<Summary>(view % 4);
    if (volume == Summary::VolumePerMonth || volume == Summary::VolumePerYear)
        return kReadWithMonths;
    return kReadWithDays;
}

// Gives a read-only connection with a read already begun and the named tables checked. Failures
// leave it as exceptions, which is why the callers keep this call inside their try blocks. A mode
// that reads a further table has to add it to the list it passes, or that table is used unchecked.
platform::DbConnection OpenForReading(const std::string& appFolder,
                                      std::span<const char* const> tables) {
    // The order matters: the location is chosen first, since Location() is asked for it in the
    // next line, and the database is provided before the open, since a read-only connection is not
    // the one to create it.
    UseDataLocation(appFolder);
    ProvideDatabase(Location());
    platform::DbConnection db = OpenTrafficDb(kDefaultBufferSize, DbAccess::ReadOnly);
    // Everything the mode reads comes from one moment of the file: a save
    // that the monitor commits meanwhile (its session into the log, the
    // journal emptied) is seen whole or not at all, never counted twice.
    db.BeginReading();
    // A damaged file gives no figures at all rather than wrong ones.
    CheckDatabase(db, tables);
    return db;
}

// To be called after OpenForReading has set the location; the modes below use it once their
// reading is done.
std::string DatabasePath() { return Location().DatabasePath(); }

// Builds the whole CSV in memory and closes the database before it looks at the target, so a
// failed read leaves FILE untouched. The text goes either to out, for "-", or into the file; with
// a file, out stays empty.
int Export(const CommandLine& command, const std::string& appFolder, std::string& out,
           std::string& err) {
    std::string csv;
    try {
        platform::DbConnection db = OpenForReading(appFolder, TablesOfView(command.View));
        // The session the counting monitor keeps in its journal belongs to
        // the export as it does to the statistics window.
        const std::optional<RunningSession> running = ReadRunningSession(db);
        csv = running ? LogCsv(db, command.View, running->Sent, running->Received)
                      : LogCsv(db, command.View);
        // Closed inside the try, so a failure at this point also ends the export before anything
        // is written.
        db.Close();
    } catch (const std::exception& failure) {
        Failed(err, "cannot export", failure.what());
        return kExitFailed;
    }
    // Checked ahead of the target test and the file writer, so "-" never becomes a file of that
    // name.
    if (command.File == "-") {
        out += csv;
        return kExitOk;
    }
    // The target is judged against the database's path before the writer opens it. An empty answer
    // means no objection; any other text is the reason shown to the user.
    const std::string problem = ExportTargetProblem(command.File, DatabasePath());
    if (!problem.empty()) {
        Failed(err, "cannot export", problem);
        return kExitFailed;
    }
    // FILE is the old file or the whole new one, never a part.
    platform::WholeFileWriter file;
    // The chain stops at the first step that fails, so Commit is reached after a complete Write
    // and the old file is not replaced by a partial one. Error() then tells the reason for
    // whichever step it was.
    if (!file.Open(command.File) || !file.Write(csv) || !file.Commit()) {
        Failed(err, "cannot write " + command.File, file.Error());
        return kExitFailed;
    }
    return kExitOk;
}

// The report as a table: the periods left-aligned, the values right-aligned
// under their headers, columns two blanks apart.
using TextRow = std::vector<std::string>;

// Works in two passes: the first finds the widest cell of each column, headers included, the
// second prints with those widths. With widths 10 and 6 the cells "2026-12-21" and "12.5" come out
// as the date, two blanks as separator, two of padding and the number. Widths come from TextWidth,
// not from the byte count, as a UTF-8 character can take several bytes.
std::string TableText(const TextRow& headers, const std::vector<TextRow>& rows) {
    // The first empty header ends the table: headers "Day", "Sent", "" give two columns, and cells
    // further right are not printed.
    std::size_t columns = 0;
    while (columns < headers.size() && !headers[columns].empty()) ++columns;
    std::vector<std::size_t> widths(columns, 0);
    const auto widen = [&](const TextRow& line) {
        for (std::size_t c = 0; c < columns && c < line.size(); ++c)
            widths[c] = std::max(widths[c], cli::TextWidth(line[c]));
    };
    widen(headers);
    for (const TextRow& row : rows) widen(row);
    std::string table;
    const auto print = [&](const TextRow& line) {
        std::string text;
        for (std::size_t c = 0; c < columns; ++c) {
            // A row shorter than the headers is filled with blank cells instead of being read past
            // its end.
            const std::string cell = c < line.size() ? line[c] : std::string();
            if (c > 0) text += "  ";
            text += c == 0 ? cli::LeftAligned(cell, widths[c]) : cli::RightAligned(cell, widths[c]);
        }
        table += cli::Trimmed(text) + "\n";
    };
    print(headers);
    for (const TextRow& row : rows) print(row);
    return table;
}

// Prints a title, an optional note on the running session, and the table. Title and table are
// added to out after the database has been read, so a failure leaves no half report behind.
int PrintReport(const CommandLine& command, const std::string& appFolder, std::string& out,
                std::string& err) {
    SummaryRequest request;
    // Views 0 to 3 are the volume summaries in the same order; the numbers of kViewNames and of
    // Summary have to stay in step.
    request.summary = static_cast<Summary>(command.View);
    request.today = platform::CurrentLocalTime().GetDate();
    SummaryTable table;
    std::optional<RunningSession> running;
    try {
        platform::DbConnection db = OpenForReading(appFolder, TablesOfView(command.View));
        // The journal holds bytes not yet in the log, which can be added to a volume but not to an
        // average speed.
        if (IsVolumeSummary(request.summary)) running = ReadRunningSession(db);
        if (running) {
            request.unsavedSent = running->Sent;
            request.unsavedReceived = running->Received;
        }
        table = ReadSummary(db, request);
        db.Close();
    } catch (const std::exception& failure) {
        Failed(err, "cannot read the report", failure.what());
        return kExitFailed;
    }
    out += SummaryTitle(request.summary, false);
    // Up to when the figures reach: the journal is at most 30 seconds behind
    // a counting monitor, or as a monitor that ended left it.
    if (running && running->Until.IsValid() && table.RowCount() > 0) {
        // A journal written today is shown with its time alone, as in "up to 14:05:09". One left
        // by a monitor that ended on an earlier day gets the date as well, so that old figures are
        // not taken for current ones.
        const bool today = running->Until.GetDate() == request.today;
        out += ", including the running session up to " +
               FormatDbDate(running->Until, today ? "hh:nn:ss" : "yyyy/mm/dd hh:nn:ss");
    }
    out += '\n';
    const Report report = MakeReport(table, platform::UserRegion());
    out += TableText(report.headers, report.rows);
    return kExitOk;
}

// The instant the journal was last written, as ISO 8601 local time, or null.
void JsonJournalTime(JsonWriter& json, const std::optional<RunningSession>& running) {
    // The key is written in both cases, so a reader of the JSON finds it present and tests for
    // null.
    json.Key("journal_written");
    if (running && running->Until.IsValid()) {
        std::string text = running->Until.Text();
        // Position 10 is the blank after the ten characters of the date: "2026-12-21 14:05:09"
        // becomes "2026-12-21T14:05:09". A change to the form of Text() would break this.
        text[10] = 'T';
        json.String(text);
    } else {
        json.Null();
    }
}

// The first and last day of a period given in its ISO form.
void JsonPeriodDays(JsonWriter& json, int view, const std::string& iso) {
    // Both dates stay unset when the view and the length of iso match no branch below, as with an
    // empty period, and the keys are then written as null.
    platform::Date first;
    platform::Date last;
    // Reads digits at fixed places, which the length tests below make sure exist: in "2026-W51"
    // the year is at 0 and the week at 6.
    const auto number = [&iso](std::size_t from, std::size_t count) {
        return std::atoi(iso.substr(from, count).c_str());
    };
    if (view == 0 && iso.size() == 10) {
        first = last = platform::Date(number(0, 4), number(5, 2), number(8, 2));
    } else if (view == 1 && iso.size() == 8) {
        // Week 1 holds 1 January, and weeks begin on Sunday.
        const platform::Date newYear(number(0, 4), 1, 1);
        // The number of days from the Sunday that begins week 1 to 1 January; the remainder turns
        // a Sunday numbered 7 into 0. In 2026 the year begins on a Thursday, so the offset is 4:
        // week 1 runs from 1 January (the max keeps it from starting in December) to 3 January,
        // and week 2 from 4 to 10 January.
        const int offset = newYear.DayOfWeek() % 7;
        first = newYear.AddDays(std::max(0, (number(6, 2) - 1) * 7 - offset));
        last = newYear.AddDays((number(6, 2)) * 7 - offset - 1);
        const platform::Date yearEnd(number(0, 4), 12, 31);
        // The last week is cut at the year's end: week 53 of 2026 would reach 2 January 2027 and
        // ends on 31 December instead.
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

// Rounds to the nearest byte rather than cutting off, since volumes turned back from MB or GB can
// land just below a whole number.
std::int64_t Bytes(double value) { return static_cast<std::int64_t>(std::llround(value)); }

// Reads two summaries of the same periods, volumes and speeds, and joins them row by row into one
// document. Row r of both has to mean the same period, which is why the speed request is a copy of
// the volume request and both are read from the same connection.
int PrintJson(const CommandLine& command, const std::string& appFolder, std::string& out,
              std::string& err) {
    SummaryRequest volumeRequest;
    volumeRequest.summary = static_cast<Summary>(command.View);
    volumeRequest.today = platform::CurrentLocalTime().GetDate();
    // Each row below becomes an entry of "periods", where a total would pass for one more period.
    volumeRequest.withTotal = false;
    // Copied before the unsaved bytes are filled in, so the running session counts in the volumes
    // and not in the speed request.
    SummaryRequest speedRequest = volumeRequest;
    speedRequest.summary = static_cast<Summary>(command.View + 4);
    SummaryTable volume;
    SummaryTable speed;
    std::optional<RunningSession> running;
    try {
        platform::DbConnection db = OpenForReading(appFolder, TablesOfView(command.View));
        running = ReadRunningSession(db);
        if (running) {
            volumeRequest.unsavedSent = running->Sent;
            volumeRequest.unsavedReceived = running->Received;
        }
        volume = ReadSummary(db, volumeRequest);
        speed = ReadSummary(db, speedRequest);
        db.Close();
    } catch (const std::exception& failure) {
        Failed(err, "cannot read the summary", failure.what());
        return kExitFailed;
    }
    // The table holds MB per day and GB per week, month and year.
    const double bytesPerUnit = command.View == 0 ? 1048576.0 : 1073741824.0;
    JsonWriter json;
    json.BeginObject();
    json.Key("database").String(DatabasePath());
    JsonJournalTime(json, running);
    json.Key("view").String(ViewName(command.View));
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
        // Sent and received are rounded separately and the total is the sum of the rounded values,
        // so the three numbers agree exactly. For a day, 1.5 MB gives 1572864 bytes.
        const std::int64_t sent = Bytes(volume.values[row][0] * bytesPerUnit);
        const std::int64_t received = Bytes(volume.values[row][1] * bytesPerUnit);
        json.Key("sent_bytes").Integer(sent);
        json.Key("received_bytes").Integer(received);
        json.Key("total_bytes").Integer(sent + received);
        json.Key("average_download_kBps");
        // A period without a matching speed row gets null instead of an access past the end.
        row < speed.values.size() ? json.Number(speed.values[row][0], 4) : json.Null();
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    out += json.Text();
    return kExitOk;
}

// A megabyte is 1048576 bytes here, shown without decimals: 5242880 bytes give "5 MB".
std::string MegabytesText(double bytes) {
    return platform::FormatNumber(bytes / 1048576.0, 0, false, platform::UserRegion()) + " MB";
}

// Type 1 counts weeks, type 2 months, and other values count as days. The start day matters for
// months alone: type 2, length 1, start day 15 gives "1 month from day 15". PrintQuota maps the
// same types to the JSON unit, so a new type needs both places.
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

// Its result is the quota's own exit status, so a value other than 0 can mean little volume left
// rather than a failure. JSON and plain text return the same status for the same state.
int PrintQuota(const CommandLine& command, const std::string& appFolder, std::string& out,
               std::string& err) {
    // Taken once and used for the window's days and for the estimate, so that a midnight during
    // the run cannot put them on different days.
    const platform::LocalDateTime now = platform::CurrentLocalTime();
    QuotaState state;
    std::optional<RunningSession> running;
    double maximumMB = 0;
    std::int32_t type = 0;
    std::int32_t length = 0;
    std::int16_t startDay = 0;
    try {
        platform::DbConnection db = OpenForReading(appFolder, kReadAlways);
        // Loads the stored settings into the shared State(), so it has to come before the values
        // are copied from there.
        ReadSettings(db);
        const MonitorState& settings = State();
        maximumMB = settings.MaxMB;
        type = settings.PeriodType;
        length = settings.PeriodLength;
        startDay = settings.StartDay;
        const QuotaDays days = QuotaWindowDays(now.GetDate(), type, length, startDay);
        // The log since the window's first day and the journal of the running session are added
        // up. Both come from the one read begun in OpenForReading, so a session saved meanwhile is
        // not counted in both.
        double used = LoggedBytesSince(db, days.First);
        running = ReadRunningSession(db);
        if (running) used += running->Sent + running->Received;
        db.Close();
        state = MakeQuotaState(maximumMB, type, length, startDay, now, used);
    } catch (const std::exception& failure) {
        Failed(err, "cannot read the quota", failure.what());
        return kExitFailed;
    }
    // Without a maximum there is nothing to be left: the JSON gives null for maximum, left and
    // percent but still reports use and estimate, while the plain text says so in one sentence and
    // stops.
    const bool limited = state.MaximumBytes > 0;
    if (command.Json) {
        JsonWriter json;
        json.BeginObject();
        json.Key("database").String(DatabasePath());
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
        out += json.Text();
        return state.ExitStatus;
    }
    if (!limited) {
        out += "No maximum volume is set (Options, Volume Left), so nothing is counted against "
               "one.\n";
        return state.ExitStatus;
    }
    const platform::Region& region = platform::UserRegion();
    out += "Maximum:   " + MegabytesText(state.MaximumBytes) + " in " +
           WindowText(type, length, startDay) + "\n";
    out += "Used:      " + MegabytesText(state.UsedBytes) + "\n";
    out += "Left:      " + MegabytesText(state.LeftBytes);
    // The percentage is left out once the volume is used up.
    if (state.LeftBytes > 0)
        out += " (" + platform::FormatNumber(state.PercentLeft, 1, false, region) + " %)";
    out += "\n";
    out += "Window:    " + state.Days.First.Text() + " to " + state.Days.Last.Text() + "\n";
    out += "Estimate:  " + MegabytesText(state.EstimateBytes) + " by the end of " +
           state.Days.Last.Text() + " at the rate so far\n";
    return state.ExitStatus;
}

}  // namespace

// Adds the mode's answer to out and its reasons to err without writing to any stream, and returns
// the exit status. Both strings are appended to, not cleared.
int RunCommand(const CommandLine& command, const std::string& appFolder, std::string& out,
               std::string& err) {
    // What the command line shows is UTF-8 whatever bytes a name brought in;
    // an export to standard output is the file's bytes as they are.
    std::string shown;
    std::string reasons;
    // Starts as a failure, which the monitor modes at the end of the switch keep, as they set no
    // code of their own.
    int code = kExitFailed;
    switch (command.Mode) {
        case CommandMode::Help:
            shown = HelpText(FindDataLocation(appFolder));
            code = kExitOk;
            break;
        case CommandMode::Version:
            shown = VersionText() + "\n";
            code = kExitOk;
            break;
        case CommandMode::Export:
            // Export gets out itself rather than shown, so its CSV does not pass through ShownText
            // and stays byte for byte what a file would hold.
            code = Export(command, appFolder, out, reasons);
            break;
        case CommandMode::Invalid:
            reasons = Name() + ": " + command.Error + "\n" + "Try '" + StartCommand() +
                      " --help' for more information.\n";
            code = kExitUsage;
            break;
        case CommandMode::Report:
            code = PrintReport(command, appFolder, shown, reasons);
            break;
        case CommandMode::Json:
            code = PrintJson(command, appFolder, shown, reasons);
            break;
        case CommandMode::Quota:
            code = PrintQuota(command, appFolder, shown, reasons);
            break;
        case CommandMode::Monitor:
        case CommandMode::Headless:
            reasons = Name() + ": the monitor does not run from here\n";
            break;
    }
    out += cli::ShownText(shown);
    err += cli::ShownText(reasons);
    return code;
}

// Runs the command and delivers both texts, the answer first, then the reasons. The status it
// returns is the one for the process to end with.
int RunCommandLine(const CommandLine& command, const std::string& appFolder) {
    std::string out;
    std::string err;
    int code = RunCommand(command, appFolder, out, err);
    // The answer is written whole at the end, where a write that fails (a
    // full disk, a closed pipe) is seen with its reason: the work failed.
    std::string why;
    // An empty answer is not written at all, so an export to a file does not fail because standard
    // output is closed.
    if (!out.empty() && !platform::WriteStandardOutput(out, &why)) {
        const char* what = command.Mode == CommandMode::Export
                               ? ": cannot write the export to standard output: "
                               : ": cannot write to standard output: ";
        err += cli::ShownText(Name() + what + why + "\n");
        // Whatever the answer was (a --quota status too), it did not arrive.
        code = kExitFailed;
    }
    // Nothing is left to tell about a reason that cannot be told.
    if (!err.empty()) platform::WriteStandardError(err);
    return code;
}
