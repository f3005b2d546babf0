#pragma once

// One run of the sampling timer: counts (count/Count.h) and shows the reading
// in the labels, graphs, caption, tray tip and volume left.
void TickMonitor();

// Shows the texts of the ticks counted while the monitor window was hidden;
// called as the window shows.
void ShowHeldReading();
