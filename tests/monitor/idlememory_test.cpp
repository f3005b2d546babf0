#include "live/IdleMemory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMenu>

#include "live/Forms.h"
#include "live/FrmMain.h"
#include "startup/MonitorState.h"
#include "support/Fixtures.h"

namespace {

const QString kGivenBack = QStringLiteral("Idle memory given back");

// Runs the event loop for a while, or until the trace tells of a trim.
bool TrimmedWithin(const fixtures::TempProgramFolder& folder, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (folder.TraceText().contains(kGivenBack)) return true;
    }
    return false;
}

// The program gives its idle memory back only while nothing of it is shown:
// not while the monitor window or a menu is open, and a few seconds after
// the last one goes.
TEST(IdleMemory, GivenBackOnlyWhenNothingIsShown) {
    fixtures::TempProgramFolder folder;
    State().DebugMode = true;
    FrmMain& form = MainForm();
    form.show();
    TrimMemoryWhenHidden();

    EXPECT_FALSE(TrimmedWithin(folder, 4500)) << "trimmed while the monitor window was shown";

    form.hide();
    QMenu menu;
    menu.addAction(QStringLiteral("Exit"));
    menu.popup(QPoint(10, 10));
    EXPECT_FALSE(TrimmedWithin(folder, 4500)) << "trimmed while a menu was open";

    menu.hide();
    EXPECT_TRUE(TrimmedWithin(folder, 6000)) << "nothing shown, yet nothing given back";

    // The program goes on as before: the window shows and paints again.
    form.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form.isVisible());
    form.hide();
    UnloadAllForms();
}

}  // namespace
