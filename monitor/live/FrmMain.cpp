/*
 * Builds the small frameless window that shows the running rates, two graphs and the volume left,
 * and handles the moving and menus a window manager's frame would otherwise offer. The constructor
 * makes a caption bar over a body of labels, a timer whose timeouts run TickMonitor, and two
 * menus. Heights are kept in twips and become pixels in LayOut, so each change of height goes
 * through it. Quota readings pass through ShowQuota, which compares each with the colour and flag
 * remembered from the last one. Mouse and key events for dragging arrive through one event filter,
 * installed on both the window and its caption bar.
 */
#include "live/FrmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "graph/Throughput.h"
#include "live/Notices.h"
#include "live/ProgramIcon.h"
#include "live/Tick.h"
#include "live/Tray.h"
#include "live/WindowOps.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Sound.h"
#include "startup/DataLocation.h"
#include "startup/MonitorState.h"
#include "startup/Settings.h"
#include "store/Quota.h"

namespace {

// The design colour of lblwhatsLeft: the system's button text, none of the
// quota colours, so the first quota check always sets a colour of its own.
constexpr std::uint32_t kDesignLabelColour = 0x80000012;
// Two ticks a second. The count that goes apart reads this interval back from the timer, so both
// keep the same cadence.
constexpr int kTimerIntervalMs = 500;

// With the top bit set, the low byte names a system colour, looked up in the palette given:
// 0x80000012 leaves 0x12, the button text, and a byte not listed gives the window text. Otherwise
// the bytes are the colour itself.
QColor ColourFromBgr(std::uint32_t colour, const QPalette& palette) {
    if (colour & 0x80000000u) {
        switch (colour & 0xFFu) {
            case 0x05:
                return palette.color(QPalette::Base);
            case 0x0F:
                return palette.color(QPalette::Button);
            case 0x11:
                return palette.color(QPalette::Disabled, QPalette::WindowText);
            case 0x12:
                return palette.color(QPalette::ButtonText);
            default:
                return palette.color(QPalette::WindowText);
        }
    }
    // Red is the lowest byte, the reverse of the usual RGB order: 0x0000FF gives red 255, green 0,
    // blue 0.
    return QColor(static_cast<int>(colour & 0xFF), static_cast<int>((colour >> 8) & 0xFF),
                  static_cast<int>((colour >> 16) & 0xFF));
}

// The style hint makes Qt fall back to another sans-serif family where the named one is not
// installed, which is why widths can differ from the design.
QFont LabelFont() {
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// The strip along the top edge that stands in for the window manager's title
// bar: it carries the icon and the caption, moves the window when dragged and
// opens the system menu on a right click.
class CaptionBarWidget : public QWidget {
  public:
    explicit CaptionBarWidget(QWidget* parent) : QWidget(parent) {
        // Qt does not clear the background before painting a widget with this attribute, so
        // paintEvent must cover the whole rectangle; its gradient does.
        setAttribute(Qt::WA_OpaquePaintEvent);
        QFont font = LabelFont();
        font.setBold(true);
        setFont(font);
    }
    // Writing this does not repaint the bar; SetCaption writes it and then calls update.
    QString text;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor base = palette().color(QPalette::Active, QPalette::Highlight);
        QLinearGradient shade(0, 0, width(), 0);
        shade.setColorAt(0, base.darker(135));
        shade.setColorAt(1, base.lighter(125));
        painter.fillRect(rect(), shade);
        // Three pixels stay free above and below, but the icon never shrinks under 8: a bar 20
        // pixels high gets a 14 pixel icon at top 3.
        const int iconSize = std::max(8, height() - 6);
        const int iconTop = (height() - iconSize) / 2;
        painter.drawPixmap(QRect(4, iconTop, iconSize, iconSize),
                           ProgramIcon().pixmap(iconSize, iconSize));
        painter.setPen(palette().color(QPalette::Active, QPalette::HighlightedText));
        // The text starts 6 pixels after the icon, which itself starts at 4, and stops 4 pixels
        // short of the right edge; a longer caption is elided.
        const QRect textBox(iconSize + 10, 0, width() - iconSize - 14, height());
        painter.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                         fontMetrics().elidedText(text, Qt::ElideRight, textBox.width()));
    }
};

// The window's face below the caption bar. Without a window-manager frame
// it draws a thin edge of its own, so the window stands out on any desktop.
class BodyWidget : public QWidget {
  public:
    explicit BodyWidget(QWidget* parent) : QWidget(parent) { setAutoFillBackground(true); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Dark));
        // The top edge falls one pixel above the widget and is clipped, so no line shows under the
        // caption bar. Right and bottom move in by one because the outline would otherwise land
        // just outside.
        painter.drawRect(rect().adjusted(0, -1, -1, -1));
    }
};

// A label for the long lines (rates, volume left): the font family that
// stands in for MS Sans Serif runs wider, so a line that would not fit is
// drawn narrower instead of being cut off.
class FittingLabel : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent* event) override {
        const QRect box = contentsRect();
        const int needed = fontMetrics().horizontalAdvance(text());
        // An empty text also takes the ordinary way, so the division below never divides by zero.
        if (needed <= box.width() || needed == 0) {
            QLabel::paintEvent(event);
            return;
        }
        QFont narrow = font();
        // The first guess is the ratio in percent: a 200 pixel box and a 250 pixel text start at
        // 80. Stretched glyphs do not scale exactly, so each step is measured, going down by 2 and
        // not below 60.
        for (int stretch = 100 * box.width() / needed; stretch >= 60; stretch -= 2) {
            narrow.setStretch(stretch);
            if (QFontMetrics(narrow).horizontalAdvance(text()) <= box.width()) break;
        }
        // The painter starts with the label's own text colour, so a colour set through the palette
        // shows here as it does in the ordinary drawing.
        QPainter painter(this);
        painter.setFont(narrow);
        painter.drawText(box, static_cast<int>(alignment()), text());
    }
};

// The label class is a parameter so that the fitting labels get the same font and alignment as the
// plain ones.
template <typename Label = QLabel>
QLabel* MakeLabel(QWidget* parent, const QString& text) {
    auto* label = new Label(text, parent);
    label->setFont(LabelFont());
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// The two graphs differ only in colour and direction; whatever else is set here applies to both
// and keeps them comparable.
Throughput* MakeGraph(QWidget* parent, std::uint32_t foreColour, bool inverted) {
    auto* graph = new Throughput(parent);
    graph->SetBackColor(0x80000011);
    graph->SetForeColor(foreColour);
    graph->SetMax(150);
    graph->SetBarWidth(2);
    graph->SetFlat(true);
    graph->SetInverted(inverted);
    return graph;
}

}  // namespace

// Made once, on the first call, which must come after the application object exists because
// pixmaps need it. Each size is drawn for itself, so common sizes need no scaling.
QIcon ProgramIcon() {
    static const QIcon icon = [] {
        QIcon made;
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
            made.addPixmap(QPixmap::fromImage(ProgramIconImage(size)));
        return made;
    }();
    return icon;
}

FrmMain::FrmMain(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowIcon(ProgramIcon());
    QApplication::setWindowIcon(ProgramIcon());
    setFocusPolicy(Qt::StrongFocus);
    whatsLeftColour_ = kDesignLabelColour;

    // The caption bar comes before the filters are installed, because eventFilter compares against
    // it.
    CaptionBar = new CaptionBarWidget(this);
    CaptionBar->setObjectName(QStringLiteral("CaptionBar"));
    CaptionBar->installEventFilter(this);
    installEventFilter(this);

    body_ = new BodyWidget(this);

    Label2 = MakeLabel(body_, QStringLiteral("In :"));
    lblDownload = MakeLabel(body_, QString());
    DownGraph = MakeGraph(body_, 0x00FF00, false);
    Label4 = MakeLabel(body_, QStringLiteral("Out :"));
    LblUpload = MakeLabel(body_, QString());
    UpGraph = MakeGraph(body_, 0x0000FF, true);
    LblUp = MakeLabel<FittingLabel>(body_, QString());
    lblwhatsLeft = MakeLabel<FittingLabel>(body_, QStringLiteral("50 % left - 20 MB Left"));
    // Reads and changes the label's palette, so the label must exist by now.
    SetWhatsLeftColour(kDesignLabelColour);

    // The rows start 360 twips apart, at 120, 480, 840 and 1200. The graphs and the long lines
    // share a right edge: 2160 + 1935 and 120 + 3975 both make 4095.
    PlaceTwips(Label2, 120, 120, 375, 255);
    PlaceTwips(lblDownload, 600, 120, 1335, 255);
    PlaceTwips(DownGraph, 2160, 120, 1935, 255);
    PlaceTwips(Label4, 0, 480, 495, 255);
    PlaceTwips(LblUpload, 600, 480, 1335, 255);
    PlaceTwips(UpGraph, 2160, 480, 1935, 255);
    PlaceTwips(LblUp, 120, 840, 3975, 255);
    PlaceTwips(lblwhatsLeft, 120, 1200, 3975, 255);
    Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // Only prepared here, not started: no tick comes from this window until something starts the
    // timer.
    TmrCheckit = new QTimer(this);
    TmrCheckit->setInterval(kTimerIntervalMs);
    connect(TmrCheckit, &QTimer::timeout, this, &TickMonitor);

    // The menu has no parent, so the window's destruction does not take it along; the destructor
    // has to dispose of it.
    systemMenu_ = new QMenu();
    systemMenu_->setObjectName(QStringLiteral("SystemMenu"));
    AddSystemCommand(kCmdMove, QStringLiteral("&Move"));

    BuildIconPopup();

    connect(this, &FrmMain::HelpRequested, this, [] { MP_Showhelp_Click(); });

    // LayOut reads the height, so it must be set first.
    heightTwips_ = FullHeight(false);
    LayOut();
}

FrmMain::~FrmMain() {
    // A menu may still be running its own loop when the form is unloaded from
    // one of its items; it goes once that loop has returned.
    MP_IconPopup->deleteLater();
    systemMenu_->deleteLater();
}

void FrmMain::BuildIconPopup() {
    MP_IconPopup = new QMenu(QStringLiteral("IconPopup"));
    MP_IconPopup->setObjectName(QStringLiteral("MP_IconPopup"));
    // The menu is the connection's context, so the handler stays connected exactly as long as the
    // menu lives. The handlers are plain functions and do not depend on this window.
    auto item = [](QMenu* menu, const char* name, const QString& text, void (*handler)()) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QLatin1String(name));
        QObject::connect(action, &QAction::triggered, menu, [handler] { handler(); });
        return action;
    };
    MP_ShowLog = item(MP_IconPopup, "MP_ShowLog", QStringLiteral("Monitor &On"), MP_ShowLog_Click);
    MP_ShoWAll =
        item(MP_IconPopup, "MP_ShoWAll", QStringLiteral("&Volume Statistics..."), MP_ShoWAll_Click);
    MP_ResetCounters = item(MP_IconPopup, "MP_ResetCounters", QStringLiteral("&Reset Counters"),
                            MP_ResetCounters_Click);
    MP_Options = item(MP_IconPopup, "MP_Options", QStringLiteral("O&ptions..."), MP_Options_Click);
    MP_Help = MP_IconPopup->addMenu(QStringLiteral("&Help"));
    MP_Help->setObjectName(QStringLiteral("MP_Help"));
    MP_Help->menuAction()->setObjectName(QStringLiteral("MP_Help"));
    MP_Showhelp = item(MP_Help, "MP_Showhelp", QStringLiteral("Help"), MP_Showhelp_Click);
    MP_Support = item(MP_Help, "MP_Support", QStringLiteral("Support (Online)"), MP_Support_Click);
    MP_FAQ = item(MP_Help, "MP_FAQ", QStringLiteral("FAQ (Online)"), MP_FAQ_Click);
    MP_About = item(MP_Help, "MP_About", QStringLiteral("&About"), MP_About_Click);
    MP_IconPopup->addSeparator()->setObjectName(QStringLiteral("MC_Nothing"));
    MP_Exit = item(MP_IconPopup, "MP_Exit", QStringLiteral("E&xit"), MP_Exit_Click);
}

// The window is never lower than its caption bar. At that height the body is hidden and only the
// strip remains; the fixed size keeps the user from resizing it.
void FrmMain::LayOut() {
    const int widthPx = TwipsToPixelsX(kDesignWidthTwips);
    const int captionPx = TwipsToPixelsY(kCaptionBarTwips);
    const int heightPx = std::max(captionPx, TwipsToPixelsY(heightTwips_));
    CaptionBar->setGeometry(0, 0, widthPx, captionPx);
    body_->setGeometry(0, captionPx, widthPx, std::max(0, heightPx - captionPx));
    body_->setVisible(heightPx > captionPx);
    setFixedSize(widthPx, heightPx);
}

// Returns the height as it was set, not as laid out, so no rounding to pixels creeps in when a
// caller reads it and sets it again.
int FrmMain::Height() const { return heightTwips_; }

void FrmMain::SetHeight(int twips) {
    heightTwips_ = twips;
    LayOut();
}

int FrmMain::Width() const { return PixelsToTwipsX(width()); }

void FrmMain::SetTop(int twips) { move(x(), TwipsToPixelsY(twips)); }

void FrmMain::SetLeft(int twips) { move(TwipsToPixelsX(twips), y()); }

QString FrmMain::Caption() const { return static_cast<CaptionBarWidget*>(CaptionBar)->text; }

// An unchanged caption returns early and costs no repaint. The window title is set too, since the
// desktop cannot see the painted text.
void FrmMain::SetCaption(const QString& caption) {
    auto* bar = static_cast<CaptionBarWidget*>(CaptionBar);
    if (bar->text == caption) return;
    bar->text = caption;
    setWindowTitle(caption);
    bar->update();
}

std::uint32_t FrmMain::WhatsLeftColour() const { return whatsLeftColour_; }

// The number is kept as given beside the resolved palette colour, because ShowQuota and the count
// apart compare numbers, not colours on the screen.
void FrmMain::SetWhatsLeftColour(std::uint32_t colour) {
    whatsLeftColour_ = colour;
    QPalette palette = lblwhatsLeft->palette();
    palette.setColor(QPalette::WindowText, ColourFromBgr(colour, QApplication::palette()));
    lblwhatsLeft->setPalette(palette);
}

// A reading without a level changes only the text; the remembered colour and flag stay for the
// next comparison.
void FrmMain::ShowQuota(const QuotaReading& reading) {
    const QString text = QString::fromStdString(reading.Text);
    if (lblwhatsLeft->text() != text) lblwhatsLeft->setText(text);
    if (reading.Level == QuotaLevel::None) return;
    const QString warning =
        QString::fromStdString(WarningSoundFor(whatsLeftColour_, reading, Live().PlayWav != 0));
    if (!warning.isEmpty())
        PlayWarningSound(QString::fromStdString(Location().ShareFolder) + QLatin1Char('/') +
                         warning);
    // The sound and the notice are chosen by comparing the reading with the remembered state, so
    // both must come before that state is updated below; afterwards the change could no longer be
    // seen.
    TellQuotaNotice(NoticeFor(whatsLeftColour_, nothingLeftShown_, reading), reading);
    nothingLeftShown_ = reading.NothingLeft;
    if (whatsLeftColour_ != reading.Colour()) SetWhatsLeftColour(reading.Colour());
}

QMenu* FrmMain::SystemMenu() const { return systemMenu_; }

QAction* FrmMain::AddSystemCommand(int command, const QString& text) {
    QAction* action = systemMenu_->addAction(text);
    action->setData(command);
    connect(action, &QAction::triggered, this, [this, command] {
        // A receiver of the signal may destroy the window, so the pointer is checked before the
        // window is touched again.
        QPointer<FrmMain> self(this);
        emit SystemCommand(command);
        if (self && command == kCmdMove) BeginKeyboardlessMove();
    });
    return action;
}

// Runs the menu's own event loop and returns only when the menu has closed.
void FrmMain::ShowSystemMenu(const QPoint& globalPos) { systemMenu_->exec(globalPos); }

// The Move command: the window follows the mouse until a click (or Return,
// or Escape) puts it down.
void FrmMain::BeginKeyboardlessMove() {
    // Only a visible window can grab the mouse.
    if (!isVisible()) return;
    moveMode_ = true;
    // Keeps the pointer's distance from the window's corner: pointer at (500, 300) and corner at
    // (450, 280) give (50, 20), so a pointer at (510, 300) puts the corner at (460, 280).
    dragOffset_ = QCursor::pos() - frameGeometry().topLeft();
    // Without tracking, move events would come only while a button is held.
    setMouseTracking(true);
    grabMouse(Qt::SizeAllCursor);
    grabKeyboard();
}

void FrmMain::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::AltModifier) {
        ShowSystemMenu(CaptionBar->mapToGlobal(QPoint(0, CaptionBar->height())));
        return;
    }
    QWidget::keyPressEvent(event);
}

void FrmMain::keyReleaseEvent(QKeyEvent* event) {
    // A held key sends repeated releases; only the real one asks for help.
    if (event->key() == Qt::Key_F1 && !event->isAutoRepeat()) {
        emit HelpRequested();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

// The window has no Close command: it is hidden, or the program ended, from
// its menus. A close request from the desktop hides it like Hide while the
// tray can bring it back; without a tray the window is the only way in.
void FrmMain::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (isVisible() && TrayIconShown()) emit SystemCommand(kCmdHide);
}

// The ticks while hidden left their texts to be made now, before the window
// is drawn.
void FrmMain::showEvent(QShowEvent* event) {
    ShowHeldReading();
    QWidget::showEvent(event);
}

bool FrmMain::eventFilter(QObject* watched, QEvent* event) {
    // The window filters its own events so that Move mode gets them before the ordinary handlers.
    // Returning true ends their handling.
    if (watched == this && moveMode_) {
        switch (event->type()) {
            case QEvent::MouseMove:
                move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
                return true;
            case QEvent::MouseButtonPress:
            case QEvent::KeyPress: {
                if (event->type() == QEvent::KeyPress) {
                    const int key = static_cast<QKeyEvent*>(event)->key();
                    // Other keys are swallowed while the window is being moved, so Alt+Space or F1
                    // do nothing until it is put down.
                    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape)
                        return true;
                }
                moveMode_ = false;
                setMouseTracking(false);
                releaseMouse();
                releaseKeyboard();
                return true;
            }
            default:
                break;
        }
    }
    if (watched != CaptionBar) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The right button does nothing when pressed; its menu opens on release.
            if (mouse->button() != Qt::LeftButton) break;
            activateWindow();
            // Where the window system can do the move itself, it takes over and dragging_ stays
            // false. Otherwise the window is moved by hand in the events below.
            if (windowHandle() && windowHandle()->startSystemMove()) return true;
            dragging_ = true;
            dragOffset_ = mouse->globalPosition().toPoint() - frameGeometry().topLeft();
            return true;
        }
        case QEvent::MouseMove:
            if (dragging_) {
                // Global positions are needed because the bar moves along with the window, which
                // would shift local ones under the pointer.
                move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - dragOffset_);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && dragging_) {
                dragging_ = false;
                return true;
            }
            if (mouse->button() == Qt::RightButton) {
                ShowSystemMenu(mouse->globalPosition().toPoint());
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}
