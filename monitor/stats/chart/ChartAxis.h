#pragma once

#include <QLocale>
#include <QString>
#include <vector>

// The value axis of a chart: a range that starts and ends on a round step, so
// the grid lines fall on numbers a reader takes in at a glance.
struct AxisScale {
    double Min = 0;
    double Max = 1;
    double Step = 1;
    // Decimals a label needs to show every step exactly.
    int Decimals = 0;

    std::vector<double> Ticks() const;
};

// A scale from lo to hi (lo <= hi; 0 is always inside) with at most maxTicks
// steps of 1, 2, 2.5 or 5 times a power of ten. An empty or invalid range
// gives 0 to 1.
AxisScale NiceScale(double lo, double hi, int maxTicks = 6);

// A tick value as the user writes numbers: decimal separator and digit
// grouping of the locale.
QString AxisValueText(double value, int decimals, const QLocale& locale);
