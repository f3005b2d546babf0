#pragma once

#include <QIcon>
#include <QPoint>
#include <QWidget>
#include <cstdint>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class Throughput;
struct QuotaReading;

// The program's icon, for the window and the tray.
QIcon ProgramIcon();

// The monitor window: frameless and always on top while shown, with a caption
// bar of its own that carries the caption and the system menu. Geometry is
// kept in twips as the monitor counts it.
class FrmMain : public QWidget {
    Q_OBJECT
  public:
    // System-menu commands added to the window.
    static constexpr int kCmdHide = 1000;
    static constexpr int kCmdExit = 1001;
    static constexpr int kCmdMiniMaxi = 1002;

    // Window heights in twips: the mini layout (the caption bar alone) and the
    // full layout, which grows by the volume-left line when that is shown.
    static constexpr int kMiniHeight = 50;
    static constexpr int FullHeight(bool volumeLeftShown) { return volumeLeftShown ? 1830 : 1560; }
    // The window manager's Move command.
    static constexpr int kCmdMove = 0xF010;

    // The caption bar's height in twips. The window's Height counts it, so
    // the mini layout (any height up to this) shows the caption bar alone.
    static constexpr int kCaptionBarTwips = 360;
    static constexpr int kDesignWidthTwips = 4215;

    explicit FrmMain(QWidget* parent = nullptr);
    ~FrmMain() override;

    QLabel* Label2 = nullptr;
    QLabel* lblDownload = nullptr;
    Throughput* DownGraph = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* LblUpload = nullptr;
    Throughput* UpGraph = nullptr;
    QLabel* LblUp = nullptr;
    QLabel* lblwhatsLeft = nullptr;
    QTimer* TmrCheckit = nullptr;

    // The tray's context menu MP_IconPopup and its items, in menu order.
    QMenu* MP_IconPopup = nullptr;
    QAction* MP_ShowLog = nullptr;
    QAction* MP_ShoWAll = nullptr;
    QAction* MP_ResetCounters = nullptr;
    QAction* MP_Options = nullptr;
    QMenu* MP_Help = nullptr;
    QAction* MP_Showhelp = nullptr;
    QAction* MP_Support = nullptr;
    QAction* MP_FAQ = nullptr;
    QAction* MP_About = nullptr;
    QAction* MP_Exit = nullptr;

    // The caption bar along the top edge.
    QWidget* CaptionBar = nullptr;

    // Height, width, top and left of the whole window in twips.
    int Height() const;
    void SetHeight(int twips);
    int Width() const;
    void SetTop(int twips);
    void SetLeft(int twips);

    QString Caption() const;
    void SetCaption(const QString& caption);

    // Text colour of lblwhatsLeft as 0x00BBGGRR (its design colour is none of
    // the quota colours).
    std::uint32_t WhatsLeftColour() const;
    void SetWhatsLeftColour(std::uint32_t colour);
    // Shows the volume left in lblwhatsLeft: its text, and the colour of its
    // level with the warning that the change of colour plays.
    void ShowQuota(const QuotaReading& reading);
    // Whether the volume left last shown was used up (the notice that says
    // so is given once a drop).
    bool NothingLeftShown() const { return nothingLeftShown_; }

    // The system menu opened from the caption bar (right click, Alt+Space).
    QMenu* SystemMenu() const;
    // Opens the system menu at a global position and returns once it closed.
    void ShowSystemMenu(const QPoint& globalPos);
    // Adds a command to the system menu; choosing it emits SystemCommand.
    QAction* AddSystemCommand(int command, const QString& text);

  signals:
    // A system-menu command chosen (kCmdHide, kCmdExit, kCmdMiniMaxi, ...).
    void SystemCommand(int command);
    // F1 released in the window.
    void HelpRequested();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildIconPopup();
    void LayOut();
    void BeginKeyboardlessMove();

    QWidget* body_ = nullptr;
    QMenu* systemMenu_ = nullptr;
    int heightTwips_ = 0;
    std::uint32_t whatsLeftColour_ = 0;
    bool nothingLeftShown_ = false;
    QPoint dragOffset_;
    bool dragging_ = false;
    bool moveMode_ = false;
};
