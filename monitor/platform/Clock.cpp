#include "platform/Clock.h"

namespace platform {
namespace {
ClockFunction& Current() {
    static ClockFunction clock;
    return clock;
}
}  // namespace

QDateTime Now() {
    const ClockFunction& clock = Current();
    return clock ? clock() : QDateTime::currentDateTime();
}

qint64 NowMSecsSinceEpoch() {
    const ClockFunction& clock = Current();
    return clock ? clock().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

void SetClock(ClockFunction clock) { Current() = std::move(clock); }

}  // namespace platform
