#pragma once

// One tick's rate line and tray tip for known samples, in both units and with
// German and English marks. The core's count tests check them on the reading,
// the window's tick tests on the label and the tray icon that show it, from
// one table.

#include <cstdint>

#include "startup/MonitorState.h"

namespace fixtures {

struct RateLineCase {
    bool german;  // German marks, else English ones
    bool kbit;
    std::uint64_t recv, sent;
    const char* rateLine;
    const char* trayTip;
};

// The counters the interface table holds before the case's tick.
inline constexpr std::uint64_t kRateLinePrimedIn = 10000000;
inline constexpr std::uint64_t kRateLinePrimedOut = 5000000;

inline const RateLineCase kRateLineCases[] = {
    {true, false, 24350, 1050,
     "U: 2,1 - D: 48,7 kBps. (Avg: 12,3 - Max: 96,0)", "1,55 MB - Avg: 12,3 kBps."},
    {true, true, 24350, 1050,
     "U: 17,2 - D: 399,0 Kbps. (Avg: 100,8 - Max: 786,4)", "1,55 MB - Avg: 100,8 Kbps."},
    {true, false, 0, 0,
     "U: 0,0 - D: 0,0 kBps. (Avg: 8,3 - Max: 96,0)", "1,53 MB - Avg: 8,3 kBps."},
    // The idle literals keep their comma in every locale.
    {false, true, 0, 0,
     "U: 0,0 - D: 0,0 Kbps. (Avg: 67.6 - Max: 786.4)", "1.53 MB - Avg: 67.6 Kbps."},
    {false, false, 0, 1050,
     "U: 2.1 - D: 0,0 kBps. (Avg: 8.3 - Max: 96.0)", "1.53 MB - Avg: 8.3 kBps."},
};

// The session the cases continue, on counters primed as above: before the
// case's tick it holds 1,310,720 - 24,350 bytes received and 317,850 - 1,050
// sent, over nine samples.
inline void SetUpRateLineSession(MonitorState& s) {
    s.RecvBase = double(kRateLinePrimedIn) - (1310720 - 24350);
    s.SentBase = double(kRateLinePrimedOut) - (317850 - 1050);
    s.AvgDown = 8.2556;
    s.SampleCount = 9;
    s.MaxDown = 96;
}

}  // namespace fixtures
