// Reading the command line: the options, their values, and the options of
// Qt's windowing that the monitor has always accepted.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"

namespace {

constexpr const char* kViewNames[] = {"day", "week", "month", "year"};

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
int QtOptionValues(std::string_view word) {
    for (const QtOption& option : kQtOptions)
        if (word == option.Name) return option.Values;
    return -1;
}

const OptionSpec* FindOption(std::string_view word) {
    for (const OptionSpec& option : kOptions)
        if (word == option.Name) return &option;
    return nullptr;
}

CommandLine Invalid(std::string error) {
    CommandLine command;
    command.Mode = CommandMode::Invalid;
    command.Error = std::move(error);
    return command;
}

bool IsOptionWord(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// The summary a word names, in any case ("Year"), or -1.
int ViewNamed(std::string_view word) {
    std::string lower(word);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (int view = 0; view < 4; ++view)
        if (lower == kViewNames[view]) return view;
    return -1;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine command;
    const std::size_t count = arguments.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& word = arguments[i];
        if (!IsOptionWord(word)) {
            if (command.Mode != CommandMode::Monitor && command.Mode != CommandMode::Headless)
                return Invalid("unexpected argument '" + word + "'");
            command.MonitorArguments.push_back(word);
            continue;
        }
        const OptionSpec* option = FindOption(word);
        const int qtValues = QtOptionValues(word);
        if (!option && qtValues >= 0 && command.Mode == CommandMode::Monitor) {
            // QApplication takes these (and their values) away before the
            // monitor reads its own arguments.
            i += static_cast<std::size_t>(qtValues);
            continue;
        }
        if (!option) return Invalid("unknown option '" + word + "'");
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
            command.MonitorArguments.empty() && i + 1 < count && arguments[i + 1] == "--quota") {
            command.Mode = CommandMode::Quota;
            command.Json = true;
            ++i;
            continue;
        }
        if (command.Mode != CommandMode::Monitor || !command.MonitorArguments.empty())
            return Invalid("'" + word + "' cannot be combined with other arguments");
        if (option->Values == 0) {
            command.Mode = option->Mode;
            continue;
        }
        if (i + static_cast<std::size_t>(option->Values) >= count) {
            return Invalid("'" + word + "' needs " +
                           (option->Values == 2 ? "a summary and a file" : "a summary"));
        }
        command.Mode = option->Mode;
        const std::string& view = arguments[++i];
        command.View = ViewNamed(view);
        if (command.View < 0)
            return Invalid("'" + view + "' is no summary; use day, week, month or year");
        if (option->Values == 2) command.File = arguments[++i];
    }
    return command;
}

const char* ViewName(int view) { return view >= 0 && view < 4 ? kViewNames[view] : ""; }
