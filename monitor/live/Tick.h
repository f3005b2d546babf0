#pragma once

#include <optional>
#include <vector>

#include "count/Count.h"

// One run of the sampling timer: counts (count/Count.h) and shows the reading
// in the labels, graphs, caption, tray tip and volume left.
void TickMonitor();

// Shows the texts of the ticks counted while the monitor window was hidden;
// called as the window shows.
void ShowHeldReading();

// The ticks counted apart from the window's timer while it was hidden
// (live/CountApart.h), in order.
struct CountedApart {
    // Every tick's bars and scale, the last tick's too.
    std::vector<TickBars> Bars;
    // The last tick's count, and the last volumes of the ticks that had one
    // (a volume below zero shows nothing, and the one before stays).
    std::optional<TickCount> Last;
    std::optional<double> Received;
    std::optional<double> Sent;
};

// Shows the ticks counted apart as the window's own ticks would have shown
// them one after the other: every bar in the graphs, and the last count's
// labels, tray tip, volume left and failed write. Each earlier tick changed
// nothing the last one does not replace: the ticks are counted apart only
// while nothing of theirs is seen, and a tick that brings a warning, a
// notice, a failed write or a new adapter list ends them.
void ShowCountedApart(const CountedApart& counted);
