#pragma once

#include <QWidget>
#include <cstdint>

class QLabel;
class QMenu;
class QTimer;
class Throughput;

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

    // The system menu opened from the caption bar (right click, Alt+Space).
    QMenu* SystemMenu() const;

signals:
    // A system-menu command chosen (kCmdHide, kCmdExit, kCmdMiniMaxi, ...).
    void SystemCommand(int command);
    // F1 released in the window.
    void HelpRequested();
};
