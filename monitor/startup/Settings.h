#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/IfTable.h"

namespace platform {
class DbConnection;
}

// The settings that the options dialog edits and the running monitor reads
// live: its controls write them here at once on every change, so a change
// counts before it is saved, and the core reads them without a window.
// Defaults are the controls' design values.
struct Adapter {
    std::string Name;  // the interface's description, one byte a character
    bool Selected = false;
    bool Loopback = false;  // never part of "every interface"
};

struct LiveSettings {
    int DblClick = 0;      // ChkDblClick: 0 Monitor Window, 1 Chart Window, 2 Mini Monitor
    int Kilobit = 0;       // Chkkbits: non-zero shows rates in kbit/s
    int WhatsLeft = 0;     // ChkWhatsleft: non-zero shows the volume left
    int PlayWav = 0;       // ChkPlayMusic: non-zero plays the warnings
    int Notify = 1;        // ChkNotify: non-zero tells the volume's warnings on the desktop
    int MonitorTrans = 0;  // CboTransparent: index 0 to 3 for 0, 25, 50, 75 %
    // TxtCsvFile as stored (ExportFolder); none keeps the field's design text.
    std::optional<std::string> ExportFolder;
    // When the program first started with this database (FirstStart), stored
    // once by that start; none before it.
    std::optional<std::string> FirstStart;
    // LstAdapters: item i stands for row i of the interface table as last
    // listed; the tick counts an interface by its description.
    std::vector<Adapter> Adapters;
    // The selection is "every interface" (all but loopback, and those that
    // come later): what no stored adapter row means, and what the user picks
    // by selecting each one but loopback.
    bool EveryInterface = true;
};

// The one set of live settings, beside the monitor state.
LiveSettings& Live();

// Everything the settings table holds: the live settings and the volume
// settings of the monitor state. The table's keys, the field each one fills
// and the kind of its value are one list (Settings.cpp); nothing else reads
// or writes the table.
struct SettingValues : LiveSettings {
    double MaxMB = 0;
    std::int32_t PeriodType = 0;
    std::int32_t PeriodLength = 0;
    // Stored as given, so a start day typed with a fraction is kept as typed;
    // the monitor state takes it rounded.
    double StartDay = 0;
};

// The settings the monitor runs with: Live() and the monitor state.
SettingValues CurrentSettings();

// Puts the values in force: Live() takes them, and the monitor state its
// volume settings and the double-click choice; the volume logged is queried
// again, for the period may have changed.
void ApplySettings(const SettingValues& values);

// A stored setting that cannot be loaded: the text says which and why, and is
// what the user reads after "Database Init Error!".
class SettingError : public std::runtime_error {
  public:
    SettingError(const std::string& key, const std::string& value, const std::string& reason);
};

// Numbers in the settings table are written in one form whatever the user's
// locale: a "." decimal point and no digit grouping. A fraction of exactly
// three digits gets a fourth, so that it never reads as a thousands group.
std::string StoredNumberText(double value);

// Reads a stored number leniently: the written form, and the forms that the
// settings held when they were stored as shown in the user's locale ("1,500",
// "1.500", "1 500" and "5,119,999" are thousands; "15,5" and "15.5" are
// fifteen and a half; "1.234,5" and "1,234.5" the same number). A single
// separator followed by exactly three digits is a thousands group. None for
// anything else.
std::optional<double> ReadStoredNumber(const std::string& text);

// Applies the settings table to the monitor state and the live settings, row
// by row in table order, as start-up loads them; unknown keys are ignored.
// Of the adapter rows it takes only whether there are any (EveryInterface):
// the tick reads them (StoredAdapterSelection).
// Throws SettingError for a value that cannot be loaded, DbError when the
// table cannot be read.
void ReadSettings(platform::DbConnection& db);

// Replaces the stored settings with the values, as the options dialog saves
// them: the adapter selection, then every other key but the texts
// ExportFolder and FirstStart, numbers in the one form StoredNumberText
// writes. "Every interface" is no adapter row at all; otherwise the selected
// adapters are rows "Adapter<i>" holding their description (i their place in
// the list) as UTF-8 text, each byte of the description one character (read
// as Latin-1), the form every database of this program holds; the stored
// choices of interfaces that are not listed now are kept as stored, so they
// count again when they come back; an empty list then leaves the stored
// selection as it is. One transaction: a failure part-way leaves the table as
// it was. Throws DbError.
void StoreSettings(platform::DbConnection& db, const SettingValues& values);

// Remembers the path of the last export as the setting ExportFolder (which,
// despite its name, holds the file path). Throws DbError.
void StoreExportFolder(platform::DbConnection& db, const std::string& path);

// Remembers the time of the first start as the setting FirstStart, which
// the dialog's OK leaves as it is. Throws DbError.
void StoreFirstStart(platform::DbConnection& db, const std::string& when);

// Which rows of the interface table the stored selection counts. A row
// "Adapter<i>" chooses the interface whose description it holds, wherever
// that stands in the table and whenever it is there: in the form
// StoreSettings writes, or, when no interface of the table has the
// description it holds in that form, as the description's very bytes (as
// another program may have stored it, raw UTF-8 or not); one that holds no
// description chooses row i. With no row whose name begins with "Adapter",
// in any case, at all, every interface counts but loopback. Throws DbError.
std::vector<bool> StoredAdapterSelection(platform::DbConnection& db,
                                         const std::vector<platform::IfRow>& rows);

// Whether a list's selection is each interface but the loopback ones.
bool SelectsEveryInterface(const std::vector<Adapter>& adapters);

// The user's selection in the list becomes Live()'s: "every interface" when
// it selects each one but loopback, else these interfaces alone; an empty
// list leaves the choice as it was. (A list that
// the tick rebuilt keeps what it was: a choice of one interface stays that
// when the others go.)
void ChooseAdapters(std::vector<Adapter> adapters);

// The list's adapter of that description, selected as given: what the list
// knows of it (that it is a loopback interface) is kept.
Adapter ListedAdapter(const std::vector<Adapter>& list, std::string name, bool selected);

// The adapter of that description in the list, or none.
const Adapter* FindAdapter(const std::vector<Adapter>& list, const std::string& name);
