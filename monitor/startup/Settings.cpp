#include "startup/Settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>
#include <variant>

#include "platform/Database.h"
#include "startup/MonitorState.h"

namespace {

using platform::DbConnection;
using platform::DbRecordset;

// The text's characters; a byte that begins no UTF-8 character is U+FFFD.
std::u32string Characters(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC2 ? 2
                                            : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        bool valid = length > 0 && lead <= 0xF4 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (valid && ((length == 3 && code < 0x800) ||
                      (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
                      (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += code;
        i += length;
    }
    return out;
}

// The white space that trimming takes from either end of a stored value.
bool IsSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Characters that grouped digits in the forms the settings were once stored
// in: the thousands separators of the users' locales.
bool IsGroupMark(char32_t c) {
    return c == U' ' || c == 0x00A0 || c == 0x202F || c == U'\'' || c == 0x2019;
}

bool IsSeparator(char32_t c) { return c == U'.' || c == U',' || IsGroupMark(c); }

bool IsDigitRun(std::u32string_view run) {
    if (run.empty()) return false;
    for (char32_t c : run)
        if (c < U'0' || c > U'9') return false;
    return true;
}

// Digit groups g0 s1 g1 s2 g2 ...: the leading group has one to three digits
// and does not begin with 0, every later group has three.
bool IsGrouping(const std::vector<std::u32string>& groups, std::size_t count) {
    if (groups[0].size() > 3 || groups[0][0] == U'0') return false;
    for (std::size_t i = 1; i < count; ++i)
        if (groups[i].size() != 3) return false;
    return true;
}

// A number in the C form: digits, a "." and an exponent; all of it or none.
std::optional<double> CNumber(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const char* begin = text.data();
    if (begin != end && *begin == '+') ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// ASCII characters as they are (the digits, the signs, the point and the
// exponent are all that a number needs).
std::string Ascii(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) out += c < 0x80 ? static_cast<char>(c) : '\x7F';
    return out;
}

double ParseSettingNumber(const std::string& key, const std::string& value) {
    const std::optional<double> number = ReadStoredNumber(value);
    if (!number) throw SettingError(key, value, "is not a number.");
    return *number;
}

// Whole numbers are read like any number and rounded, halves to the even
// neighbour; a value beyond the type's range is refused, not wrapped.
template <typename Int>
Int SettingToInt(const std::string& key, const std::string& value) {
    const double whole = std::nearbyint(ParseSettingNumber(key, value));
    if (whole < static_cast<double>(std::numeric_limits<Int>::min()) ||
        whole > static_cast<double>(std::numeric_limits<Int>::max())) {
        throw SettingError(key, value, "is out of range.");
    }
    return static_cast<Int>(whole);
}

int CheckSetting(const std::string& key, const std::string& value) {
    const std::int16_t v = SettingToInt<std::int16_t>(key, value);
    if (v < 0 || v > 2) throw SettingError(key, value, "a check box cannot take.");
    return v;
}

// A list index, -1 (nothing chosen) up to the list's last entry.
int ListSetting(const std::string& key, const std::string& value, int entries) {
    const std::int16_t index = SettingToInt<std::int16_t>(key, value);
    if (index < -1 || index >= entries)
        throw SettingError(key, value, "is not an entry of its list.");
    return index;
}

std::string RequireText(const std::string& key, const DbValue& value) {
    if (value.IsNull()) throw SettingError(key, std::string(), "is no value.");
    return value.ToText();
}

// How a stored value is read.
enum class SettingKind {
    Stepped,  // the three-state double-click box, which steps through its
              // states: 1 reaches the first, 2 the second through the first,
              // 0 or less leaves the box as it is
    Check,    // a check box: 0, 1 or 2
    List,     // a list's index, -1 (nothing chosen) up to its last entry
    Number,   // any number
    Whole32,  // a whole number of 32 bits
    Whole16,  // a whole number of 16 bits
    Text,     // as stored; none reads as the empty text
};

// Whether a row's name begins with "adapter", in any case.
bool StartsWithAdapter(const std::string& name) {
    constexpr std::string_view adapter = "adapter";
    if (name.size() < adapter.size()) return false;
    for (std::size_t i = 0; i < adapter.size(); ++i) {
        const char c = name[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != adapter[i])
            return false;
    }
    return true;
}

using SettingField = std::variant<int SettingValues::*, double SettingValues::*,
                                  std::optional<std::string> SettingValues::*>;

struct SettingRow {
    const char* Key;
    SettingField Field;
    SettingKind Kind;
    int Entries = 0;  // of a list
};

// The settings table, in the order the options dialog replaces its rows.
const SettingRow kSettings[] = {
    {"DblClick", &SettingValues::DblClick, SettingKind::Stepped},
    {"kilobit", &SettingValues::Kilobit, SettingKind::Check},
    {"whatsleft", &SettingValues::WhatsLeft, SettingKind::Check},
    {"logperiod", &SettingValues::PeriodLength, SettingKind::Whole32},
    {"logperiodtype", &SettingValues::PeriodType, SettingKind::List, 3},
    {"maxmbsize", &SettingValues::MaxMB, SettingKind::Number},
    {"MonitorTrans", &SettingValues::MonitorTrans, SettingKind::List, 4},
    {"logstartday", &SettingValues::StartDay, SettingKind::Whole16},
    {"Playwav", &SettingValues::PlayWav, SettingKind::Check},
    {"Notify", &SettingValues::Notify, SettingKind::Check},
    // Stored by the export and by the first start, not by the dialog's OK.
    {"ExportFolder", &SettingValues::ExportFolder, SettingKind::Text},
    {"FirstStart", &SettingValues::FirstStart, SettingKind::Text},
};

// The row of a key; keys are matched exactly, case and all.
const SettingRow* FindSetting(const std::string& key) {
    for (const SettingRow& row : kSettings)
        if (key == row.Key) return &row;
    return nullptr;
}

double NumberIn(const SettingRow& row, const SettingValues& values) {
    if (std::holds_alternative<int SettingValues::*>(row.Field))
        return values.*std::get<int SettingValues::*>(row.Field);
    return values.*std::get<double SettingValues::*>(row.Field);
}

void SetNumber(const SettingRow& row, SettingValues& values, double number) {
    if (std::holds_alternative<int SettingValues::*>(row.Field))
        values.*std::get<int SettingValues::*>(row.Field) = static_cast<int>(number);
    else
        values.*std::get<double SettingValues::*>(row.Field) = number;
}

// The number a stored text holds, as the row's kind reads it.
double ReadNumber(const SettingRow& row, const std::string& key, const std::string& value) {
    switch (row.Kind) {
        case SettingKind::Check:
            return CheckSetting(key, value);
        case SettingKind::List:
            return ListSetting(key, value, row.Entries);
        case SettingKind::Number:
            return ParseSettingNumber(key, value);
        case SettingKind::Whole32:
            return SettingToInt<std::int32_t>(key, value);
        case SettingKind::Stepped:
        case SettingKind::Whole16:
            return SettingToInt<std::int16_t>(key, value);
        case SettingKind::Text:
            break;
    }
    return 0;  // a text is no number
}

void ReadInto(const SettingRow& row, const DbValue& stored, SettingValues& values) {
    const std::string key = row.Key;
    if (row.Kind == SettingKind::Text) {
        values.*std::get<std::optional<std::string> SettingValues::*>(row.Field) = stored.ToText();
        return;
    }
    const double number = ReadNumber(row, key, RequireText(key, stored));
    if (row.Kind != SettingKind::Stepped)
        SetNumber(row, values, number);
    else if (number >= 1)
        SetNumber(row, values, number >= 2 ? 2 : 1);
}

void InsertSetting(DbConnection& db, const std::string& key, const std::string& value) {
    db.Execute("INSERT INTO settings (settingname, Settingvalue) VALUES (?, ?);", {key, value});
}

void ReplaceSetting(DbConnection& db, const std::string& key, const std::string& value) {
    db.Execute("Delete from settings where settingname = ?;", {key});
    InsertSetting(db, key, value);
}

// Runs the writes in one transaction: when one fails, the table is left as
// it was and the failure passed on.
template <typename Writes>
void InTransaction(DbConnection& db, const Writes& writes) {
    db.BeginTrans();
    try {
        writes();
        db.CommitTrans();
    } catch (...) {
        try {
            db.RollbackTrans();
        } catch (...) {
        }
        throw;
    }
}

// The settings table keeps an interface's description as UTF-8 text, each
// byte of it one character (the bytes read as Latin-1). Every description,
// whatever its bytes, is then valid text that reads back exactly, and the
// rows are what every database written by this program holds.
std::string DescrText(const std::string& descr) {
    std::string text;
    text.reserve(descr.size());
    for (const char c : descr) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

// The description a stored text holds in that form, or none when it is not
// in that form: a character beyond Latin-1, or bytes that are no UTF-8.
std::optional<std::string> DescrOf(const std::string& text) {
    std::string descr;
    descr.reserve(text.size());
    for (const char32_t c : Characters(text)) {
        if (c > 0xFF) return std::nullopt;  // U+FFFD stands for bytes that are no UTF-8
        descr += static_cast<char>(c);
    }
    return descr;
}

// One stored adapter row "Adapter<i>": the place i its interface had in the
// list, and the text it holds as stored (empty when it holds none).
struct StoredAdapter {
    std::size_t Place = 0;
    std::string Text;
    std::optional<std::string> Descr;  // the description in the written form

    // Which of the descriptions the row names: those it holds in the written
    // form, or, when none of them is that, those whose very bytes it holds
    // (a row that another program stored as the raw description, UTF-8 or
    // not). A row that holds no description names none.
    template <typename Item, typename DescrOfItem>
    std::vector<bool> Names(const std::vector<Item>& items, DescrOfItem descrOf) const {
        std::vector<bool> named(items.size());
        if (Text.empty()) return named;
        bool any = false;
        for (std::size_t i = 0; Descr && i < items.size(); ++i) {
            if (descrOf(items[i]) != *Descr) continue;
            named[i] = true;
            any = true;
        }
        for (std::size_t i = 0; !any && i < items.size(); ++i) named[i] = descrOf(items[i]) == Text;
        return named;
    }
};

struct StoredAdapters {
    bool Any = false;  // a row's name begins with "Adapter", in any case
    std::vector<StoredAdapter> Choices;
};

// "Adapter" and a place written in decimal, as the rows are named.
std::optional<std::size_t> AdapterPlace(const std::string& key) {
    constexpr std::string_view prefix = "Adapter";
    if (key.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string_view digits = std::string_view(key).substr(prefix.size());
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    unsigned long long place = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), place);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return static_cast<std::size_t>(place);
}

StoredAdapters ReadStoredAdapters(DbConnection& db) {
    DbRecordset rs = db.OpenRecordset(
        "select settingname, Settingvalue from settings where settingname like 'Adapter%'");
    StoredAdapters stored;
    while (!rs.IsEOF()) {
        stored.Any = true;
        const std::optional<std::size_t> place = AdapterPlace(rs.Field("settingname").ToText());
        if (place) {
            std::string text = rs.Field("Settingvalue").ToText();
            std::optional<std::string> descr = DescrOf(text);
            stored.Choices.push_back({*place, std::move(text), std::move(descr)});
        }
        rs.MoveNext();
    }
    rs.Close();
    return stored;
}

std::string AdapterKey(std::size_t place) { return "Adapter" + std::to_string(place); }

// The adapter rows for the list's selection, within the caller's
// transaction.
void StoreAdapters(DbConnection& db, const LiveSettings& values) {
    const std::string remove = "Delete from settings where settingname like 'Adapter%';";
    if (values.EveryInterface) {
        db.Execute(remove);
        return;
    }
    const std::vector<Adapter>& adapters = values.Adapters;
    if (adapters.empty()) return;
    const StoredAdapters before = ReadStoredAdapters(db);
    db.Execute(remove);
    for (std::size_t i = 0; i < adapters.size(); ++i) {
        if (adapters[i].Selected) InsertSetting(db, AdapterKey(i), DescrText(adapters[i].Name));
    }
    // An interface that is away now (a USB modem unplugged, a VPN down) keeps
    // its place in the selection, after the listed ones, its row's text as
    // it was stored.
    std::size_t next = adapters.size();
    std::vector<std::string> kept;
    const auto nameOf = [](const Adapter& adapter) -> const std::string& { return adapter.Name; };
    for (const StoredAdapter& choice : before.Choices) {
        const std::vector<bool> listed = choice.Names(adapters, nameOf);
        if (choice.Text.empty() || std::find(listed.begin(), listed.end(), true) != listed.end() ||
            std::find(kept.begin(), kept.end(), choice.Text) != kept.end())
            continue;
        InsertSetting(db, AdapterKey(next++), choice.Text);
        kept.push_back(choice.Text);
    }
}

}  // namespace

LiveSettings& Live() {
    static LiveSettings settings;
    return settings;
}

SettingError::SettingError(const std::string& key, const std::string& value,
                           const std::string& reason)
    : std::runtime_error("The setting " + key + " holds \"" + value + "\", which " + reason) {}

std::string StoredNumberText(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    // As printf's "%.15g" in the C locale, whatever the C library's marks.
    char buffer[64];
    const std::to_chars_result made = std::to_chars(buffer, buffer + sizeof buffer, value,
                                                    std::chars_format::general, 15);
    std::string text(buffer, made.ptr);
    // "1.125" would read as a thousands group: "1.1250".
    const std::size_t digits = text.size() - (text[0] == '-' ? 1 : 0);
    const std::size_t point = text.find('.');
    if (point != std::string::npos && text.size() - point - 1 == 3 && digits - 4 >= 1 &&
        digits - 4 <= 3 && text.find_first_not_of("-0123456789.") == std::string::npos)
        text += '0';
    return text;
}

std::optional<double> ReadStoredNumber(const std::string& stored) {
    std::u32string chars = Characters(stored);
    std::size_t from = 0;
    std::size_t to = chars.size();
    while (from < to && IsSpace(chars[from])) ++from;
    while (to > from && IsSpace(chars[to - 1])) --to;
    std::u32string_view t(chars.data() + from, to - from);
    std::string sign;
    if (!t.empty() && (t[0] == U'-' || t[0] == U'+')) {
        if (t[0] == U'-') sign = "-";
        t.remove_prefix(1);
    }
    // The written form with an exponent, as a number this large or small is written.
    if (t.find(U'e') != std::u32string_view::npos || t.find(U'E') != std::u32string_view::npos)
        return CNumber(sign + Ascii(t));

    std::vector<std::u32string> groups;
    std::u32string separators;
    std::u32string run;
    for (char32_t c : t) {
        if (c >= U'0' && c <= U'9') {
            run += c;
        } else if (IsSeparator(c)) {
            if (run.empty()) return std::nullopt;
            groups.push_back(run);
            separators += c;
            run.clear();
        } else {
            return std::nullopt;
        }
    }
    if (!IsDigitRun(run)) return std::nullopt;
    groups.push_back(run);

    std::u32string whole;
    std::u32string fraction;
    const std::size_t n = separators.size();
    if (n == 0) {
        whole = groups[0];
    } else {
        const char32_t last = separators.back();
        const auto count = [](std::u32string_view marks, char32_t mark) {
            return static_cast<std::size_t>(std::count(marks.begin(), marks.end(), mark));
        };
        const bool mixed = count(separators, last) != n;
        // The decimal separator is the last mark when a different mark groups
        // the digits before it, or when it stands alone and does not begin a
        // group of three.
        bool lastIsDecimal = false;
        if (last == U'.' || last == U',') {
            if (mixed)
                lastIsDecimal = true;
            else if (n == 1)
                lastIsDecimal = !(groups[1].size() == 3 && IsGrouping(groups, 2));
        }
        const std::size_t grouped = lastIsDecimal ? n : n + 1;
        if (grouped > 1) {
            const std::u32string_view groupMarks =
                std::u32string_view(separators).substr(0, grouped - 1);
            if (count(groupMarks, groupMarks[0]) != groupMarks.size()) return std::nullopt;
            if (lastIsDecimal && groupMarks[0] == last) return std::nullopt;
            if (!IsGrouping(groups, grouped)) return std::nullopt;
        }
        for (std::size_t i = 0; i < grouped; ++i) whole += groups[i];
        if (lastIsDecimal) fraction = groups.back();
    }
    return CNumber(sign + Ascii(whole) +
                   (fraction.empty() ? std::string() : "." + Ascii(fraction)));
}

SettingValues CurrentSettings() {
    const MonitorState& state = State();
    SettingValues values;
    static_cast<LiveSettings&>(values) = Live();
    values.MaxMB = state.MaxMB;
    values.PeriodType = state.PeriodType;
    values.PeriodLength = state.PeriodLength;
    values.StartDay = state.StartDay;
    return values;
}

void ApplySettings(const SettingValues& values) {
    MonitorState& state = State();
    Live() = values;
    state.MaxMB = values.MaxMB;
    state.PeriodType = values.PeriodType;
    state.PeriodLength = values.PeriodLength;
    state.StartDay = static_cast<std::int16_t>(std::nearbyint(values.StartDay));
    state.DblClickShowsStats = values.DblClick == 1;
    state.LoggedVolumeCache = 0;
}

void ReadSettings(DbConnection& db) {
    SettingValues values = CurrentSettings();
    DbRecordset settings = db.OpenRecordset("select * from settings;");
    values.EveryInterface = true;
    while (!settings.IsEOF()) {
        const DbValue& name = settings.Field("settingname");
        if (StartsWithAdapter(name.ToText())) values.EveryInterface = false;
        const SettingRow* row = name.IsNull() ? nullptr : FindSetting(name.ToText());
        if (row) ReadInto(*row, settings.Field("Settingvalue"), values);
        settings.MoveNext();
    }
    settings.Close();
    ApplySettings(values);
}

void StoreSettings(DbConnection& db, const SettingValues& values) {
    InTransaction(db, [&] {
        StoreAdapters(db, values);
        for (const SettingRow& row : kSettings) {
            if (row.Kind != SettingKind::Text)
                ReplaceSetting(db, row.Key, StoredNumberText(NumberIn(row, values)));
        }
    });
}

void StoreExportFolder(DbConnection& db, const std::string& path) {
    InTransaction(db, [&] { ReplaceSetting(db, "ExportFolder", path); });
}

void StoreFirstStart(DbConnection& db, const std::string& when) {
    InTransaction(db, [&] { ReplaceSetting(db, "FirstStart", when); });
}

std::vector<bool> StoredAdapterSelection(DbConnection& db,
                                         const std::vector<platform::IfRow>& rows) {
    const StoredAdapters stored = ReadStoredAdapters(db);
    std::vector<bool> selected(rows.size());
    if (!stored.Any) {
        for (std::size_t i = 0; i < rows.size(); ++i) selected[i] = !rows[i].Loopback;
        return selected;
    }
    const auto descrOf = [](const platform::IfRow& row) -> const std::string& { return row.Descr; };
    for (const StoredAdapter& choice : stored.Choices) {
        if (choice.Text.empty()) {
            if (choice.Place < rows.size()) selected[choice.Place] = true;
            continue;
        }
        const std::vector<bool> named = choice.Names(rows, descrOf);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (named[i]) selected[i] = true;
    }
    return selected;
}

bool SelectsEveryInterface(const std::vector<Adapter>& adapters) {
    if (adapters.empty()) return false;
    for (const Adapter& adapter : adapters)
        if (adapter.Selected == adapter.Loopback) return false;
    return true;
}

void ChooseAdapters(std::vector<Adapter> adapters) {
    LiveSettings& live = Live();
    // An empty list is the dialog before the first table: it chose nothing.
    if (!adapters.empty()) live.EveryInterface = SelectsEveryInterface(adapters);
    live.Adapters = std::move(adapters);
}

const Adapter* FindAdapter(const std::vector<Adapter>& list, const std::string& name) {
    for (const Adapter& adapter : list)
        if (adapter.Name == name) return &adapter;
    return nullptr;
}

Adapter ListedAdapter(const std::vector<Adapter>& list, std::string name, bool selected) {
    const Adapter* known = FindAdapter(list, name);
    Adapter adapter = known ? *known : Adapter{};
    adapter.Name = std::move(name);
    adapter.Selected = selected;
    return adapter;
}
