#include "count/Count.h"

#include <bit>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>
#include <string_view>

#include "Version.h"
#include "platform/Database.h"
#include "platform/LocalTime.h"
#include "platform/Region.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "startup/Trace.h"
#include "store/Journal.h"
#include "store/TrafficDb.h"

namespace {

// A session is saved before its unsaved volume of either direction passes
// this, so its byte counts fit the Log table's 32-bit columns.
constexpr double kVolumeCap = 2000000000.0;
constexpr double kKbitFactor = 8.192;
// Captions at most this long get the program's name and version.
constexpr int kShortCaption = 14;
constexpr int kLongRateLine = 53;

// A number in the user's marks with a fixed number of decimals, its
// thousands grouped. An idle session shows the same few numbers tick after
// tick (its volumes, average and maximum), so the last texts made are kept
// and handed out again while the marks stay the same.
const std::string& FN(const platform::Region& region, double value, int decimals) {
    struct Made {
        double value = 0;
        int decimals = -1;
        std::string text;
    };
    static std::string madeWithDecimal;
    static std::string madeWithGroup;
    static Made made[8];
    static std::size_t next = 0;
    if (region.Decimal != madeWithDecimal || region.Group != madeWithGroup) {
        madeWithDecimal = region.Decimal;
        madeWithGroup = region.Group;
        for (Made& m : made) m.decimals = -1;
    }
    for (const Made& m : made) {
        // Bit for bit: -0 and 0 are written differently.
        if (m.decimals == decimals &&
            std::bit_cast<std::uint64_t>(m.value) == std::bit_cast<std::uint64_t>(value))
            return m.text;
    }
    Made& slot = made[next];
    next = (next + 1) % std::size(made);
    slot.value = value;
    slot.decimals = decimals;
    slot.text = platform::FormatNumber(value, decimals, true, region);
    return slot.text;
}

// The length of a UTF-8 text as the windows count it, in UTF-16 units: a
// decimal or grouping mark beyond ASCII is one character, not two or three
// bytes.
std::size_t ShownLength(std::string_view text) {
    std::size_t length = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) ++length;
        if (byte >= 0xF0) ++length;  // beyond the first plane: a surrogate pair
    }
    return length;
}

// " - Bytewell 1.3", made once rather than on every tick.
const std::string& NameAndVersion() {
    static const std::string text = " - Bytewell " + std::to_string(version::kMajor) + "." +
                                    std::to_string(version::kMinor);
    return text;
}

// The table of the current tick; kept between ticks so a steady table is read
// without allocating.
std::vector<platform::IfRow>& TableRows() {
    static std::vector<platform::IfRow> rows;
    return rows;
}

}  // namespace

bool SaveSessionTraced() {
    try {
        return SaveSession();
    } catch (const std::exception& e) {
        WriteTrace(std::string(": Saving the session failed: ") + e.what());
        return false;
    }
}

namespace {

bool Save(const TickInput& input) { return input.Save ? input.Save() : SaveSessionTraced(); }

// Whether the row was summed at the last table read: the same interface
// index under the same name.
bool WasCounted(const std::vector<CountedInterface>& before, const platform::IfRow& row) {
    for (const CountedInterface& c : before)
        if (c.Index == row.Index && c.Name == row.Descr) return true;
    return false;
}

std::string GraphTip(std::int32_t max, bool kbit, const platform::Region& region) {
    return "Graph Max: " + (kbit ? FN(region, max * kKbitFactor, 0) : std::to_string(max));
}

const char* RateUnit(bool kbit) { return kbit ? " Kbps." : " kBps."; }

// "U: up - D: down unit (Avg: average - Max: maximum)"; an idle side reads
// "0,0" in every locale, and a line too long loses its maximum.
std::string RateLine(const TickCount& count, const platform::Region& region) {
    const double factor = count.Kilobit ? kKbitFactor : 1.0;
    std::string line = "U: ";
    line += count.UpRate ? FN(region, *count.UpRate * factor, 1) : std::string("0,0");
    line += " - D: ";
    line += count.DownRate ? FN(region, *count.DownRate * factor, 1) : std::string("0,0");
    line += RateUnit(count.Kilobit);
    line += " (Avg: ";
    line += FN(region, count.AvgDown * factor, 1);
    line += " - Max: ";
    line += FN(region, count.MaxDown * factor, 1);
    line += ')';
    if (ShownLength(line) > kLongRateLine) {
        const std::size_t cut = line.find("- Max:");
        if (cut != std::string::npos && cut > 0) {
            line.resize(cut - 1);
            line += ')';
        }
    }
    return line;
}

// Whether the list stands for exactly these rows, item i for row i.
bool ListedAsRead(const std::vector<Adapter>& list, const std::vector<platform::IfRow>& rows) {
    if (list.size() != rows.size()) return false;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (list[i].Name != rows[i].Descr) return false;
    return true;
}

// The steady tick: the selected rows are exactly the interfaces counted at
// the last read, in the same order. Their counters are summed into the
// totals and taken over in place, and nothing joins the bases, as the whole
// count below would find. False, with nothing changed, when the selection
// or the table is another one.
bool SumAsCountedBefore(MonitorState& s, const std::vector<Adapter>& adapters,
                        const std::vector<platform::IfRow>& rows) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!adapters[i].Selected) continue;
        if (next == s.Counted.size()) return false;
        const CountedInterface& counted = s.Counted[next++];
        if (counted.Index != rows[i].Index || counted.Name != rows[i].Descr) return false;
    }
    if (next != s.Counted.size()) return false;
    next = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!adapters[i].Selected) continue;
        const platform::IfRow& row = rows[i];
        s.RecvTotal += static_cast<double>(row.InOctets);
        s.SentTotal += static_cast<double>(row.OutOctets);
        CountedInterface& counted = s.Counted[next++];
        counted.In = row.InOctets;
        counted.Out = row.OutOctets;
    }
    return true;
}

// Reads the table and sums the selected rows into the totals; a table that
// is not the one listed (an interface came, went or was renamed) first
// rebuilds the adapter list. Returns whether it did.
bool ReadTable(MonitorState& s) {
    std::vector<platform::IfRow>& rows = TableRows();
    if (!platform::GetIfTable(rows)) return false;
    const LiveSettings& live = Live();
    bool rebuilt = false;
    s.RecvTotal = 0;
    s.SentTotal = 0;
    bool listed = ListedAsRead(live.Adapters, rows);
    if (!listed) {
        try {
            RefreshAdapterList(rows);
            rebuilt = listed = true;
        } catch (const std::exception& e) {
            WriteTrace(std::string(": Refreshing the adapter list failed: ") + e.what());
        }
    }
    double newRecv = 0;
    double newSent = 0;
    if (!listed || !SumAsCountedBefore(s, live.Adapters, rows)) {
        // The interfaces of the last read; the two lists trade places, so
        // a changed table is summed without allocating either.
        static std::vector<CountedInterface> before;
        before.swap(s.Counted);
        s.Counted.clear();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const platform::IfRow& row = rows[i];
            // A list that could not be rebuilt still counts its interfaces
            // by their descriptions.
            const Adapter* item =
                listed ? &live.Adapters[i] : FindAdapter(live.Adapters, row.Descr);
            if (item && item->Selected) {
                s.RecvTotal += static_cast<double>(row.InOctets);
                s.SentTotal += static_cast<double>(row.OutOctets);
                s.Counted.push_back({row.Index, row.Descr, row.InOctets, row.OutOctets});
                if (!WasCounted(before, row)) {
                    newRecv += static_cast<double>(row.InOctets);
                    newSent += static_cast<double>(row.OutOctets);
                }
            }
        }
    }
    if (s.RecvPrev == 0 && s.SentPrev == 0) {
        // A first sample (of the run, after a save, or after ticks with
        // nothing selected) is the session's baseline: it shows 0 KB, and
        // the volume left is not charged with the counters' whole history.
        s.RecvBase = s.RecvTotal;
        s.SentBase = s.SentTotal;
    } else {
        // An interface that starts being counted (it appeared, or the user
        // ticked it) brings its traffic from now on, not its lifetime
        // counter: that counter joins the bases and the previous sample.
        s.RecvBase += newRecv;
        s.RecvPrev += newRecv;
        s.SentBase += newSent;
        s.SentPrev += newSent;
    }
    return rebuilt;
}

// The download side of the sample: its rate, the average, the maximum, and
// the scale, which it moves either way.
void CountDownload(MonitorState& s, double seconds, TickCount& count) {
    if (s.RecvTotal - s.RecvPrev <= 0 || s.RecvPrev <= 0) return;
    const double rate = ((s.RecvTotal - s.RecvPrev) / 1000.0) / seconds;
    if (rate > 0.5) s.AvgDown = (s.AvgDown * s.SampleCount + rate) / (s.SampleCount + 1);
    s.SampleCount += 1;
    if (s.MaxDown < rate) s.MaxDown = rate;
    const std::int32_t scale = s.GraphScale;
    if (rate > scale + 1.0) {
        if (rate < 4 * s.AvgDown) count.ScaleBeforeDownBar = s.GraphScale = ScaleValue(rate + 10);
    } else if (s.AvgDown < scale / 8.0 && scale > 5 && s.AvgDown > 5) {
        count.ScaleBeforeDownBar = s.GraphScale = ScaleValue(std::nearbyint(double(s.AvgDown)) + 1);
    }
    count.DownRate = rate;
    count.DownBar = ScaleValue(rate);
}

// The upload side: its rate and maximum, which can only raise the scale.
void CountUpload(MonitorState& s, double seconds, TickCount& count) {
    if (s.SentTotal - s.SentPrev <= 0 || s.SentPrev <= 0) return;
    const double up = ((s.SentTotal - s.SentPrev) / 1000.0) / seconds;
    if (up > s.MaxUp + 1 && s.MaxUp < 4 * s.AvgDown) {
        s.MaxUp = up;
        if (s.MaxUp > s.GraphScale + 1.0)
            count.ScaleBeforeUpBar = s.GraphScale = ScaleValue(s.MaxUp + 1);
    }
    count.UpRate = up;
    count.UpBar = ScaleValue(up);
}

// The first sample of a session takes the baselines. Both sides must lack a
// previous sample: an interface that has only sent so far still has its
// upload counted.
void TakeBaselines(MonitorState& s) {
    if (s.RecvPrev != 0 || s.SentPrev != 0) return;
    s.SessionStart = platform::CurrentLocalTime();
    s.RecvBase = s.RecvPrev = s.RecvTotal;
    s.SentBase = s.SentPrev = s.SentTotal;
    // While nothing is counted every tick is a first sample, and there is
    // nothing a journal could keep.
    if (s.RecvTotal != 0 || s.SentTotal != 0) s.JournalDue = true;
}

// The local time when the clock reads the first minute of a day (00:00),
// none at any other time. Reading the local time costs more than the rest of
// an idle tick, so after one reading the clock is only compared with the
// instant of the next local midnight: no tick before it can be at midnight.
// A clock set back, or on past that instant, is read again.
std::optional<platform::LocalDateTime> MidnightMinuteNow() {
    static std::int64_t quietFrom = 0;
    static std::int64_t quietUntil = 0;
    const std::int64_t ms = platform::CurrentMSecsSinceEpoch();
    if (ms >= quietFrom && ms < quietUntil) return std::nullopt;
    const platform::LocalDateTime now = platform::CurrentLocalTime();
    if (now.Time().Hour == 0 && now.Time().Minute == 0) return now;
    const platform::LocalDateTime next =
        platform::LocalDateTime::FromLocal(now.GetDate().AddDays(1), platform::TimeOfDay{});
    if (next.IsValid() && next.MSecsSinceEpoch() > now.MSecsSinceEpoch()) {
        quietFrom = now.MSecsSinceEpoch();
        quietUntil = next.MSecsSinceEpoch();
    }
    return std::nullopt;
}

// Session boundaries. After a save at midnight or at the cap this tick's
// totals stay the previous sample, so the traffic until the next tick
// belongs to the new session instead of being dropped by a new baseline. A
// failed save leaves the session unsaved; it is tried again on the next tick
// with nothing counted twice.
void SaveAtBoundaries(MonitorState& s, const TickInput& input) {
    bool ranBackwards = false;
    if (s.RecvPrev <= s.RecvTotal && s.SentPrev <= s.SentTotal) {
        const std::optional<platform::LocalDateTime> now = MidnightMinuteNow();
        if (now && s.SessionStart.GetDate().DaysTo(now->GetDate()) != 0) Save(input);
        s.RecvPrev = s.RecvTotal;
        s.SentPrev = s.SentTotal;
    } else {
        // The session ends with its last good totals; the next tick takes new
        // baselines from whatever the table then holds.
        ranBackwards = true;
        s.RecvTotal = s.RecvPrev;
        s.SentTotal = s.SentPrev;
        Save(input);
    }

    if (s.SentTotal - s.SentBase > kVolumeCap || s.RecvTotal - s.RecvBase > kVolumeCap) {
        if (Save(input) && !ranBackwards) {
            s.RecvPrev = s.RecvTotal;
            s.SentPrev = s.SentTotal;
        }
    }
}

// The volume left: computed, or kept as last computed when it cannot be.
void CountVolumeLeft(MonitorState& s, TickCount& count) {
    try {
        count.Quota = ReadQuota(s.MaxMB, s.PeriodLength, std::to_string(s.PeriodType),
                                s.LoggedVolumeCache, s.StartDay);
        s.VolumeLeftText = count.Quota->Text;
    } catch (const std::exception& e) {
        WriteTrace(std::string(": Computing the volume left failed: ") + e.what());
    }
    count.VolumeLeft = s.VolumeLeftText;
}

}  // namespace

bool SaveWithTimerOff(platform::EventLoop& loop, int timer) {
    const bool saved = SaveSessionTraced();
    loop.RestartTimer(timer);
    return saved;
}

std::int32_t ScaleValue(double value) {
    if (std::isnan(value)) return 0;
    const double rounded = std::nearbyint(value);
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

TickCount CountTick(const TickInput& input) {
    MonitorState& s = State();
    const LiveSettings& live = Live();
    TickCount count;
    count.AdaptersRebuilt = ReadTable(s);
    count.Kilobit = live.Kilobit != 0;
    count.Received = s.RecvTotal - s.RecvBase;
    count.Sent = s.SentTotal - s.SentBase;
    count.Volume = (s.RecvTotal + s.SentTotal) - s.SentBase - s.RecvBase;

    const double seconds = input.IntervalMs / 1000.0;
    CountDownload(s, seconds, count);
    count.AvgDown = s.AvgDown;
    count.MaxDown = s.MaxDown;
    CountUpload(s, seconds, count);

    TakeBaselines(s);
    SaveAtBoundaries(s, input);
    // The journal keeps the running session, so a monitor that is killed
    // loses at most what it counted since the last write.
    JournalTick();
    if (std::optional<std::string> failure = TakeUnsaidWriteFailure())
        count.WriteFailure = *failure;

    count.Scale = s.GraphScale;
    if (live.WhatsLeft != 0) CountVolumeLeft(s, count);
    return count;
}

TickReading FormatTick(const TickCount& count, bool fullLayout) {
    const platform::Region& region = platform::UserRegion();
    TickReading reading;
    static_cast<TickBars&>(reading) = count;
    reading.AdaptersRebuilt = count.AdaptersRebuilt;
    reading.Quota = count.Quota;
    reading.WriteFailure = count.WriteFailure;

    std::string volumeText;
    if (count.Received >= 0) reading.Download = FormatVolume(count.Received);
    if (count.Sent >= 0) reading.Upload = FormatVolume(count.Sent);
    if (count.Volume >= 0) volumeText = FormatVolume(count.Volume);
    if (fullLayout) {
        std::string caption = volumeText;
        if (ShownLength(caption) <= kShortCaption) caption += NameAndVersion();
        reading.Caption = std::move(caption);
    }

    const double factor = count.Kilobit ? kKbitFactor : 1.0;
    reading.RateText = RateLine(count, region);
    volumeText += " - Avg: ";
    volumeText += FN(region, count.AvgDown * factor, 1);
    volumeText += RateUnit(count.Kilobit);
    reading.DownTip = GraphTip(count.Scale, count.Kilobit, region);
    reading.UpTip = reading.DownTip;

    // Volume left, tray tip and the mini layout's caption.
    if (!count.VolumeLeft) {
        reading.TrayTip = volumeText;
        if (!fullLayout) reading.Caption = volumeText;
        return reading;
    }
    const std::string& left = *count.VolumeLeft;
    reading.TrayTip = volumeText + " - " + left;
    if (!fullLayout) {
        // A used-up volume has no percentage part: its text is shown whole.
        const std::size_t paren = left.find('(');
        if (paren != std::string::npos) {
            reading.Caption = volumeText + " - " + left.substr(0, paren) + "Left.";
        } else if (!left.empty()) {
            reading.Caption = volumeText + " - " + left;
        } else {
            reading.Caption = volumeText;
        }
    }
    return reading;
}

std::string FormatVolume(double bytes) {
    const platform::Region& region = platform::UserRegion();
    if (bytes < 1048576.0) return FN(region, bytes / 1024.0, 1) + " KB";
    return FN(region, bytes / 1048576.0, 2) + " MB";
}

void RefreshAdapterList(const std::vector<platform::IfRow>& rows) {
    const std::vector<Adapter>& before = Live().Adapters;
    std::vector<Adapter> adapters(rows.size());
    bool unknown = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        adapters[i] = {rows[i].Descr, false, rows[i].Loopback};
        // An interface listed before keeps the user's choice, saved or not.
        if (const Adapter* known = FindAdapter(before, rows[i].Descr))
            adapters[i].Selected = known->Selected;
        else
            unknown = true;
    }
    if (unknown) {
        // Everything is read before the list is touched, so a failing
        // database leaves the list as it was.
        std::vector<bool> stored;
        {
            platform::DbConnection db = OpenTrafficDb();
            stored = StoredAdapterSelection(db, rows);
            db.Close();
        }
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!FindAdapter(before, rows[i].Descr)) adapters[i].Selected = stored[i];
    }
    Live().Adapters = std::move(adapters);
}
