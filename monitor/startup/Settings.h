#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

class DbConnection;

// The settings that the options dialog edits and the running monitor reads
// live: its controls write them here at once on every change, so a change
// counts before it is saved, and the core reads them without a window.
// Defaults are the controls' design values.
struct Adapter {
    QString Name;  // the interface's description, as listed
    bool Selected = false;
};

struct LiveSettings {
    int DblClick = 0;      // ChkDblClick: 0 Monitor Window, 1 Chart Window, 2 Mini Monitor
    int Kilobit = 0;       // Chkkbits: non-zero shows rates in kbit/s
    int WhatsLeft = 0;     // ChkWhatsleft: non-zero shows the volume left
    int PlayWav = 0;       // ChkPlayMusic: non-zero plays the warnings
    int MonitorTrans = 0;  // CboTransparent: index 0 to 3 for 0, 25, 50, 75 %
    // TxtCsvFile as stored (ExportFolder); none keeps the field's design text.
    std::optional<QString> ExportFolder;
    // LstAdapters: item i stands for row i of the interface table.
    std::vector<Adapter> Adapters;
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
    SettingError(const QString& key, const QString& value, const QString& reason);
};

// Numbers in the settings table are written in one form whatever the user's
// locale: a "." decimal point and no digit grouping. A fraction of exactly
// three digits gets a fourth, so that it never reads as a thousands group.
QString StoredNumberText(double value);

// Reads a stored number leniently: the written form, and the forms that the
// settings held when they were stored as shown in the user's locale ("1,500",
// "1.500", "1 500" and "5,119,999" are thousands; "15,5" and "15.5" are
// fifteen and a half; "1.234,5" and "1,234.5" the same number). A single
// separator followed by exactly three digits is a thousands group. None for
// anything else.
std::optional<double> ReadStoredNumber(const QString& text);

// Applies the settings table to the monitor state and the live settings, row
// by row in table order, as start-up loads them; unknown keys are ignored, and
// so are the adapter rows, which the tick reads (StoredAdapterSelection).
// Throws SettingError for a value that cannot be loaded, DbError when the
// table cannot be read.
void ReadSettings(DbConnection& db);

// Replaces the stored settings with the values, as the options dialog saves
// them: the selected adapters as rows "Adapter<i>" (i their place in the
// list), then every other key but ExportFolder, numbers in the one form
// StoredNumberText writes. One transaction: a failure part-way leaves the
// table as it was. Throws DbError.
void StoreSettings(DbConnection& db, const SettingValues& values);

// Remembers the path of the last export as the setting ExportFolder (which,
// despite its name, holds the file path). Throws DbError.
void StoreExportFolder(DbConnection& db, const QString& path);

// Which rows of an interface table of rowCount rows the stored selection
// counts: row i when a row "Adapter<i>" is stored, and every row when no
// row's name begins with "Adapter", in any case, at all. Throws DbError.
std::vector<bool> StoredAdapterSelection(DbConnection& db, std::size_t rowCount);
