#include "platform/Clock.h"

#include "platform/LocalTime.h"

namespace platform {
namespace {
ClockFunction& Current() {
    static ClockFunction clock;
    return clock;
}
}  // namespace

// One clock for the whole core: a clock set here is the portable core's
// clock too, and one set there (LocalTime.h) is read here.
QDateTime Now() {
    const ClockFunction& clock = Current();
    if (clock) return clock();
    if (LocalClockReplaced()) return QDateTime::fromMSecsSinceEpoch(CurrentMSecsSinceEpoch());
    return QDateTime::currentDateTime();
}

qint64 NowMSecsSinceEpoch() {
    const ClockFunction& clock = Current();
    return clock ? clock().toMSecsSinceEpoch() : CurrentMSecsSinceEpoch();
}

void SetClock(ClockFunction clock) {
    Current() = clock;
    if (!clock) {
        SetLocalClock({});
        return;
    }
    SetLocalClock([clock = std::move(clock)] {
        return LocalDateTime::FromMSecsSinceEpoch(clock().toMSecsSinceEpoch());
    });
}

}  // namespace platform
