#pragma once

// The ground of the window's tick tests: the core's tick fixture
// (support/portable/PortableTick.h), a real database in a temporary program
// folder with the interface table and the clock in the test's hands, and the
// Qt locales the windows show their texts in (LocaleScope).

#include <QLocale>
#include <QString>
#include <ostream>

#include "support/Fixtures.h"
#include "support/portable/PortableTick.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace fixtures {

inline const QLocale kGerman(QLocale::German, QLocale::Germany);
inline const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// Each test says in Tick() how the window's monitor ticks (TickMonitor).
using TickFixture = PortableTick;

}  // namespace fixtures
