/*
 * Turns the span of the data into a round value axis and its label texts. NiceScale fixes the
 * step, both ends and the decimals; Ticks then expands that scale into values, and AxisValueText
 * writes one value with the scale's decimals. Nothing is kept between calls.
 */
#include "stats/chart/ChartAxis.h"

#include <algorithm>
#include <cmath>

std::vector<double> AxisScale::Ticks() const {
    std::vector<double> ticks;
    if (!(Step > 0)) return ticks;
    // Rounded, not truncated: a quotient a hair under a whole number would lose the last tick.
    const int count = static_cast<int>(std::lround((Max - Min) / Step));
    for (int i = 0; i <= count; ++i) {
        double value = Min + i * Step;
        // Min + i * Step drifts off the round number by a last bit; a tick
        // that should read 0 must not read "-0".
        if (std::fabs(value) < Step * 1e-9) value = 0;
        ticks.push_back(value);
    }
    return ticks;
}

AxisScale NiceScale(double lo, double hi, int maxTicks) {
    AxisScale scale;
    if (!std::isfinite(lo) || !std::isfinite(hi)) return scale;
    lo = std::min(lo, 0.0);
    hi = std::max(hi, 0.0);
    if (hi - lo <= 0) return scale;
    maxTicks = std::max(maxTicks, 1);

    const double rough = (hi - lo) / maxTicks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    static constexpr double kMultiples[] = {1, 2, 2.5, 5, 10};
    // Stays in force when no multiple fits: -1 to 1 with maxTicks 1 always needs two steps, so it
    // gets -10 to 10.
    double step = power * 10;
    for (double multiple : kMultiples) {
        const double candidate = multiple * power;
        const double first = std::floor(lo / candidate) * candidate;
        const double last = std::ceil(hi / candidate) * candidate;
        // Counts steps after rounding both ends outwards. For 0 to 37 and 6 ticks, power is 1; 1,
        // 2, 2.5 and 5 need 37, 19, 15 and 8 steps, so 10 wins with 4.
        if (std::lround((last - first) / candidate) <= maxTicks) {
            step = candidate;
            break;
        }
    }
    scale.Step = step;
    scale.Min = std::floor(lo / step) * step;
    scale.Max = std::ceil(hi / step) * step;
    // A step of 2.5 x 10^k needs one decimal more than 10^k itself.
    int decimals = 0;
    double scaled = step;
    while (decimals < 12 && std::fabs(scaled - std::round(scaled)) > 1e-9 * std::max(1.0, scaled)) {
        scaled *= 10;
        ++decimals;
    }
    scale.Decimals = decimals;
    return scale;
}

QString AxisValueText(double value, int decimals, const QLocale& locale) {
    return locale.toString(value, 'f', decimals);
}
