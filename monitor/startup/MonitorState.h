#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/LocalTime.h"

// A fixed-point number with four decimals: a 64-bit integer scaled by 10,000.
// Storing a value rounds it to the nearest 0.0001 (halves to even, like the
// currency type the figures were first kept in).
class Fixed4 {
  public:
    Fixed4() = default;
    Fixed4(double v) { *this = v; }  // NOLINT(google-explicit-constructor)
    Fixed4& operator=(double v) {
        raw_ = static_cast<std::int64_t>(std::nearbyint(v * 10000.0));
        return *this;
    }
    operator double() const { return static_cast<double>(raw_) / 10000.0; }  // NOLINT
    std::int64_t Raw() const { return raw_; }

  private:
    std::int64_t raw_ = 0;
};

// An interface the session counts, with its kernel counters at the last
// table read that summed it.
struct CountedInterface {
    std::uint32_t Index = 0;  // the kernel's ifindex
    std::string Name;
    std::uint64_t In = 0;
    std::uint64_t Out = 0;
    bool operator==(const CountedInterface&) const = default;
};

// The monitor's one set of module-level values. It exists once, owned by the
// start-up module, and is reached through State().
struct MonitorState {
    std::string ConnectionString;
    // Folder of the program file, without a trailing separator.
    std::string AppFolder;

    double MaxMB = 0;
    std::int32_t PeriodType = 0;  // 0 days, 1 weeks, 2 months
    std::int32_t PeriodLength = 0;
    std::int16_t StartDay = 0;
    double LoggedVolumeCache = 0;  // MB; 0 means query again

    bool DblClickShowsStats = false;
    bool DebugMode = false;
    bool ExitChosen = false;

    double RecvTotal = 0;
    double SentTotal = 0;
    double RecvBase = 0;
    double SentBase = 0;
    double RecvPrev = 0;
    double SentPrev = 0;
    platform::LocalDateTime SessionStart;

    Fixed4 AvgDown;
    Fixed4 MaxDown;
    Fixed4 MaxUp;
    double SampleCount = 0;

    // The graphs' common scale (their Max), which the tick moves: the
    // download side moves it, the upload side can only raise it.
    std::int32_t GraphScale = 5;
    // The volume left as last computed, shown on while it cannot be computed.
    std::string VolumeLeftText;

    // The interfaces summed into RecvTotal and SentTotal at the last table
    // read, kept for the session journal.
    std::vector<CountedInterface> Counted;
    // The journal is to be written at the next chance (a session began).
    bool JournalDue = false;
    // Why the session's last write (a save or the journal) failed; empty
    // once one succeeds again. The monitor says it once (WriteFailureSaid),
    // not at every tick that tries again.
    std::string WriteFailure;
    bool WriteFailureSaid = false;
    // When the journal was last written or found unchanged in this run, in
    // milliseconds since the epoch (none: not yet; the tick compares it with
    // the clock without converting local times), and the fingerprint of what
    // it holds (0: nothing written in this run).
    std::optional<std::int64_t> JournalWrittenAtMs;
    std::uint64_t JournalFingerprint = 0;
};

MonitorState& State();
