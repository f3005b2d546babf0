#include "engine/kvInstallLog.h"

namespace {

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Calls outside(i) for every character of s outside quoted runs. A run opens at a quote and
// closes at the next quote of the same kind; a quote that no quote of its kind follows opens
// nothing and is an ordinary character (an apostrophe in "Tom's Tools"), so it cannot swallow
// the rest of the line. With starts given, a run opens only at the start of s or right after
// one of those characters: where a quoted part can begin (a value name after a backslash, a
// field after a comma), not at an apostrophe inside a name.
// The two bytes of a double-byte character are skipped together: the second may be a 0x5C,
// which is then no backslash (quotes, commas and "=" never are second bytes).
template <typename Outside>
void ForEachOutsideQuotes(std::string_view s, std::string_view starts, Outside outside,
                          unsigned codePage = 0) {
    const size_t lastSingle = s.rfind('\'');
    const size_t lastDouble = s.rfind('"');
    char open = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (IsLeadByte(c, codePage)) {
            ++i;
            continue;
        }
        if (open) {
            if (c == open) open = 0;
            continue;
        }
        if (IsQuote(c) && i < (c == '\'' ? lastSingle : lastDouble) &&
            (starts.empty() || i == 0 || starts.find(s[i - 1]) != std::string_view::npos)) {
            open = c;
            continue;
        }
        outside(i);
    }
}

// Position of the first c outside quoted runs, or npos.
size_t FindOutsideQuotes(std::string_view s, char c, std::string_view starts) {
    size_t first = std::string_view::npos;
    ForEachOutsideQuotes(s, starts, [&](size_t i) {
        if (first == std::string_view::npos && s[i] == c) first = i;
    });
    return first;
}

// Position of the last c outside quoted runs, or npos.
size_t FindLastOutsideQuotes(std::string_view s, char c, std::string_view starts,
                             unsigned codePage) {
    size_t last = std::string_view::npos;
    ForEachOutsideQuotes(
        s, starts,
        [&](size_t i) {
            if (s[i] == c) last = i;
        },
        codePage);
    return last;
}

const TStrings& EmptyLines() {
    static const TStrings empty;
    return empty;
}

}  // namespace

std::unique_ptr<TkvIniFile> OpenInstallLog(const std::string& fileName) {
    return std::make_unique<TkvIniFile>(fileName, true, true, true, true, true, true);
}

bool IsInstallLog(TkvIniFile& log) { return !LogText(log, LogSection::Strings, "AppID").empty(); }

bool FileIsInstallLog(const std::string& fileName) {
    if (fileName.empty()) return false;
    // The full path, so that the file tested is the file read: TkvIniFile would look for a bare
    // name in the Windows directory.
    std::string fullName = fileName;
    char full[MAX_PATH + 1];
    char* filePart = nullptr;
    DWORD n = GetFullPathNameA(fileName.c_str(), sizeof full, full, &filePart);
    if (n > 0 && n < sizeof full) fullName.assign(full, n);
    DWORD attributes = GetFileAttributesA(fullName.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    try {
        auto log = OpenInstallLog(fullName);
        return IsInstallLog(*log);
    } catch (const std::exception&) {
        return false;
    }
}

std::string LogText(TkvIniFile& log, const std::string& section, const std::string& key,
                    const std::string& def) {
    return ExpandLineBreaks(log.ReadString(section, key, def));
}

bool LogFlagIsOne(TkvIniFile& log, const std::string& section, const std::string& key, bool def) {
    return log.ReadString(section, key, def ? "1" : "0") == "1";
}

bool TextStartsWithOne(std::string_view text) { return !text.empty() && text[0] == '1'; }

const TStrings& LogSectionLines(TkvIniFile& log, const std::string& section) {
    const TStrings* lines = log.SectionLines(section);
    return lines ? *lines : EmptyLines();
}

std::string LineName(std::string_view line) {
    size_t p = line.find('=');
    return std::string(p == std::string_view::npos ? line : line.substr(0, p));
}

std::string LineValue(std::string_view line) {
    size_t p = line.find('=');
    return p == std::string_view::npos ? std::string() : std::string(line.substr(p + 1));
}

std::string PathKey(std::string_view line) {
    size_t p = line.rfind('=');
    return std::string(p == std::string_view::npos ? line : line.substr(0, p));
}

void SplitQuotedNameValue(std::string_view line, std::string& name, std::string& value) {
    size_t p = FindOutsideQuotes(line, '=', "\\,");
    if (p == std::string_view::npos) p = line.find('=');
    if (p == std::string_view::npos) {
        name = std::string(line);
        value.clear();
        return;
    }
    std::string_view left = line.substr(0, p);
    std::string_view right = line.substr(p + 1);
    // Loading trimmed the blanks around the first "=" only; a later one gets the same treatment.
    if (p != line.find('=')) {
        while (!left.empty() && (left.back() == ' ' || left.back() == '\t')) left.remove_suffix(1);
        while (!right.empty() && (right.front() == ' ' || right.front() == '\t'))
            right.remove_prefix(1);
    }
    name = std::string(left);
    value = std::string(right);
}

TStrings SplitFieldList(std::string_view value) {
    TStrings fields;
    size_t start = 0;
    ForEachOutsideQuotes(value, std::string_view(), [&](size_t i) {
        if (value[i] != ',') return;
        fields.emplace_back(value.substr(start, i - start));
        start = i + 1;
    });
    fields.emplace_back(value.substr(start));
    for (std::string& field : fields)
        if (!field.empty() && field[0] == '\'') field = ExtractQuotedStr(field, '\'');
    return fields;
}

std::string UnquoteFileName(std::string_view field) { return ExtractQuotedStr(field, '"'); }

TStrings SplitPlainList(std::string_view value) {
    TStrings fields;
    size_t start = 0;
    while (true) {
        size_t comma = value.find(',', start);
        if (comma == std::string_view::npos) {
            fields.emplace_back(value.substr(start));
            return fields;
        }
        fields.emplace_back(value.substr(start, comma - start));
        start = comma + 1;
    }
}

std::string Field(const TStrings& fields, size_t index) {
    return index < fields.size() ? fields[index] : std::string();
}

int32_t FieldNumber(const TStrings& fields, size_t index, int32_t def) {
    if (index >= fields.size()) return def;
    return StrToIntDef(TrimView(fields[index]), def);
}

bool SplitRegValuePath(std::string_view namePart, TRegValuePath& path, unsigned codePage) {
    size_t slash = FindLastOutsideQuotes(namePart, '\\', "\\", codePage);
    if (slash == std::string_view::npos) {
        path.KeyPath = std::string(namePart);
        path.ValueName.clear();
        return false;
    }
    path.KeyPath = std::string(namePart.substr(0, slash));
    std::string_view name = namePart.substr(slash + 1);
    path.ValueName =
        !name.empty() && name[0] == '\'' ? ExtractQuotedStr(name, '\'') : std::string(name);
    return true;
}

TAddRegData ParseAddRegValue(std::string_view value, unsigned codePage) {
    TStrings fields = SplitFieldList(value);
    TAddRegData data;
    data.Type = FieldNumber(fields, 0, 0);
    data.Data = ReplaceDoubleBars(Field(fields, 1), "\r\n", codePage);
    return data;
}

TAddRegEntry ParseAddRegLine(std::string_view line) {
    TAddRegEntry entry;
    std::string value;
    SplitQuotedNameValue(line, entry.NamePart, value);
    entry.Valid = SplitRegValuePath(entry.NamePart, entry.Path);
    entry.Value = ParseAddRegValue(value);
    return entry;
}

TAddIniEntry ParseAddIniLine(std::string_view line) {
    TAddIniEntry entry;
    std::string name;
    SplitQuotedNameValue(line, name, entry.Value);
    TStrings fields = SplitFieldList(name);
    entry.File = UnquoteFileName(Field(fields, 0));
    entry.Section = Field(fields, 1);
    entry.Key = Field(fields, 2);
    return entry;
}

TEnvVarEntry ParseEnvVarLine(std::string_view line) {
    TEnvVarEntry entry;
    entry.Name = LineName(line);
    std::string value = LineValue(line);
    size_t comma = value.find(',');
    std::string scope = comma == std::string::npos ? value : value.substr(0, comma);
    entry.Machine = scope == "1";
    // The items are the rest of the value: a part of a path list may itself hold a comma.
    if (comma != std::string::npos) entry.Items = value.substr(comma + 1);
    return entry;
}

TProgramFields ParseProgramFields(std::string_view value) {
    TStrings fields = SplitFieldList(value);
    TProgramFields program;
    program.Program = UnquoteFileName(Field(fields, 0));
    program.Parameters = Field(fields, 1);
    // The folder is a folder name like the program: quoted, it would be no folder at all to
    // the shell that starts a program without waiting.
    program.Folder = UnquoteFileName(Field(fields, 2));
    program.Window = FieldNumber(fields, 3, 1);
    program.Status = UnquoteFileName(Field(fields, 4));
    program.Wait = FieldNumber(fields, 5, 1);
    program.FailOnExitCode = FieldNumber(fields, 6, 1);
    return program;
}

TFontSpec ParseFontSpec(std::string_view spec) {
    TStrings fields = SplitFieldList(spec);
    TFontSpec font;
    font.Face = Field(fields, 0);
    font.Size = FieldNumber(fields, 1, 8);
    font.Color = fields.size() > 2 ? StrToUInt32Def(TrimView(fields[2]), 0) : 0;
    for (char c : Field(fields, 3)) {
        switch (c) {
            case 'B':
            case 'b':
                font.Bold = true;
                break;
            case 'I':
            case 'i':
                font.Italic = true;
                break;
            case 'U':
            case 'u':
                font.Underline = true;
                break;
            case 'S':
            case 's':
                font.StrikeOut = true;
                break;
            default:
                break;
        }
    }
    return font;
}

TDisplaySettings ReadDisplaySettings(TkvIniFile& log) {
    TDisplaySettings d;
    const std::string section = LogSection::Display;
    d.DialogFont = LogText(log, section, "DialogFont", d.DialogFont);
    d.TitleFont = LogText(log, section, "TitleFont", d.TitleFont);
    d.SubtitleFont = LogText(log, section, "SubtitleFont", d.SubtitleFont);
    d.ShowTitle = TextStartsWithOne(LogText(log, section, "ShowTitle", "1"));
    d.ShowSubtitle = TextStartsWithOne(LogText(log, section, "ShowSubtitle", "1"));
    d.Charset = StrToIntDef(LogText(log, section, "Charset", "1"), 1);
    d.ProgressColor = StrToUInt32Def(LogText(log, section, "ProgressColor", "12692902"), 12692902);
    d.ForceRemoveDataFiles = LogFlagIsOne(log, section, "ForceRemoveDataFiles");
    return d;
}
