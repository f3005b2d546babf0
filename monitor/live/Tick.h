#pragma once

#include <QString>
#include <vector>

#include "platform/IfTable.h"

// One run of the sampling timer: reads the interface table, sums the selected
// counters and updates the labels, graphs, caption, tray tip and volume left.
void TickMonitor();

// Rebuilds LstAdapters from the table and the stored selection. Throws DbError
// when the database cannot be read; the list is then left as it was.
void RefreshAdapterList(const std::vector<platform::IfRow>& rows);

// FormatVolume: "x,x KB" below 1,048,576 bytes, else "x,xx MB".
QString FormatVolume(double bytes);
