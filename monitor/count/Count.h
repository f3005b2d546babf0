#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/IfTable.h"
#include "store/Quota.h"

// The sampling tick in two steps. CountTick counts: the interface table
// becomes totals, bases, rates, the average, the maximum and the graphs'
// scale in the monitor state, the session boundaries become saves, and the
// journal keeps the running session. FormatTick makes the texts a window
// shows of what was counted, and touches nothing else. The headless monitor
// counts alone; the window that shows the tick applies the reading.

// What the counting needs of whoever runs the tick.
struct TickInput {
    int IntervalMs = 500;  // the timer's interval
    // Saves the session; a window turns its timer off around it. Empty calls
    // SaveSession as it is.
    std::function<bool()> Save;
};

// The bars a tick adds to the graphs, and their scale: the order of the two
// matters, for a new scale redraws the bars already drawn.
struct TickBars {
    // The graphs' common Max, set before the download bar is added and again
    // before the upload bar; none leaves it.
    std::optional<std::int32_t> ScaleBeforeDownBar;
    std::optional<std::int32_t> ScaleBeforeUpBar;
    std::int32_t DownBar = 0;
    std::int32_t UpBar = 0;
    std::int32_t Scale = 5;  // after the tick
};

// What one tick counted: the graphs' bars and scale, and the numbers the
// texts are made of, taken where the tick shows them (the volumes before
// any save of this tick, the average and maximum after its sample).
struct TickCount : TickBars {
    bool AdaptersRebuilt = false;  // Live().Adapters was rebuilt from the table
    // The session's bytes received, sent and both; none shows below zero.
    double Received = 0;
    double Sent = 0;
    double Volume = 0;
    // The rates in kB/s of a side that moved since the last sample.
    std::optional<double> DownRate;
    std::optional<double> UpRate;
    double AvgDown = 0;
    double MaxDown = 0;
    bool Kilobit = false;  // rates are shown in kbit/s
    // The volume left, while it is shown and could be computed.
    std::optional<QuotaReading> Quota;
    // The volume left's text while it is shown: as computed now, or as last
    // computed when it cannot be.
    std::optional<std::string> VolumeLeft;
    // The session's writes began to fail with this tick (said once, however
    // often the next ticks try again).
    std::optional<std::string> WriteFailure;
};

// What one tick shows, in UTF-8. Texts that are none keep what was shown
// before.
struct TickReading : TickBars {
    bool AdaptersRebuilt = false;         // Live().Adapters was rebuilt from the table
    std::optional<std::string> Download;  // lblDownload
    std::optional<std::string> Upload;    // LblUpload
    std::optional<std::string> Caption;
    std::string RateText;  // LblUp
    std::string TrayTip;
    std::string DownTip;  // "Graph Max: ..." of each graph
    std::string UpTip;
    // The volume left, while it is shown and could be computed.
    std::optional<QuotaReading> Quota;
    // The session's writes began to fail: said once, in a box.
    std::optional<std::string> WriteFailure;
};

// Saves the session as SaveSession does. Returns whether it was written; a
// failure is traced, not thrown.
bool SaveSessionTraced();
// A save never overlaps a tick: a timer of the plain event loop cannot call
// during the save, and its cadence starts afresh afterwards. (The window's
// timer is stopped around the save and started again if it ran.)
bool SaveWithTimerOff(platform::EventLoop& loop, int timer);

// One tick's counting: reads the interface table, counts the selected rows
// (Live()'s adapter list), moves the graphs' scale, saves the session at its
// boundaries and writes the journal when due.
TickCount CountTick(const TickInput& input);

// The reading of what a tick counted, in the user's locale: the counted bars
// and scale, and the texts. fullLayout: the monitor window shows its labels
// (it is 1000 twips high or more); otherwise the caption carries the volume.
TickReading FormatTick(const TickCount& count, bool fullLayout);

// Rebuilds Live().Adapters from the table: an interface that was listed
// keeps its selection, a new one (or one that came back) takes the stored
// selection's word for it. Throws DbError when the database must be read and
// cannot be; the list is then left as it was.
void RefreshAdapterList(const std::vector<platform::IfRow>& rows);

// FormatVolume: "x,x KB" below 1,048,576 bytes, else "x,xx MB", in the
// user's marks (platform::UserRegion()).
std::string FormatVolume(double bytes);

// A graph's Max as it stores a value: rounded to a whole number, halves to
// even, within 32 bits.
std::int32_t ScaleValue(double value);
