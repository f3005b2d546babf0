#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

#include "platform/IfTable.h"
#include "store/Quota.h"

// The counting half of the sampling tick: the interface table becomes totals,
// bases, rates, the average and the maximum, the session boundaries become
// saves, and everything the monitor shows of them becomes a reading. The
// window that shows it applies the reading; without a window the counting
// and the saves run all the same.

// What the tick needs of the window showing it.
struct TickInput {
    int IntervalMs = 500;    // the timer's interval
    std::int32_t Scale = 5;  // the graphs' common Max before the tick
    bool FullLayout = true;  // the monitor window's height is 1000 twips or more
    QString ShownQuotaText;  // the volume left as shown, kept when it cannot be computed
    // Saves the session; a window turns its timer off around it. Empty calls
    // SaveSession as it is.
    std::function<bool()> Save;
    // Whether the tick's texts are made: the headless monitor shows none, so
    // its reading carries the numbers and the volume left alone.
    bool Texts = true;
};

// What one tick shows. Texts that are none keep what was shown before.
struct TickReading {
    bool AdaptersRebuilt = false;     // Live().Adapters was rebuilt from the table
    std::optional<QString> Download;  // lblDownload
    std::optional<QString> Upload;    // LblUpload
    std::optional<QString> Caption;
    QString RateText;  // LblUp
    QString TrayTip;
    // The graphs' common Max, set before the download bar is added and again
    // before the upload bar; none leaves it.
    std::optional<std::int32_t> ScaleBeforeDownBar;
    std::optional<std::int32_t> ScaleBeforeUpBar;
    std::int32_t DownBar = 0;
    std::int32_t UpBar = 0;
    std::int32_t Scale = 5;  // after the tick
    QString DownTip;         // "Graph Max: ..." of each graph
    QString UpTip;
    // The volume left, while it is shown and could be computed.
    std::optional<QuotaReading> Quota;
};

// A save never overlaps a tick: the timer is off while it runs and runs
// again afterwards if it ran before. Returns whether the session was written;
// a failure is traced.
bool SaveWithTimerOff(QTimer& timer);

// One tick: reads the interface table, counts the selected rows (Live()'s
// adapter list) and saves the session at its boundaries.
TickReading CountTick(const TickInput& input);

// Rebuilds Live().Adapters from the table and the stored selection. Throws
// DbError when the database cannot be read; the list is then left as it was.
void RefreshAdapterList(const std::vector<platform::IfRow>& rows);

// FormatVolume: "x,x KB" below 1,048,576 bytes, else "x,xx MB".
QString FormatVolume(double bytes);

// A graph's Max as it stores a value: rounded to a whole number, halves to
// even, within 32 bits.
std::int32_t ScaleValue(double value);
