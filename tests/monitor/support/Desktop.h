#pragma once

// Tests that need a real desktop run this test program again under Xvfb.

#include <gtest/gtest.h>

#include <QProcessEnvironment>
#include <QString>
#include <functional>

namespace fixtures {

struct DesktopOptions {
    // The X server's arguments.
    QString server = QStringLiteral("-screen 0 1280x800x24");
    // Shell commands run on the new display before the tests (a tray started
    // in the background there ends with the display).
    QString prepare;
    // The environment of the run; QT_QPA_PLATFORM is set to xcb in it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// How a run of this test program under Xvfb ended and what it printed.
struct DesktopRun {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// Whether xvfb-run is there to make a display.
bool DesktopAvailable();

// The shell command that starts trayer in the background as the display's
// tray: a panel at the bottom right, panelHeight pixels high.
QString TrayerInBackground(int panelHeight = 28);

// Runs the tests that filter names in this test program again, under
// xvfb-run on a display of their own.
DesktopRun RunOnADesktop(const QString& filter, const DesktopOptions& options = {});

// Runs the event loop in slices of 20 ms until done holds or the time is up;
// returns its last answer.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 10000);

// Success when the run finished with exit code 0 and ran its tests: none of
// them skipped or failed.
::testing::AssertionResult RanAndPassed(const DesktopRun& run);

}  // namespace fixtures
