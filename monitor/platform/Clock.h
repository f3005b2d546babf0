#pragma once

#include <QDateTime>
#include <functional>

// The clock every part of the monitor reads. Tests replace it to drive the
// tick, the session save and the quota window through chosen instants.
namespace platform {

// The current local date and time.
QDateTime Now();

// The same instant in milliseconds since the epoch; with the system clock it
// is read without converting to local time, which costs far more than the
// reading itself.
qint64 NowMSecsSinceEpoch();

using ClockFunction = std::function<QDateTime()>;
// Replaces the clock; an empty function restores the system clock.
void SetClock(ClockFunction clock);

}  // namespace platform
