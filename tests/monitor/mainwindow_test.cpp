/*
 * Builds the monitor's main window without starting the program and checks its layout, flags,
 * heights, colours, help key, system menu and dragging. The tests reach the window through
 * MainForm(), so they share one form that TearDown unloads after each test. Input is made by hand:
 * Qt events are sent straight to the form or its caption bar, and the results are read back from
 * the widgets. A shell handler records what would be opened, and menus are caught and closed from
 * a timer while they are up.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <optional>

#include "graph/Throughput.h"
#include "live/Forms.h"
#include "live/FrmMain.h"
#include "live/WindowOps.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Shell.h"
#include "startup/MonitorState.h"
#include "support/Fixtures.h"

namespace {

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { folder_.emplace(); }
    // The handler goes first because a test's handler captures that test's locals by reference.
    // Objects handed to deleteLater() are destroyed only when their event is delivered, and no
    // event loop runs between tests, so those events are sent here by hand. The folder goes last
    // and so outlives the forms.
    void TearDown() override {
        platform::SetShellHandler({});
        UnhookWindow();
        UnloadAllForms();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        folder_.reset();
    }

    // The control's place inside the window, below the caption bar, in pixels.
    static QRect PlaceInWindow(const QWidget* control) {
        return QRect(control->mapTo(&MainForm(), QPoint(0, 0)), control->size());
    }

    // Optional, so that the folder is made in SetUp and removed at a chosen point in TearDown, not
    // whenever the fixture is destroyed.
    std::optional<fixtures::TempProgramFolder> folder_;
};

TEST_F(MainWindowTest, ControlsSitWhereTheLayoutPutsThemBelowTheCaptionBar) {
    FrmMain& form = MainForm();
    form.SetHeight(1830);
    const int top = TwipsToPixelsY(FrmMain::kCaptionBarTwips);
    struct Case {
        QWidget* control;
        int left, top, width, height;
    };
    // Left, top, width and height are in twips, with top counted from below the caption bar. At 15
    // twips to a pixel, Label2 would sit 8 pixels in and be 25 wide.
    const Case cases[] = {
        {form.Label2, 120, 120, 375, 255},      {form.lblDownload, 600, 120, 1335, 255},
        {form.DownGraph, 2160, 120, 1935, 255}, {form.Label4, 0, 480, 495, 255},
        {form.LblUpload, 600, 480, 1335, 255},  {form.UpGraph, 2160, 480, 1935, 255},
        {form.LblUp, 120, 840, 3975, 255},      {form.lblwhatsLeft, 120, 1200, 3975, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control->metaObject()->className());
        const QRect expected(TwipsToPixelsX(c.left), top + TwipsToPixelsY(c.top),
                             TwipsToPixelsX(c.width), TwipsToPixelsY(c.height));
        EXPECT_EQ(PlaceInWindow(c.control), expected);
    }
    EXPECT_EQ(form.Label2->text(), QStringLiteral("In :"));
    EXPECT_EQ(form.Label4->text(), QStringLiteral("Out :"));
    EXPECT_EQ(form.lblwhatsLeft->text(), QStringLiteral("50 % left - 20 MB Left"));
    EXPECT_EQ(form.Label2->font().pointSize(), 8);
    EXPECT_EQ(form.TmrCheckit->interval(), 500);
    // Building the form must not start the timer; otherwise ticks could change the label texts
    // checked above.
    EXPECT_FALSE(form.TmrCheckit->isActive());
}

TEST_F(MainWindowTest, GraphsCarryTheirDesignProperties) {
    FrmMain& form = MainForm();
    struct Case {
        Throughput* graph;
        std::uint32_t fore;
        bool inverted;
    };
    for (const Case& c :
         {Case{form.DownGraph, 0x00FF00, false}, Case{form.UpGraph, 0x0000FF, true}}) {
        EXPECT_EQ(c.graph->BackColor(), 0x80000011u);
        EXPECT_EQ(c.graph->ForeColor(), c.fore);
        EXPECT_EQ(c.graph->Max(), 150);
        EXPECT_EQ(c.graph->BarWidth(), 2);
        EXPECT_TRUE(c.graph->Flat());
        EXPECT_EQ(c.graph->Inverted(), c.inverted);
    }
}

TEST_F(MainWindowTest, WindowIsAFramelessToolWindowOnTopWithTheProgramIcon) {
    FrmMain& form = MainForm();
    const Qt::WindowFlags flags = form.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    // Window types are bit patterns that overlap: Qt::SplashScreen contains every bit of Qt::Tool.
    // Only comparing the whole masked type tells them apart.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(ProgramIcon().isNull());
    // An icon can be non-null and still have nothing to draw, so one size is rendered as well.
    EXPECT_FALSE(ProgramIcon().pixmap(16, 16).toImage().isNull());
    EXPECT_FALSE(form.windowIcon().isNull());
}

// Height is the whole window, caption bar included, as the monitor counts it:
// the tick's ">= 1000" test reads back exactly what was set, and the mini
// layout leaves the caption bar alone on screen.
TEST_F(MainWindowTest, HeightCountsTheCaptionBarAndMiniShowsItAlone) {
    FrmMain& form = MainForm();
    const int captionPx = TwipsToPixelsY(FrmMain::kCaptionBarTwips);
    // 1000 and 999 lie on either side of the tick's limit. At 15 twips to a pixel both are under
    // 67 pixels, so Height() has to return the twips that were set and cannot work them out from
    // the pixel height. 50 is less than the caption bar, where the pixel height stops shrinking.
    for (int twips : {1830, 1560, 1000, 999, 50}) {
        SCOPED_TRACE(twips);
        form.SetHeight(twips);
        EXPECT_EQ(form.Height(), twips);
        EXPECT_EQ(form.height(), std::max(captionPx, TwipsToPixelsY(twips)));
        EXPECT_EQ(form.CaptionBar->height(), captionPx);
    }
    form.SetHeight(50);
    EXPECT_EQ(form.height(), captionPx);
    // isVisibleTo() asks whether the label would show if the form did. The form is never shown
    // here, so isVisible() would be false at every height.
    EXPECT_FALSE(form.lblDownload->isVisibleTo(&form));

    // 1560 ends right above the volume-left label; 1830 shows it whole.
    form.SetHeight(1560);
    // The label starts 1200 twips below the caption bar and is 255 high. Hiding it at 1560 and
    // showing it whole at 1830 therefore leaves room only for a caption bar of about 360 to 375
    // twips; changing that height or the label's place breaks one of the two checks.
    EXPECT_LE(form.height(), PlaceInWindow(form.lblwhatsLeft).top());
    EXPECT_TRUE(form.LblUp->isVisibleTo(&form));
    EXPECT_LE(PlaceInWindow(form.LblUp).bottom(), form.height());
    form.SetHeight(1830);
    EXPECT_GE(form.height(), PlaceInWindow(form.lblwhatsLeft).bottom());
}

TEST_F(MainWindowTest, CaptionAndVolumeLeftColour) {
    FrmMain& form = MainForm();
    form.SetCaption(QStringLiteral("12,3 KB - Bytewell 1.3"));
    EXPECT_EQ(form.Caption(), QStringLiteral("12,3 KB - Bytewell 1.3"));
    EXPECT_EQ(form.windowTitle(), QStringLiteral("12,3 KB - Bytewell 1.3"));

    // The starting colour must differ from these three, so a later change to one of them can be
    // told from the initial state.
    for (std::uint32_t quota : {0x8000u, 0x80FFu, 0xFFu}) EXPECT_NE(form.WhatsLeftColour(), quota);
    form.SetWhatsLeftColour(0x80FF);
    EXPECT_EQ(form.WhatsLeftColour(), 0x80FFu);
    // The number holds red in its lowest byte: 0x80FF is red 0xFF, green 0x80, blue 0, while
    // QColor takes red first.
    EXPECT_EQ(form.lblwhatsLeft->palette().color(QPalette::WindowText), QColor(0xFF, 0x80, 0x00));
}

TEST_F(MainWindowTest, F1ReleasedOpensTheHelpDocument) {
    QStringList opened;
    // Returning true reports the target as opened, so the test launches nothing.
    platform::SetShellHandler([&](const QString& target) {
        opened << target;
        return true;
    });
    FrmMain& form = MainForm();
    int requests = 0;
    QObject::connect(&form, &FrmMain::HelpRequested, [&] { ++requests; });

    QKeyEvent press(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&form, &press);
    // The press alone must open nothing; the release does the work, and exactly once.
    EXPECT_TRUE(opened.isEmpty());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(&form, &release);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(opened, QStringList{QString::fromStdString(State().AppFolder) + QStringLiteral("/Bytewell.html")});
}

// Runs `open` and reports the popup menu that it brought up, closing it.
QMenu* PopupShownBy(const std::function<void()>& open) {
    QMenu* shown = nullptr;
    // The timer can fire only while events are processed, so open must run an event loop before it
    // returns, as a menu's exec() does. Closing the menu ends that loop and lets open return. The
    // result is null if no popup was up.
    QTimer::singleShot(0, [&] {
        shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (shown) shown->close();
    });
    open();
    return shown;
}

TEST_F(MainWindowTest, RightClickOrAltSpaceOnTheWindowOpensTheSystemMenu) {
    FrmMain& form = MainForm();
    SetUpSystemMenu(&form);
    form.show();
    const QPointF at(20, 5);
    QMenu* shown = PopupShownBy([&] {
        QMouseEvent release(QEvent::MouseButtonRelease, at, form.CaptionBar->mapToGlobal(at),
                            Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(form.CaptionBar, &release);
    });
    EXPECT_EQ(shown, form.SystemMenu());

    form.activateWindow();
    shown = PopupShownBy([&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::AltModifier);
        QApplication::sendEvent(&form, &press);
        // Lets the timer fire inside open even if the key press itself did not run an event loop.
        QApplication::processEvents();
    });
    EXPECT_EQ(shown, form.SystemMenu());
}

TEST_F(MainWindowTest, DraggingTheCaptionBarMovesTheWindow) {
    FrmMain& form = MainForm();
    form.move(300, 200);
    form.show();
    // Read back after show(), since the place asked for need not be the one given.
    const QPoint start = form.pos();
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        // The global point is worked out at the moment of sending. Once the move has shifted the
        // window by 40, the same local point on release lies 40 pixels further on the screen, yet
        // the window must stay where the move left it.
        QMouseEvent event(type, QPointF(local), QPointF(form.CaptionBar->mapToGlobal(local)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(form.CaptionBar, &event);
    };
    send(QEvent::MouseButtonPress, {30, 6}, Qt::LeftButton);
    send(QEvent::MouseMove, {70, 46}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {70, 46}, Qt::NoButton);
    EXPECT_EQ(form.pos(), start + QPoint(40, 40));
}

}  // namespace
